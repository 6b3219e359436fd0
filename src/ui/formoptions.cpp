#include "ui/formoptions.h"
#include "driver/timebase.h"
#include "output/gfxregistry.h"
#include "settings/settingsloop.h"
#include "sound/soundoutput.h"
#include "ui/formgbcolors.h"
#include "ui/keymap.h"
#include "ui/messagebox.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace yub {

namespace {

// Controls named for their setting: the name is the binding.
QCheckBox* check(QLayout* to, const char* setting, const QString& label) {
    auto* c = new QCheckBox(label);
    c->setObjectName(QString("Check") + setting);
    to->addWidget(c);
    return c;
}

// A titled box of check boxes, each named for its setting.
void checkgroup(QLayout* to, const QString& title,
                std::initializer_list<std::pair<const char*, QString>> boxes) {
    auto* box = new QGroupBox(title);
    auto* inner = new QVBoxLayout(box);
    for (const auto& [setting, label] : boxes) check(inner, setting, label);
    to->addWidget(box);
}

QLineEdit* edit(QFormLayout* to, const char* setting, const QString& label) {
    auto* e = new QLineEdit;
    e->setObjectName(QString("Edit") + setting);
    to->addRow(label, e);
    return e;
}

QComboBox* combo(QFormLayout* to, const char* kind, const char* setting, const QString& label,
                 const QStringList& items) {
    auto* c = new QComboBox;
    c->setObjectName(QString(kind) + setting);
    c->addItems(items);
    to->addRow(label, c);
    return c;
}

QSlider* track(QFormLayout* to, const char* setting, const QString& label, int low, int high) {
    auto* t = new QSlider(Qt::Horizontal);
    t->setObjectName(QString("Track") + setting);
    t->setRange(low, high);
    auto* value = new QLabel;
    QObject::connect(t, &QSlider::valueChanged, value, [value](int v) { value->setNum(v); });
    auto* row = new QHBoxLayout;
    row->addWidget(t);
    row->addWidget(value);
    to->addRow(label, row);
    return t;
}

// Radio buttons "Radio" + setting + digit, the digit being the value they stand for.
QGroupBox* radios(const char* setting, const QString& title, const QStringList& labels, int first = 0) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    for (int i = 0; i < labels.size(); ++i) {
        auto* r = new QRadioButton(labels[i]);
        r->setObjectName(QString("Radio") + setting + QString::number(first + i));
        layout->addWidget(r);
    }
    layout->addStretch();
    return box;
}

QWidget* page(QLayout* layout) {
    auto* w = new QWidget;
    w->setLayout(layout);
    return w;
}

QString realtext(double v) { return QString::fromStdString(formatsettingreal(v)); }

constexpr int samplerates[] = {8000, 11025, 22050, 24000, 44100, 48000, 96000};

} // namespace

