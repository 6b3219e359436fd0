// The options dialog's "GB Colors" page: the monochrome console's colours. A list of schemes (the
// built-in ones until the user saves any, then the user's), the four shades of the chosen group
// (all, BG, WIN, OBP0, OBP1) as buttons that open a colour picker, the LCD-off colour, a preview of
// the picture in those colours, and "Interpolate", "Add" and "Delete".
#pragma once
#include "video/gbcolors.h"
#include <QWidget>
#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace yub {

class TGbcolorspage : public QWidget {
    Q_OBJECT
  public:
    explicit TGbcolorspage(QWidget* parent = nullptr);
    // The 16 colours (0x00BBGGRR), the LCD-off colour ("ReflectorColor" text) and the saved
    // schemes' "COLORSCHEME=" texts.
    void showcolours(const std::array<uint32_t, 16>& colors, const std::string& lcdoff,
                     const std::vector<std::string>& schemes);
    std::array<uint32_t, 16> colors() const { return current.colors; }
    std::string lcdoff() const;
    // The LCD-off colour was edited here (else the video page's box decides it).
    bool lcdofftouched() const { return touched; }
    std::vector<std::string> schemes() const;

    // What the buttons do, for the dialog and for tests.
    void choosescheme(int row);
    void setshade(int shade, uint32_t colour);
    void interpolate();
    void addscheme(const std::string& name);
    void deletescheme(int row);
    // The groups an edit changes: 0 all, 1 BG, 2 WIN, 3 OBP0, 4 OBP1.
    void selectgroup(int group);

  private:
    std::vector<int> groups() const;
    void refresh();
    void fillschemes();

    tdmgscheme current;
    std::vector<tdmgscheme> saved; // the list as shown
    bool usersaved = false;        // the list holds the user's schemes (else the built-in ones)
    bool touched = false;
    QListWidget* list = nullptr;
    QComboBox* group = nullptr;
    std::array<QPushButton*, 4> shades{};
    QCheckBox* lcdoffon = nullptr;
    QPushButton* lcdoffbutton = nullptr;
    QLabel* preview = nullptr;
};

} // namespace yub
