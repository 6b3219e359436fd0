// The cheat window: the driver's cheat list one line per cheat, and its commands (add, edit,
// delete, switch on and off, poke, files, and the ways into the debugger).
#pragma once
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

class QListWidget;
class QPushButton;
class QTimer;

namespace yub {

class TFormmain;
class TFormcheatedit;
struct tcheat;

class TFormcheats : public QWidget {
    Q_OBJECT
  public:
    explicit TFormcheats(TFormmain& main);
    ~TFormcheats() override;

    // The list and the caption as the cheat list is now.
    void refresh();
    QListWidget* listview() { return list; }
    // A button by its caption.
    QPushButton* button(const QString& caption) const;

    // The commands of the buttons; they act on the selected lines.
    void cmdadd();
    void cmdedit();
    void cmddelete();
    void cmdenable(bool on);
    void cmdenableall(bool on);
    void cmdpoke();
    // The file dialogs' work; false when nothing was written or read.
    bool cmdsave(const std::filesystem::path& file);
    bool cmdload(const std::filesystem::path& file);
    void cmdgotodebugger();
    void cmdaccessbreakpoint();

    // Runs the edit dialog in place of a person (tests): true for OK. Unset: the dialog is modal.
    std::function<bool(TFormcheatedit&)> editdialoghook;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The list may have changed behind the window (a ROM's own cheat file, a freeze): its lines
    // are taken afresh whenever it comes up.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    std::vector<const tcheat*> selected() const;
    bool rundialog(TFormcheatedit& dialog);
    void select(const tcheat* cheat);
    QString filedir() const;

    TFormmain& main;
    QListWidget* list;
    std::vector<QPushButton*> buttons;
    QTimer* debugtimer;
    int debugbank = -1, debugaddress = -1, debugtries = 0;
    bool debugcode = false;
};

} // namespace yub