TFormoptions::TFormoptions(const tsettings& s, std::function<void(const tsettings&)> apply, QWidget* parent)
    : QDialog(parent), base(s), keys(s.keys), onapply(std::move(apply)) {
    setWindowTitle(tr("Options"));
    setObjectName("Formoptions");
    tabs = new QTabWidget;
    tabs->addTab(emulationtab(), tr("Emulation"));
    tabs->addTab(videotab(), tr("Video"));
    gbcolors = new TGbcolorspage;
    tabs->addTab(gbcolors, tr("GB Colors"));
    tabs->addTab(soundtab(), tr("Sound"));
    tabs->addTab(speedtab(), tr("Speed"));
    tabs->addTab(inputtab(), tr("Input"));
    tabs->addTab(filestab(), tr("Files"));
    tabs->addTab(linktab(), tr("Link"));
    tabs->addTab(exceptionstab(), tr("Exceptions"));
    tabs->addTab(debuggertab(), tr("Debugger"));
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (applychanges()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            [this] { applychanges(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    bindings = std::make_unique<tsettingsbinding>(this);
    showvalues(s);
}

TFormoptions::~TFormoptions() = default;

QWidget* TFormoptions::emulationtab() {
    auto* layout = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    top->addWidget(radios("SystemMode", tr("System"),
                          {tr("Gameboy"), tr("Gameboy Color"), tr("Super Gameboy"),
                           tr("automatic, prefer GBC"), tr("automatic, prefer SGB"), tr("SGB + GBC"),
                           tr("GBC + initial SGB border"), tr("Gameboy or GBC")}));
    auto* right = new QVBoxLayout;
    QGroupBox* mode =
        radios("PDMode", tr("Accuracy"), {tr("Emulate as in reality"), tr("Troubleshoot broken PD roms")});
    right->addWidget(mode);
    // The accuracy switches count only while troubleshooting; in the reality mode they are forced.
    auto* accuracy = new QGroupBox(tr("Troubleshooting"));
    auto* a = new QVBoxLayout(accuracy);
    check(a, "EmulateSramD", tr("Cartridge RAM can be disabled"));
    check(a, "EmulateHaltBug", tr("Emulate the HALT bug"));
    check(a, "EmulateInaccVRAM", tr("VRAM is inaccessible while drawing"));
    check(a, "SpriteLimit", tr("At most 10 sprites per line"));
    check(a, "JoyRandom", tr("Joypad bounce"));
    check(a, "PDCartMode", tr("Broken PD cartridge mode"));
    check(a, "GBCpalPD", tr("GBC palette fix for PD ROMs"));
    right->addWidget(accuracy);
    auto* troubleshoot = mode->findChild<QRadioButton*>("RadioPDMode1");
    accuracy->setEnabled(false); // until the shown value checks the troubleshooting button
    connect(troubleshoot, &QRadioButton::toggled, accuracy, &QWidget::setEnabled);
    top->addLayout(right);
    layout->addLayout(top);
    auto* ram = new QHBoxLayout;
    ram->addWidget(radios("UninitedWRAM", tr("RAM at power-on"),
                          {tr("Close to real hardware"), tr("Fixed value"), tr("Random")}));
    auto* form = new QFormLayout;
    edit(form, "WRAMinitvalue", tr("Fixed value (hex):"));
    auto* boot = new QVBoxLayout;
    check(boot, "BootromEnabled", tr("Run the boot ROM"));
    form->addRow(boot);
    edit(form, "DmgBootRom", tr("DMG boot ROM:"));
    edit(form, "CgbBootRom", tr("GBC boot ROM:"));
    ram->addLayout(form);
    layout->addLayout(ram);
    auto* misc = new QHBoxLayout;
    check(misc, "JoyOpposite", tr("Allow opposite directions"));
    check(misc, "DetectGBP", tr("Detect Game Boy Pocket"));
    check(misc, "DetectGBA", tr("Detect Game Boy Advance"));
    layout->addLayout(misc);
    return page(layout);
}

QWidget* TFormoptions::videotab() {
    auto* form = new QFormLayout;
    QStringList outputs = {"auto"};
    for (const tgfxclass& c : gfxoutputs()) outputs << QString::fromStdString(c.name);
    combo(form, "ComboStr", "GfxOut", tr("Video output:"), outputs);
    QStringList filters = {"off"};
    for (const tgfxclass& c : gfxfilters()) filters << QString::fromStdString(c.name);
    combo(form, "ComboStr", "Doubler", tr("Filter:"), filters);
    combo(form, "ComboInt", "DDrawBB", tr("Stretching:"), {tr("blurry"), tr("blocky")});
    combo(form, "ComboInt", "bpp", tr("Colour depth:"), {tr("automatic"), "8", "16", "24", "32"});
    combo(form, "ComboInt", "VSync", tr("Vsync:"),
          {"auto", "1 frame/vblank", "1 frame/2 vblanks", "1 frame/3 vblanks", "Vsync disabled",
           "timed wait for vblank", "1 frame/vblank if 60 Hz"});
    auto* switches = new QVBoxLayout;
    check(switches, "Blend", tr("Mix current and last frame"));
    check(switches, "TripleBuffer", tr("Triple buffering"));
    check(switches, "LCDcolors", tr("Imitate the GBC screen's colours"));
    check(switches, "SGBnocolors", tr("No Super Game Boy colours"));
    check(switches, "DDrawWarning", tr("Show video output errors"));
    check(switches, "IntegerScale", tr("Integer scaling (whole multiples of the picture only)"));
    form->addRow(switches);
    gamma = new QSlider(Qt::Horizontal);
    gamma->setObjectName("GammaSlider");
    gamma->setRange(10, 40);
    form->addRow(tr("Gamma (x 10):"), gamma);
    saturation = new QSlider(Qt::Horizontal);
    saturation->setObjectName("SaturationSlider");
    saturation->setRange(0, 100);
    form->addRow(tr("Colour saturation (%):"), saturation);
    edit(form, "ReflectorColor", tr("LCD-off colour (hex, empty: the scheme's):"));
    edit(form, "DDrawFSHz", tr("Full-screen rate (Hz, empty: any):"));
    auto* layout = new QHBoxLayout;
    layout->addLayout(form);
    layout->addWidget(
        radios("Border", tr("Super Game Boy border"), {tr("off"), tr("on"), tr("picture file")}));
    return page(layout);
}

QWidget* TFormoptions::soundtab() {
    auto* layout = new QHBoxLayout;
    auto* ratebox = new QGroupBox(tr("Sample rate"));
    auto* r = new QVBoxLayout(ratebox);
    rates = new QButtonGroup(this);
    for (int rate : samplerates) {
        auto* b = new QRadioButton(QString::number(rate));
        b->setObjectName(QString("Rate%1").arg(rate));
        rates->addButton(b, rate);
        r->addWidget(b);
    }
    auto* custom = new QRadioButton(tr("other:"));
    custom->setObjectName("RateCustom");
    rates->addButton(custom, 0);
    customrate = new QLineEdit;
    customrate->setObjectName("CustomRate");
    auto* row = new QHBoxLayout;
    row->addWidget(custom);
    row->addWidget(customrate);
    r->addLayout(row);
    r->addStretch();
    layout->addWidget(ratebox);

    auto* form = new QFormLayout;
    QStringList outputs = {"auto"};
    for (const tsoundoutputclass& c : soundoutputclasses()) outputs << QString::fromStdString(c.name);
    combo(form, "ComboStr", "SoundOut", tr("Sound output:"), outputs);
    track(form, "Volume", tr("Volume:"), 0, 100);
    track(form, "SoundBufSize", tr("Pages per second:"), 10, 200);
    track(form, "SoundPages", tr("Pages:"), 2, 16);
    track(form, "SoundPagesAhead", tr("Pages ahead:"), 0, 15);
    auto* switches = new QVBoxLayout;
    check(switches, "WaveOut", tr("Play sound"));
    check(switches, "SQWave", tr("High quality synthesis"));
    check(switches, "CH3CacheCap", tr("Channel 3 cache"));
    check(switches, "Pitch", tr("Adjust sound speed (the pitch follows the speed)"));
    check(switches, "SoundMono", tr("Mono"));
    check(switches, "8Bits", tr("8 bits"));
    form->addRow(switches);
    layout->addLayout(form);
    return page(layout);
}

QWidget* TFormoptions::speedtab() {
    auto* form = new QFormLayout;
    speedfps = new QLineEdit;
    speedfps->setObjectName("SpeedFps");
    form->addRow(tr("Speed (frames per second, 0: the console's 59.73):"), speedfps);
    fastforward = new QLineEdit;
    fastforward->setObjectName("FastForwardSpeed");
    form->addRow(tr("Fast forward (times the console's speed):"), fastforward);
    track(form, "MaxSkip", tr("Frames skipped at most:"), 0, 10);
    combo(form, "ComboInt", "JoySleep", tr("Input latency reduction:"), {tr("off"), tr("auto"), tr("on")});
    auto* switches = new QVBoxLayout;
    check(switches, "Sleep", tr("Sleep while waiting"));
    check(switches, "FrameRate", tr("Show the frame rate"));
    check(switches, "OnScreenMessages", tr("Show messages in the picture (state saved, paused, ...)"));
    check(switches, "CpuMeter", tr("Show the CPU meter"));
    check(switches, "WaitloopDetect", tr("Skip idle loops"));
    form->addRow(switches);
    return page(form);
}

QWidget* TFormoptions::filestab() {
    auto* form = new QFormLayout;
    edit(form, "SaveRamDir", tr("Save files (empty: beside the ROM):"));
    edit(form, "RomDir", tr("ROM folder:"));
    edit(form, "RecordPrefix", tr("Recordings:"));
    auto* switches = new QVBoxLayout;
    check(switches, "LoadRomWarnings", tr("Show ROM warnings"));
    check(switches, "LoadRomErrors", tr("Show ROM errors"));
    check(switches, "RTCVBA", tr("Clock in the battery file"));
    check(switches, "RTCLegacy", tr("Clock also in a .rtc file"));
    check(switches, "StartOpen", tr("Ask for a ROM at start"));
    check(switches, "RecentFrozen", tr("Keep the recent ROM list as it is"));
    check(switches, "StateAutoConvert", tr("Convert old save states"));
    check(switches, "StateRomPath", tr("save full rom path in state"));
    check(switches, "StateForm2", tr("New savestate window"));
    form->addRow(switches);
    return page(form);
}

QWidget* TFormoptions::inputtab() {
    auto* layout = new QVBoxLayout;
    auto* top = new QFormLayout;
    joypad = new QComboBox;
    joypad->setObjectName("JoypadChoice");
    for (int n = 1; n <= joypadcount; ++n) joypad->addItem(tr("Joypad %1").arg(n));
    top->addRow(tr("Keys of:"), joypad);
    controller = new QComboBox;
    controller->setObjectName("ControllerChoice");
    top->addRow(tr("Game controller:"), controller);
    layout->addLayout(top);
    keytable = new QTableWidget(inputfunctioncount, 3);
    keytable->setObjectName("KeyTable");
    keytable->setHorizontalHeaderLabels({tr("Function"), tr("Key"), tr("Controller")});
    keytable->verticalHeader()->hide();
    keytable->horizontalHeader()->setStretchLastSection(true);
    keytable->setSelectionBehavior(QAbstractItemView::SelectRows);
    keytable->setSelectionMode(QAbstractItemView::SingleSelection);
    keytable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    keytable->installEventFilter(this);
    for (int f = 0; f < inputfunctioncount; ++f)
        keytable->setItem(f, 0, new QTableWidgetItem(inputfunctionnames[size_t(f)]));
    layout->addWidget(new QLabel(tr("Select a function and press its key, or its button or direction on "
                                    "the game controller; Delete clears both.")));
    layout->addWidget(keytable);
    keymessage = new QLabel;
    keymessage->setObjectName("KeyMessage");
    keymessage->setWordWrap(true);
    layout->addWidget(keymessage);
    check(layout, "JoyKbFocus", tr("Keyboard works only if the program has the focus"));
    check(layout, "JoyFocus", tr("Game controllers work only if the program has the focus"));
    connect(joypad, &QComboBox::currentIndexChanged, this, [this](int n) { selectjoypad(n); });
    connect(controller, &QComboBox::activated, this,
            [this](int index) { keys.joysticknum[size_t(pad)] = controller->itemData(index).toInt(); });
    bindtimer = new QTimer(this);
    bindtimer->setInterval(30);
    connect(bindtimer, &QTimer::timeout, this, &TFormoptions::pollcontroller);
    return page(layout);
}

QWidget* TFormoptions::linktab() {
    auto* form = new QFormLayout;
    edit(form, "LinkListenAddr", tr("Listen on:"));
    edit(form, "LinkConnectAddr", tr("Connect to:"));
    auto* switches = new QVBoxLayout;
    check(switches, "LinkAutoListen", tr("Listen again after a link ends"));
    check(switches, "LinkAutoConnect", tr("Connect again after a link ends"));
    form->addRow(switches);
    return page(form);
}

// The debugger's checks: each stops the machine where a program does what the console does not
// like (or does differently from one model to the next).
QWidget* TFormoptions::exceptionstab() {
    auto* layout = new QVBoxLayout;
    check(layout, "DebugEcho", tr("break on ram echo (E000-FDFF) access"));
    checkgroup(
        layout, tr("MBC"),
        {{"DebugSramBreak", tr("break on access")}, {"DebugMBCaddr", tr("break on nonstandard writes")}});
    checkgroup(layout, tr("Inaccessible VRAM"), {{"DebugVRAMbreak", tr("Break on access")}});
    checkgroup(layout, tr("Uninitialized RAM"), {{"DebugWRAMbreak", tr("break on read (reset)")}});
    checkgroup(layout, tr("Halt+ints disabled bug"), {{"DebugHaltBugBreak", tr("Break")}});
    check(layout, "DebugDisableLCD", tr("break on disabling LCD outside vblank"));
    check(layout, "DebugSgbStartBreak", tr("break on SGB transfer start"));
    check(layout, "DebugOAMDMABreak", tr("break on OAM DMA bad accesses"));
    check(layout, "DebugSrcBrk", tr("break on ld b,b (40h)"));
    check(layout, "DebugInc16OAMBreak", tr("break on 16 bits inc/dec in FE00-FE9F"));
    layout->addStretch();
    return page(layout);
}

// Debug messages, and how the debugger meets the game.
QWidget* TFormoptions::debuggertab() {
    auto* layout = new QVBoxLayout;
    checkgroup(layout, tr("Debug messages (ld d,d)"),
               {{"DebugMsgWindow", tr("show them in the debug message window")},
                {"DebugMsgFile", tr("write them to debugmsg.txt")},
                {"DebugMsgFileTS", tr("write them to debugmsg.txt with the machine's clock")}});
    check(layout, "DebugEsc", tr("the pause key stops the game in the debugger"));
    check(layout, "StartDebug", tr("start a ROM stopped in the debugger"));
    check(layout, "DebugLocalSymbols", tr("show local symbols"));
    check(layout, "DebugLowercase", tr("lower case instructions"));
    check(layout, "DebugHexLower", tr("lower case hexadecimal digits"));
    layout->addStretch();
    return page(layout);
}

void TFormoptions::selectjoypad(int n) {
    pad = std::clamp(n, 0, joypadcount - 1);
    if (joypad->currentIndex() != pad) joypad->setCurrentIndex(pad);
    showkeys();
}

void TFormoptions::showkeys() {
    for (int f = 0; f < inputfunctioncount; ++f) {
        const auto& k = keys.keys[size_t(pad)];
        keytable->setItem(f, 1, new QTableWidgetItem(vkname(k[size_t(f)])));
        keytable->setItem(f, 2,
                          new QTableWidgetItem(QString::fromStdString(
                              controllerinputname(k[size_t(inputfunctioncount + f)]))));
    }
    showcontrollers();
}

QString TFormoptions::keyholder(int vk, int function) const {
    // The window's own keys without Ctrl: full screen, and the rewind key.
    if (vk == vk_f11) return tr("\"Full screen\"");
    if (vk == base.RewindKey) return tr("\"Rewind\"");
    for (int p = 0; p < joypadcount; ++p)
        for (int f = 0; f < inputfunctioncount; ++f) {
            if ((p == pad && f == function) || keys.keys[size_t(p)][size_t(f)] != vk) continue;
            const QString name = QString("\"%1\"").arg(inputfunctionnames[size_t(f)]);
            return p == pad ? name : tr("%1 of joypad %2").arg(name).arg(p + 1);
        }
    return {};
}

void TFormoptions::showcontrollers() {
    const int32_t num = keys.joysticknum[size_t(pad)];
    controller->clear();
    controller->addItem(tr("none"), 0);
    controller->addItem(tr("the first one connected"), anycontroller);
    for (size_t i = 0; i < controllernames.size(); ++i)
        controller->addItem(QString("%1: %2").arg(i + 1).arg(QString::fromStdString(controllernames[i])),
                            int(i + 1));
    if (num > int32_t(controllernames.size())) controller->addItem(tr("%1: (not connected)").arg(num), num);
    controller->setCurrentIndex(std::max(controller->findData(num), 0));
}

void TFormoptions::usecontrollers(std::vector<std::string> names, tjoyfactory f) {
    controllernames = std::move(names);
    factory = std::move(f);
    throttle.interval = 0; // read on every poll: a press must not be missed
    showkeys();
    if (factory) bindtimer->start();
}

void TFormoptions::pollcontroller() {
    const int32_t num = keys.joysticknum[size_t(pad)];
    if (!factory || num == 0) {
        reading.reset();
        return;
    }
    if (!reading || readingnum != num) {
        reading = factory(num == anycontroller ? -1 : num - 1, throttle, systemclock());
        readingnum = num;
        heldbefore.clear();
        if (!reading) return;
        reading->poll(); // what is held already is not a new press
        for (int n = 0; n < reading->count(); ++n)
            if (reading->state(n)) heldbefore.push_back(n);
        return;
    }
    reading->poll();
    std::vector<int> held;
    for (int n = 0; n < reading->count(); ++n)
        if (reading->state(n)) held.push_back(n);
    const int row = keytable->currentRow();
    for (int n : held) {
        if (std::find(heldbefore.begin(), heldbefore.end(), n) != heldbefore.end()) continue;
        if (row < 0) break;
        keys.keys[size_t(pad)][size_t(inputfunctioncount + row)] = n;
        showkeys();
        keytable->selectRow(row);
        break;
    }
    heldbefore = std::move(held);
}

bool TFormoptions::eventFilter(QObject* watched, QEvent* event) {
    if (watched != keytable || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int row = keytable->currentRow();
    // Tab and the dialog's own keys keep their meaning; every other key is the one to bind.
    if (row < 0 || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    int vk = qtkeytovk(key->key(), key->modifiers());
    const bool clear = key->key() == Qt::Key_Delete && !key->modifiers().testFlag(Qt::KeypadModifier);
    if (clear) vk = -1;
    if (vk == 0) return true; // a key without a code cannot be bound
    if (!clear) {
        const QString holder = keyholder(vk, row);
        keymessage->setText(
            holder.isEmpty()
                ? QString()
                : tr("%1 is already the key of %2: clear it there first (Delete).").arg(vkname(vk), holder));
        if (!holder.isEmpty()) return true;
    } else {
        keymessage->clear();
    }
    keys.keys[size_t(pad)][size_t(row)] = vk;
    if (clear) keys.keys[size_t(pad)][size_t(inputfunctioncount + row)] = -1;
    showkeys();
    keytable->selectRow(row);
    return true;
}

void TFormoptions::showvalues(const tsettings& s) {
    bindings->show(s);
    const int rate = int(std::lround(s.Samplerate));
    QAbstractButton* preset = rates->button(rate);
    (preset ? preset : rates->button(0))->setChecked(true);
    customrate->setText(preset ? QString() : QString::number(rate));
    speedfps->setText(s.Speed == 1.0 ? "0" : realtext(s.Speed * double(gbframerate)));
    fastforward->setText(realtext(s.UndelayedSpeed));
    gamma->setValue(int(std::lround(s.Gamma * 10)));
    saturation->setValue(int(std::lround(s.ColorSaturation * 100)));
    gbcolors->showcolours(s.colors, s.ReflectorColor, s.colorschemes);
    selectjoypad(0);
}

tsettings TFormoptions::values() const {
    tsettings s = base;
    bindings->apply(s);
    if (const int preset = rates->checkedId(); preset > 0) {
        s.Samplerate = preset;
    } else {
        const auto rate = parsesettinginteger(customrate->text().toStdString());
        if (!rate || *rate < 8000 || *rate > 192000)
            throw tsettingerror("Sample rate: give a rate from 8000 to 192000.");
        s.Samplerate = *rate;
    }
    const auto fps = parsesettingreal(speedfps->text().toStdString());
    if (!fps || *fps < 0 || *fps > 6000)
        throw tsettingerror("Speed: give the frames per second (0 for the console's own rate).");
    s.Speed = *fps == 0 ? 1.0 : *fps / double(gbframerate);
    const auto ff = parsesettingreal(fastforward->text().toStdString());
    if (!ff || *ff <= 0 || *ff > 100)
        throw tsettingerror("Fast forward: give a speed above 0 and at most 100.");
    s.UndelayedSpeed = *ff;
    s.Gamma = gamma->value() / 10.0;
    s.ColorSaturation = saturation->value() / 100.0;
    s.keys = keys;
    s.colors = gbcolors->colors();
    s.colorschemes = gbcolors->schemes();
    if (gbcolors->lcdofftouched()) s.ReflectorColor = gbcolors->lcdoff();
    return s;
}

bool TFormoptions::applychanges() {
    tsettings s;
    try {
        s = values();
    } catch (const tsettingerror& e) {
        showmessagebox(this, e.what(), "error", mb_ok);
        return false;
    }
    base = s;
    if (onapply) onapply(s);
    return true;
}

} // namespace yub
