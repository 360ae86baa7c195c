#include <QApplication>
#include <QCoroTask>
#include <QTextStream>

#include "app/AppModel.h"
#include "app/BackendServices.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/BrowserUpdater.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/IniSettingsBackend.h"
#include "platform/linux/PocketsphinxRecognizer.h"
#include "platform/linux/QtAppShell.h"
#include "platform/linux/QtAudioDevices.h"
#include "platform/linux/QtMicrophone.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSounds.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/X11Compositor.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11ModifierState.h"
#include "platform/linux/X11Permissions.h"
#include "platform/linux/X11SecureInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XdgLoginItem.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "support/AppSupport.h"
#include "support/Brand.h"
#include "ui/overlay/HUDOverlay.h"

using namespace orvel;

// The one place that builds the real platform, the services and the model.
int main(int argc, char** argv) {
    AtSpiAccessibility::keepGLibOffTheMainThread();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setApplicationVersion(Brand::version());
    QApplication::setQuitOnLastWindowClosed(false);
    QTextStream(stdout) << "Orvel " << Brand::version() << "\n"
                        << "backend: " << Brand::siteUrl().toString() << "\n"
                        << "data folder: " << AppSupport::root() << "\n";

    QtScheduler scheduler;
    IniSettingsBackend settings;
    X11KeyEventSource keys;
    QtMicrophone microphone;
    QtMicrophone requestMicrophone;
    QtAudioDevices audioDevices;
    X11Permissions permissions;
    AtSpiAccessibility accessibility;
    X11SecureInput secureInput(accessibility);
    X11ModifierState modifiers;
    QtPasteboard pasteboard;
    X11KeySynthesizer synthesizer;
    X11Workspace workspace;
    X11Compositor compositor;
    SecretServiceKeychain keychain;
    XdgLoginItem loginItem(QApplication::applicationFilePath());
    QtAppShell shell;
    QtSounds sounds;
    PocketsphinxRecognizer onDevice;  // its model loads on first use
    BrowserUpdater updater(std::make_shared<DesktopUrlOpener>());

    FrontAppTracker tracker(workspace, accessibility, modifiers);
    TextInjector injector(TextInjector::Ports{scheduler, synthesizer, modifiers, pasteboard,
                                              secureInput, permissions, accessibility, workspace,
                                              tracker});
    const std::unique_ptr<InstallIdentity> install =
        QCoro::waitFor(InstallIdentity::load(&scheduler, &keychain, &settings));
    CloudServices cloud;
    cloud.scheduler = &scheduler;
    cloud.install = install.get();
    cloud.keychain = &keychain;
    cloud.secureInput = &secureInput;
    const std::unique_ptr<AccountIdentity> account =
        QCoro::waitFor(AccountIdentity::load(&scheduler, &keychain, &settings, install.get()));
    BackendServices services(cloud, *account);

    AppModel model(
        AppModel::Ports{scheduler,
                        settings,
                        keys,
                        microphone,
                        requestMicrophone,
                        audioDevices,
                        permissions,
                        secureInput,
                        modifiers,
                        pasteboard,
                        tracker,
                        injector,
                        loginItem,
                        shell,
                        sounds,
                        updater,
                        services,
                        account.get(),
                        cloud,
                        [&]() -> std::unique_ptr<Overlay> {
                            return std::make_unique<HUDOverlay>(
                                std::make_unique<HUDController>(scheduler, compositor, &tracker));
                        },
                        AppSupport::root(),
                        QString(),
                        &onDevice});

    // The application entry's own answers: arm again once the desktop settled, and refresh
    // whenever the application comes forward.
    QPointer<AppModel> weak(&model);
    scheduler.after(Duration(600), [weak] {
        if (weak) weak->armHotkeyRequested();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &model,
                     [&model](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) model.applicationDidBecomeActive();
                     });
    return app.exec();
}
