#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <memory>

namespace orvel {

// Watches the inbox folder: adding, removing or renaming one of its entries reports a change
// on the main thread; writing into a file that is already there does not. Started once, never
// stopped; a second start keeps the one watch.
class InboxWatcher : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Answers whether the folder is watched; a folder that cannot be watched is not reported.
    bool start(const QString& inbox);
    bool isWatching() const { return watcher_ != nullptr; }

  signals:
    void changed();

  private:
    std::unique_ptr<QFileSystemWatcher> watcher_;
};

}  // namespace orvel
