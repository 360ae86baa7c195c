#pragma once

#include <QHash>
#include <QPair>

#include <mutex>

#include "platform/Keychain.h"

namespace orvel {

// A keychain in memory, safe on any thread. Unavailable, it behaves like a desktop without a
// secret store: reads answer absent and writes and removals fail.
class FakeKeychain : public Keychain {
  public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override;
    tl::expected<void, KeychainError> write(const QString& service, const QString& account,
                                            const QByteArray& value, const QString& label) override;
    tl::expected<void, KeychainError> remove(const QString& service,
                                             const QString& account) override;

    void setUnavailable(bool unavailable);

    // Seeds or inspects an item directly, whatever the availability.
    void put(const QString& service, const QString& account, const QByteArray& value,
             const QString& label = {});
    std::optional<QByteArray> stored(const QString& service, const QString& account) const;
    std::optional<QString> labelOf(const QString& service, const QString& account) const;
    int writes() const;  // successful writes through the port
    int reads() const;   // reads through the port, answered or not

  private:
    struct Item {
        QByteArray value;
        QString label;
    };
    using Key = QPair<QString, QString>;

    mutable std::mutex mutex_;
    QHash<Key, Item> items_;
    bool unavailable_ = false;
    int writes_ = 0;
    int reads_ = 0;
};

}  // namespace orvel
