/*
 * Puts a file-system watch on one folder and relays its change signal; the watcher is kept only
 * once the path was accepted.
 */
#include "app/history/InboxWatcher.h"

namespace orvel {

bool InboxWatcher::start(const QString& inbox) {
    if (watcher_) return true;
    auto watcher = std::make_unique<QFileSystemWatcher>();
    if (!watcher->addPath(inbox)) return false;
    connect(watcher.get(), &QFileSystemWatcher::directoryChanged, this, &InboxWatcher::changed);
    watcher_ = std::move(watcher);
    return true;
}

}  // namespace orvel
