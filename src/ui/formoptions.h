// The options dialog: tabs of controls bound to settings by name (settingsbinding.h), the
// settings that need code of their own (sample rate, speeds, gamma, saturation) and the key tables
// of the four joypads, edited by pressing the key for the selected function.
#pragma once
#include "settings/settingsrecord.h"
#include "ui/settingsbinding.h"
#include <QDialog>
#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTableWidget;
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
    QSpinBox* controller = nullptr;
    int pad = 0;
};

} // namespace yub
