// A window of text lines that only grow, over a button "Clear": the frame of the debug message and
// SGB packet windows.
#pragma once
#include <QWidget>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace yub {

class tlogwindow : public QWidget {
    Q_OBJECT
  public:
    tlogwindow(const QString& title, QWidget* parent = nullptr);
    void addline(const std::string& line);
    QString text() const;
    QPushButton* clearbutton = nullptr;

  protected:
    QPlainTextEdit* area = nullptr;
};

} // namespace yub
