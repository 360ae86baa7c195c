/*
 * Builds the platform's parts from the options, creating an accessibility reader of its own only
 * when the options bring none.
 */
#include "LinuxPlatform.h"

#include "platform/linux/DesktopUrlOpener.h"

namespace orvel {

LinuxPlatform::LinuxPlatform(const Options& options)
    : synth(options.spareKeysFile),
      ownReader_(options.reader ? nullptr : std::make_unique<AtSpiAccessibility>()),
      ax(options.reader ? *options.reader : *ownReader_),
      secure(ax),
      loginItem(options.executable),
      updater(std::make_shared<DesktopUrlOpener>()) {}

}  // namespace orvel
