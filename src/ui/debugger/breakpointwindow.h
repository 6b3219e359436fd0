// The frame both breakpoint windows share: a list of lines over edit fields and the buttons "Add",
// "Replace", "Delete", "Enable" and "Disable". The windows say what a line is and how the fields
// make a breakpoint; the frame keeps the selection and the buttons.
#pragma once
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace yub {

class tbreakpointwindow : public QWidget {
    Q_OBJECT
  public:
    explicit tbreakpointwindow(const QString& title, QWidget* parent = nullptr);
    // Lines again from the core's list, keeping the selected entry where it still exists.
    void refresh();
    QPushButton* button(const QString& text) const;
    QListWidget* list() const { return list_; }
    // The debugger views follow a change (breakpoint marks in the code view).
    std::function<void()> changed;

  protected:
    // The listed entries as lines; row n of the last call is the entry that remove and setdisabled
    // act on.
    virtual std::vector<std::string> lines() = 0;
    // Fills the edit fields from entry row.
    virtual void fillfields(int row) = 0;
    // Adds a breakpoint from the edit fields; false (nothing added) when they are not valid.
    virtual bool addfromfields() = 0;
    virtual void remove(int row) = 0;
    virtual void setdisabled(int row, bool disabled) = 0;
    // The layout the edit fields go into, above the buttons.
    QVBoxLayout* fieldsbox() const { return fields_; }
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void selectrow(int row);
    void afterchange(int select);
    int selected() const;
    // The selected row when it still shows the same entry of the core's list, else -1.
    int selectedentry();
    QListWidget* list_ = nullptr;
    QVBoxLayout* fields_ = nullptr;
    std::vector<QPushButton*> buttons_;
};

} // namespace yub
