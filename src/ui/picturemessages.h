// Messages over the game's picture: a short notice that fades after a moment (a state saved, a
// screenshot, a link event) at the bottom left, and a mark that stays while a mode lasts ("paused",
// "fast forward", "recording") at the top right. Small, on a dark translucent ground so any picture
// leaves them readable; in full screen they are what the caption is in a window.
#pragma once
#include <QObject>
#include <string>

class QLabel;
class QTimer;
class QWidget;

namespace yub {

class tpicturemessages : public QObject {
  public:
    // The labels live on area (the picture's widget), above whatever the video output shows.
    explicit tpicturemessages(QWidget* area);
    void notice(const std::string& text);
    void indicator(const std::string& text);
    // The labels follow the area's size (their font too).
    void place();
    // The area's children that are the messages, so the picture's own children can be told apart.
    bool ismessage(const QWidget* w) const;
    QLabel* noticelabel() const { return shown; }
    QLabel* indicatorlabel() const { return mark; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void style(QLabel* label);
    QWidget* area;
    QLabel* shown;
    QLabel* mark;
    QTimer* expiry;
};

} // namespace yub
