// The line-list control under the debugger's views: lines of equal height, a cursor line, a margin
// for icons, and a picture of the visible lines in which a line is drawn again only when what it
// shows changed. A view with 65536 lines costs no more to draw than one with 8.
#pragma once
#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace yub {

// A part of a line drawn in other colours than the rest (the memory view's cursor byte).
struct tlinespan {
    int start = 0, length = 0; // characters
    QColor foreground, background;
};

// Everything a line shows: its picture is a function of this alone.
struct tlinelook {
    QString text;
    QColor foreground, background, marginfill;
    bool cursorframe = false; // lines of the highlight colour at the top and bottom
    QColor framecolor;
    std::vector<QString> icons; // "BREAKPOINT", "CURRENT", "BM0" to "BM9"
    std::vector<tlinespan> spans;
    uint64_t checksum() const;
};

class tscrollerbase : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit tscrollerbase(QWidget* parent, int margin = 28);

    int linecount() const { return count; }
    void setlinecount(int lines);
    int cursorline() const { return cursor; }
    int topline() const { return top; }
    int visiblelines() const;
    // Moves the cursor, scrolling so that it shows (by one screen at most, as a key would).
    void setcursorline(int line);
    // Puts the given line at the top (clamped).
    void settopline(int line);
    int margin() const { return margin_; }
    void setmargin(int pixels);
    void setviewfont(const QFont& font, int lineheight);
    int lineheight() const { return lineheight_; }
    int charwidth() const { return charwidth_; }

    // Draws again the lines whose look changed.
    void redraw();
    // Forgets every drawn line: the next redraw draws them all.
    void invalidatelines();
    // Lines drawn since the control was made (for tests of the drawing economy).
    int64_t drawnlines() const { return drawn; }
    // The drawn picture of the visible lines.
    const QImage& picture() const { return cache; }

    // The view takes keys and shows its cursor only while this says so (the machine is stopped).
    std::function<bool()> live = [] { return true; };

  signals:
    void cursormoved();
    void doubleclicked();

  protected:
    virtual tlinelook lookof(int line) = 0;
    virtual int homeline() { return 0; }
    // A key the view handles itself; false passes it on to the base's navigation.
    virtual bool keydown(QKeyEvent* event) {
        (void)event;
        return false;
    }
    // A typed character.
    virtual void keypress(const QString& text) { (void)text; }
    virtual void clickat(QPoint position) { (void)position; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void handlekey(QKeyEvent* event);
    void handleclick(QMouseEvent* event);
    void updatescrollbar();
    void drawline(int row, const tlinelook& look);
    void makecache();

    int count = 0, cursor = 0, top = 0;
    int margin_ = 28, lineheight_ = 14, charwidth_ = 8, ascent = 11;
    QImage cache;
    std::vector<uint64_t> checksums; // per visible row; invalidline marks a row to draw
    int64_t drawn = 0;
    bool settingscroll = false;
};

} // namespace yub
