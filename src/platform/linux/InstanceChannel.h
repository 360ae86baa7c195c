#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace orvel {

// One running Orvel per user: the first process holds a lock in the runtime folder and
// listens beside it; a later process hands its request (its URLs, or "activate") to the first
// and exits. main claims the channel before anything else is built, so a second process opens
// no store, model or hot key. Main thread.
class InstanceChannel : public QObject {
    Q_OBJECT

  public:
    enum class Role {
        primary,    // this process runs Orvel and now receives the others' requests
        forwarded,  // another process runs it and got the request
        failed,     // another process holds the lock but did not take the request
    };

    // dir: the folder of the lock and the socket; empty means $XDG_RUNTIME_DIR (Qt's runtime
    // location, which falls back to a private folder when the variable is unset).
    explicit InstanceChannel(QString dir = QString(), QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Becomes the primary, or delivers request (one line, no line break) to the primary.
    Role claimOrForward(const QString& request);

    // Stops listening and gives the lock up, so that a new instance can become the primary;
    // claimOrForward() takes it again.
    void release();

    // The process that holds the lock, once claimOrForward found one; 0 when unknown.
    qint64 primaryPid() const { return primaryPid_; }
    QString lockPath() const;
    QString socketPath() const;

  signals:
    // A request another process forwarded, as it was sent.
    void received(const QString& request);

  private:
    bool listen();
    bool forward(const QString& request);
    void readFrom(class QLocalSocket* socket);

    QString dir_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    qint64 primaryPid_ = 0;
};

}  // namespace orvel
