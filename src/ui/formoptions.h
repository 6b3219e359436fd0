// The options dialog: tabs of controls bound to settings by name (settingsbinding.h), the
// settings that need code of their own (sample rate, speeds, gamma, saturation) and the key tables
// of the four joypads, edited by pressing the key for the selected function.
#pragma once
#include "driver/input.h"
#include "settings/settingsrecord.h"
#include "ui/settingsbinding.h"
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTableWidget;
class QTimer;
class QTabWidget;

namespace yub {

class TFormoptions : public QDialog {
    Q_OBJECT
  public:
    // Shows the settings s; apply receives the dialog's values (OK and "Apply").
    TFormoptions(const tsettings& s, std::function<void(const tsettings&)> apply, QWidget* parent = nullptr);
    ~TFormoptions() override;

    // The settings as the controls hold them. Throws tsettingerror with a message for a value no
    // setting takes (an unreadable speed, a sample rate no sound device takes).
    tsettings values() const;
    // Takes the controls' values over; on a bad value shows why and returns false.
    bool applychanges();
    const tsettingsbinding& binding() const { return *bindings; }
    // The joypad whose keys the key table shows (0-3).
    void selectjoypad(int pad);
    // The game controllers connected now, by name in their device order, and how to read one: the
    // joypad's controller is chosen by name, and a button or direction pressed on it while a row is
    // selected is bound to that row's function. Without them the table only shows the bindings.
    void usecontrollers(std::vector<std::string> names, tjoyfactory factory);
    // Reads the joypad's controller once (the binding timer does this every 30 ms).
    void pollcontroller();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* emulationtab();
    QWidget* videotab();
    QWidget* soundtab();
    QWidget* speedtab();
    QWidget* filestab();
    QWidget* inputtab();
    QWidget* linktab();
    QWidget* exceptionstab();
    QWidget* debuggertab();
    void showkeys();
    void showcontrollers();
    // The function (of any joypad) or window command that holds key vk, other than the shown
    // joypad's function; empty when the key is free.
    QString keyholder(int vk, int function) const;
    void showvalues(const tsettings& s);

    tsettings base;
    tkeytables keys;
    std::function<void(const tsettings&)> onapply;
    std::unique_ptr<tsettingsbinding> bindings;
    QTabWidget* tabs = nullptr;
    QButtonGroup* rates = nullptr;
    QLineEdit* customrate = nullptr;
    QLineEdit* speedfps = nullptr;
    QLineEdit* fastforward = nullptr;
    QSlider* gamma = nullptr;
    QSlider* saturation = nullptr;
    QComboBox* joypad = nullptr;
    QTableWidget* keytable = nullptr;
    QComboBox* controller = nullptr;
    class TGbcolorspage* gbcolors = nullptr;
    QLabel* keymessage = nullptr;
    int pad = 0;
    std::vector<std::string> controllernames;
    tjoyfactory factory;
    tjoythrottle throttle;
    std::unique_ptr<tjoybase> reading; // the selected joypad's controller, for binding
    int32_t readingnum = 0;            // the joysticknum it was made for
    std::vector<int> heldbefore;       // inputs pressed at the last read
    QTimer* bindtimer = nullptr;
};

} // namespace yub
