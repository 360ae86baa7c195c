#pragma once

#include <QByteArray>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace orvel {

// Why the keychain could not do what was asked. The reason is for the log: it names the
// service, never a secret.
struct KeychainError {
    enum class Kind {
        unavailable,  // no secret store on the session bus, or none could be opened
        failed,       // the store answered with an error (locked, refused, ...)
    };
    Kind kind = Kind::failed;
    QString reason;
};

// Generic secrets kept by the desktop's secret store, one per (service, account). Values are
// bytes; callers decide how to read them. Every call may block (a locked keyring asks the
// user), so callers run them off the main thread. Implementations are safe on any thread.
// There is no clear-text fallback: when no store is available, nothing is kept.
class Keychain {
  public:
    virtual ~Keychain() = default;

    // The stored value, or absent when there is none or the store cannot be read (the
    // implementation logs why).
    virtual std::optional<QByteArray> read(const QString& service, const QString& account) = 0;
    // Creates or replaces the value; `label` is what the user sees in a keyring manager.
    virtual tl::expected<void, KeychainError> write(const QString& service, const QString& account,
                                                    const QByteArray& value,
                                                    const QString& label) = 0;
    // Removes the value; removing one that does not exist succeeds.
    virtual tl::expected<void, KeychainError> remove(const QString& service,
                                                     const QString& account) = 0;
};

}  // namespace orvel
