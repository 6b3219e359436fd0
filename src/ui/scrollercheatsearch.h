// The cheat searcher's list of candidates: as many entries to a line as fit the width, one cursor
// line, and the entry under the last mouse press for the context menu.
#pragma once
#include <QAbstractScrollArea>
#include <QColor>
#include <cstdint>

namespace yub {

class tcheatsearch;

class tscrollercheatsearch : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit tscrollercheatsearch(const tcheatsearch& search, QWidget* parent = nullptr);

    // The debugger's font, line height and colours.
    void setlook(const QFont& font, int lineheight, QColor background, QColor text, QColor hilight,
                 QColor hltext);
    // The candidates changed: lines and the cursor laid out again.
    void relayout();
    int perline() const { return entries; }
    int linecount() const;
    // An entry: "addr=vv ".
    QString entrytext(uint32_t index) const;
    QString linetext(int line) const;
    int entrywidth() const;
    int cursorline() const { return cursor; }
    void setcursorline(int line);
    // The candidate list position under the last mouse press, -1 for none (no cursor line, or past
    // the last column or the last candidate).
    int64_t pressedposition() const;
    int lineheight() const { return height; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    const tcheatsearch& search;
    int entries = 1, cursor = -1, pressx = 0, height = 16;
    QColor background{255, 255, 255}, textcolor{0, 0, 0}, hilight{128, 128, 128}, hltext{255, 255, 255};
};

} // namespace yub
