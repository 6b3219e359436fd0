// The save-state slot picker: the ten slots of the loaded ROM, each with the picture of its state
// (drawn by a second machine), to choose the slot the quick save and load keys use.
#pragma once
#include <QDialog>
#include <array>

class QLabel;
class QMenu;
class QRadioButton;

namespace yub {

class tsettingsloop;

class TFormstateslots : public QDialog {
    Q_OBJECT
  public:
    // thumbnails: the large window with a picture per slot ("StateForm2"), else radio buttons only.
    TFormstateslots(tsettingsloop& loop, bool thumbnails, QWidget* parent = nullptr);

    QRadioButton* radio(int slot) { return radios[size_t(slot)]; }
    // The picture of a slot; null in the small window.
    QLabel* picture(int slot) { return pictures[size_t(slot)]; }
    bool hasstate(int slot) const { return filled[size_t(slot)]; }
    // The right-click menu of a slot: "Select", "Save to", "Load from".
    QMenu* slotmenu(int slot);

    // OK: the checked slot becomes the current one.
    void accept() override;

  private:
    void select(int slot);
    void saveto(int slot);
    void loadfrom(int slot);
    void refresh(int slot);

    tsettingsloop& loop;
    std::array<QRadioButton*, 10> radios{};
    std::array<QLabel*, 10> pictures{};
    std::array<bool, 10> filled{};
};

} // namespace yub
