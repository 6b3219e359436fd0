// The main window's popup menu: only the commands whose features exist are offered.
#include "cart/mbcbase.h"
#include "driver/mainloop.h"
#include "ui/formmain.h"
#include "ui/formoptions.h"
#include "ui/infotext.h"
#include "ui/messagebox.h"
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>

namespace yub {

void TFormmain::buildmenu() {
    menu = new QMenu(this);
    connect(menu, &QMenu::aboutToShow, this, &TFormmain::refreshmenu);

    connect(menu->addAction(tr("Load ROM...")), &QAction::triggered, this, &TFormmain::cmdopen);
    recentmenu = menu->addMenu(tr("Recent ROMs"));
    reloadaction = menu->addAction(tr("Reload ROM"));
    connect(reloadaction, &QAction::triggered, this, &TFormmain::cmdreload);
    menu->addSeparator();

    resetaction = menu->addAction(tr("Reset"));
    connect(resetaction, &QAction::triggered, this, [this] { mainloop->resetgb(true, false); });
    pauseaction = menu->addAction(tr("Pause"));
    pauseaction->setCheckable(true);
    // The pause loop runs inside this call until the next "Pause" ends it.
    connect(pauseaction, &QAction::triggered, this, [this] { mainloop->togglepause(); });
    menu->addSeparator();

    QMenu* sizes = menu->addMenu(tr("Window size"));
    auto* sizegroup = new QActionGroup(this);
    for (int n = 1; n <= 4; ++n) {
        QAction* a = sizes->addAction(QString("%1x").arg(n));
        a->setCheckable(true);
        sizegroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { setscale(n); });
        scaleactions.append(a);
    }
    fullscreenaction = menu->addAction(tr("Full screen"));
    fullscreenaction->setCheckable(true);
    connect(fullscreenaction, &QAction::triggered, this, [this](bool on) { setfullscreen(on); });
    borderlessaction = menu->addAction(tr("Borderless"));
    borderlessaction->setCheckable(true);
    connect(borderlessaction, &QAction::triggered, this, [this](bool on) { setborderless(on); });

    // A checked item is a channel that plays.
    QMenu* channels = menu->addMenu(tr("Sound channel"));
    for (int n = 0; n < 4; ++n) {
        QAction* a = channels->addAction(QString::number(n + 1));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this, n] { mainloop->setsoundchannels(mainloop->mutedchannels ^ (1 << n), true); });
        channelactions.append(a);
    }
    menu->addSeparator();

    connect(menu->addAction(tr("Options...")), &QAction::triggered, this, &TFormmain::cmdoptions);
    menu->addSeparator();

    cartinfoaction = menu->addAction(tr("Cart info"));
    connect(cartinfoaction, &QAction::triggered, this, &TFormmain::cmdcartinfo);
    connect(menu->addAction(tr("System info")), &QAction::triggered, this, &TFormmain::cmdsysteminfo);
    connect(menu->addAction(tr("About")), &QAction::triggered, this, &TFormmain::cmdabout);
    menu->addSeparator();
    connect(menu->addAction(tr("Exit")), &QAction::triggered, this, &QWidget::close);
    refreshmenu();
}

void TFormmain::refreshmenu() {
    const bool loaded = !mainloop->rompath().empty();
    reloadaction->setEnabled(loaded);
    resetaction->setEnabled(loaded);
    pauseaction->setEnabled(mainloop->running);
    pauseaction->setChecked(mainloop->paused);
    cartinfoaction->setEnabled(loaded);
    for (int n = 0; n < scaleactions.size(); ++n)
        scaleactions[n]->setChecked(!isFullScreen() && currentscale == n + 1);
    fullscreenaction->setChecked(isFullScreen());
    borderlessaction->setChecked(windowFlags().testFlag(Qt::FramelessWindowHint));
    for (int n = 0; n < channelactions.size(); ++n)
        channelactions[n]->setChecked(!(mainloop->mutedchannels & (1 << n)));

    recentmenu->clear();
    for (const std::string& path : recent.entries()) {
        const QString file = QString::fromStdString(path);
        QAction* a = recentmenu->addAction(QFileInfo(file).fileName());
        a->setToolTip(file);
        a->setData(file);
        connect(a, &QAction::triggered, this, [this, path] { openrom(path); });
    }
    recentmenu->setEnabled(!recent.entries().empty());
}

void TFormmain::cmdopen() {
    const std::string file = openromdialog(tr("Load ROM").toStdString());
    if (!file.empty()) openrom(file);
}

void TFormmain::cmdreload() {
    if (!mainloop->rompath().empty()) openrom(std::string(mainloop->rompath()));
}

void TFormmain::cmdcartinfo() {
    tcart* cart = mainloop->machine().cart();
    auto* mbc = dynamic_cast<tcartmbcbase*>(cart);
    if (!mbc) return;
    messagebox(cartinfotext(mbc->rom(), mbc->romsize, mbc->getname(), mainloop->rompath()), "Cart info",
               mb_ok);
}

void TFormmain::cmdoptions() {
    TFormoptions dialog(
        mainloop->settings, [this](const tsettings& s) { applystoredsettings(s); }, this);
    dialog.exec();
}

void TFormmain::cmdsysteminfo() { messagebox(systeminfotext(*mainloop), "System info", mb_ok); }

void TFormmain::cmdabout() { messagebox(abouttext(), "About yub", mb_ok); }

} // namespace yub
