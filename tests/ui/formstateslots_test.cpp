// The save-state slot picker: its two looks, the pictures of the slots drawn by a second machine,
// and picking, saving and loading slots from it.
#include "settings/settingsloop.h"
#include "tempdir.h"
#include "ui/formmain.h"
#include "ui/formstateslots.h"
#include "ui/messagebox.h"
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <set>

using namespace yub;

namespace {

class slotpicker : public testing::Test {
  protected:
    void SetUp() override {
        previous = setmessageboxhook([this](const std::string& text, const std::string& caption, int) {
            boxes.push_back(caption + ": " + text);
            return id_ok;
        });
        w.loop().settings.WaveOut = false;
        w.loop().settings.cart.LoadRomWarnings = w.loop().settings.cart.LoadRomErrors = false;
        std::vector<uint8_t> image(0x8000, 0);
        image[0x100] = 0x3C, image[0x101] = 0x18, image[0x102] = 0xFD; // INC A; JR -3
        ASSERT_TRUE(w.openrom(dir.file("count.gb", image).string()));
        w.loop().stateslot = 3;
        w.loop().savestateslot();
        w.loop().stateslot = 1;
    }
    void TearDown() override { setmessageboxhook(previous); }

    static void click(QWidget* target, Qt::MouseButton button) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), button,
                          button, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
    static QAction* item(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    static size_t colours(const QLabel* label) {
        const QImage image = label->pixmap().toImage();
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
        return seen.size();
    }

    yubtest::ttempdir dir;
    TFormmain w;
    std::vector<std::string> boxes;
    tmessageboxhook previous;
};

// Every control of the picker lies whole inside it, in both forms, and each picture has its 160x144
// inside its frame (the last column was cut off).
void expectnothingcutoff(TFormstateslots& picker) {
    picker.show();
    QCoreApplication::processEvents();
    const QRect inside = picker.rect();
    for (QWidget* child : picker.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        EXPECT_TRUE(inside.contains(child->geometry())) << child->metaObject()->className();
    }
    for (int slot = 0; slot < 10; ++slot) {
        if (const QLabel* p = picker.picture(slot)) {
            EXPECT_EQ(p->contentsRect().size(), QSize(160, 144));
        }
    }
}

TEST_F(slotpicker, LargeWindowShowsAPicturePerSavedSlot) {
    TFormstateslots picker(w.loop(), true);
    EXPECT_EQ(picker.windowTitle(), "yub select save state");
    expectnothingcutoff(picker);
    EXPECT_TRUE(picker.radio(1)->isChecked());
    ASSERT_TRUE(picker.hasstate(3));
    EXPECT_GE(colours(picker.picture(3)), 2u) << "the state's screen, logo on white";
    EXPECT_FALSE(picker.hasstate(5));
    EXPECT_TRUE(picker.picture(5)->pixmap().isNull());
    // Slots 1 to 9 then 0, in two rows of five.
    EXPECT_LT(picker.radio(9)->x(), picker.radio(0)->x());
    EXPECT_GT(picker.radio(6)->y(), picker.radio(5)->y());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(slotpicker, LeftClickOnAPicturePicksItsSlot) {
    TFormstateslots picker(w.loop(), true);
    click(picker.picture(3), Qt::LeftButton);
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(w.loop().stateslot, 3);
}

TEST_F(slotpicker, OkTakesTheCheckedSlotCancelKeepsTheOld) {
    for (bool ok : {false, true}) {
        TFormstateslots picker(w.loop(), false);
        expectnothingcutoff(picker);
        EXPECT_EQ(picker.picture(0), nullptr);
        picker.radio(0)->setChecked(true);
        if (ok)
            picker.accept();
        else
            picker.reject();
        EXPECT_EQ(w.loop().stateslot, ok ? 0 : 1);
    }
}

TEST_F(slotpicker, MenuSavesToAndLoadsFromASlot) {
    TFormstateslots picker(w.loop(), true);
    QMenu* menu = picker.slotmenu(7);
    EXPECT_FALSE(item(menu, "Load from")->isEnabled()) << "slot 7 is empty";
    item(menu, "Save to")->trigger();
    EXPECT_TRUE(std::filesystem::exists(dir.path / "count.sn7"));
    EXPECT_TRUE(picker.hasstate(7));
    EXPECT_FALSE(picker.picture(7)->pixmap().isNull());
    EXPECT_EQ(w.loop().stateslot, 1) << "saving to a slot does not pick it";

    item(menu, "Load from")->trigger(); // the menu was built before the save: still disabled
    EXPECT_NE(w.loop().messagetext, "state loaded");
    item(picker.slotmenu(7), "Load from")->trigger();
    EXPECT_EQ(w.loop().messagetext, "state loaded");
    item(picker.slotmenu(3), "Select")->trigger();
    EXPECT_EQ(w.loop().stateslot, 3);
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
