/*
 * Builds the bundle of ports, handing the caller's options to those that need them.
 */
#include "bundles/LinuxPlatform.h"

#include <QCoreApplication>

#include "platform/linux/DesktopUrlOpener.h"

namespace orvel {

// ax binds to *ownReader_ when no reader is given, so ownReader_ must stay declared before ax.
LinuxPlatform::LinuxPlatform(const Options& options)
    : synth(options.spareKeysFile),
      ownReader_(options.reader ? nullptr : std::make_unique<AtSpiAccessibility>()),
      ax(options.reader ? *options.reader : *ownReader_),
      secure(ax),
      loginItem(options.executable),
      updater(std::make_shared<DesktopUrlOpener>()),
      relauncher({.program = options.executable,
                  .arguments = {},
                  .releaseLock = options.releaseInstanceLock,
                  .retakeLock = options.retakeInstanceLock,
                  .quit = [] { QCoreApplication::quit(); }}) {
    // colorScheme is declared before shell, so it outlives it.
    shell.setColorScheme(&colorScheme);
}

}  // namespace orvel
