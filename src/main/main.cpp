#include <QApplication>
#include <QCoroTask>
#include <QTextStream>

#include "TerminationSignals.h"
#include "app/AppModel.h"
#include "app/BackendServices.h"
#include "bundles/LinuxPlatform.h"
#include "platform/linux/InstanceChannel.h"
#include "platform/linux/QtTranslations.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "support/AppSupport.h"
#include "support/Brand.h"
#include "support/FreedMemory.h"
#include "support/Log.h"
#include "ui/dashboard/RootView.h"
#include "ui/overlay/HUDController.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/DashboardWindow.h"
#include "ui/shell/QuitSequence.h"
#include "ui/tray/CompactMenuView.h"
#include "ui/tray/TrayItem.h"
#include "ui/tray/TrayPopupWindow.h"

using namespace orvel;

// The one place that builds the real platform, the services and the model.
int main(int argc, char** argv) {
    limitAllocatorArenas();
    AtSpiAccessibility::keepGLibOffTheMainThread();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setApplicationVersion(Brand::version());
    // Closing the last window leaves Orvel in the tray; only Quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own texts, the file chooser's among them, in the interface's language.
    QtTranslations::install();

    // One Orvel per user: a second process hands its URLs (or "activate") to the first and
    // exits here, before any store, model or hot key exists.
    const QStringList urls = app.arguments().mid(1);
    InstanceChannel channel;
    switch (channel.claimOrForward(AppDelegate::requestFor(urls))) {
        case InstanceChannel::Role::primary:
            break;
        case InstanceChannel::Role::forwarded:
            logEvent("another Orvel is running (pid %lld); this instance exits",
                     static_cast<long long>(channel.primaryPid()));
            return 0;
        case InstanceChannel::Role::failed:
            QTextStream(stderr) << "orvel: another Orvel is running (pid " << channel.primaryPid()
                                << ") but did not answer\n";
            return 1;
    }

    QTextStream(stdout) << "Orvel " << Brand::version() << "\n"
                        << "backend: " << Brand::siteUrl().toString() << "\n"
                        << "data folder: " << AppSupport::root() << "\n";

    LinuxPlatform platform({
        .executable = QApplication::applicationFilePath(),
        .releaseInstanceLock = [&channel] { channel.release(); },
        .retakeInstanceLock =
            [&channel] {
                return channel.claimOrForward(QStringLiteral("activate")) ==
                       InstanceChannel::Role::primary;
            },
    });
    FrontAppTracker tracker(platform.workspace, platform.ax, platform.modifiers);
    TextInjector injector(injectorPortsOf(platform, tracker));
    Scheduler& scheduler = platform.scheduler;
    const std::unique_ptr<InstallIdentity> install =
        QCoro::waitFor(InstallIdentity::load(&scheduler, &platform.keychain, &platform.settings));
    CloudServices cloud;
    cloud.scheduler = &scheduler;
    cloud.install = install.get();
    cloud.keychain = &platform.keychain;
    cloud.secureInput = &platform.secure;
    const std::unique_ptr<AccountIdentity> account = QCoro::waitFor(
        AccountIdentity::load(&scheduler, &platform.keychain, &platform.settings, install.get()));
    BackendServices services(cloud, *account);

    AppModelWiring wiring{
        .tracker = tracker,
        .injector = injector,
        .services = services,
        .account = account.get(),
        .cloud = cloud,
        .makeOverlay = [&]() -> std::unique_ptr<Overlay> {
            return std::make_unique<HUDController>(scheduler, platform.compositor, &tracker);
        },
        .root = AppSupport::root(),
    };
    AppModel model(modelPortsOf(platform, std::move(wiring)));

    // The two windows over the one model: the dashboard and the popup at the tray item.
    QPointer<DashboardWindow> dashboard = new DashboardWindow(model);
    dashboard->winId();  // its native window, so the shell can set its taskbar entry
    platform.shell.setDashboard(dashboard->windowHandle());
    dashboard->setContent(new RootView(model, scheduler));
    dashboard->restorePlacement();
    TrayPopupWindow popup;
    // The popup's content arms the hot key again each time it is shown.
    popup.setContentWhenShown([&model, &scheduler, dashboard] {
        auto* menu = new CompactMenuView(model, scheduler);
        QObject::connect(menu, &CompactMenuView::dashboardRequested, dashboard,
                         [dashboard](bool activate) {
                             DashboardWindow::restore();
                             if (activate && dashboard) {
                                 dashboard->raise();
                                 dashboard->activateWindow();
                             }
                         });
        return menu;
    });
    popup.closeWhenDismissed(model, platform.workspace);
    TrayItem tray(model);
    QObject::connect(&tray, &TrayItem::clicked, &popup, &TrayPopupWindow::toggleAt);
    QObject::connect(dashboard, &DashboardWindow::quickPanelRequested, &popup, [&popup, dashboard] {
        if (!dashboard) return;
        const QRect frame = dashboard->frameGeometry();
        popup.showAt(QRect(frame.topRight() - QPoint(frame.width() / 4, 0), QSize(1, 1)));
    });

    AppDelegate delegate(AppDelegate::Ports{scheduler, tracker, platform.settings,
                                            [&model] { model.armHotkeyRequested(); },
                                            [&model] { model.drainInboxRequested(); }});
    QObject::connect(&channel, &InstanceChannel::received, &delegate, &AppDelegate::handleRequest);
    // The model refreshes whenever the application comes forward.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &model,
                     [&model](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) model.applicationDidBecomeActive();
                     });
    // Every way of quitting (the menus, Ctrl+Q, the session's end) arrives as the application's
    // Quit event, and a termination signal is made one: the sequence answers them all.
    QuitSequence quitting(model, scheduler);
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, &app, [](int number) {
        logEvent("signal %d: quitting", number);
        QCoreApplication::quit();
    });
    delegate.launch();
    tray.show();
    dashboard->show();
    if (!urls.isEmpty()) delegate.open(urls);

    const int status = app.exec();
    delete dashboard;
    return status;
}
