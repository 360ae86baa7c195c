/*
 * Stores, looks up and clears binary secrets in the Secret Service through libsecret's blocking
 * calls, each secret found by its service and account. Each operation takes the mutex, builds an
 * attribute table, makes one call and gives the GError it may have raised an owner before looking
 * at it. classify() turns that error into a KeychainError that tells a missing store from a
 * refusing one. read() has no way to return an error, so it logs the failure and answers as if
 * nothing were stored, whereas write() and remove() hand the error back.
 */
#include "SecretServiceKeychain.h"

// glib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

#include "support/Log.h"

namespace orvel {
namespace {

// The static lives until exit, so the pointer stays good for each call. With SECRET_SCHEMA_NONE
// the schema name takes part in the match, so an item with the same service and account under
// another schema is not found. The null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.tesmar.orvel.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

struct HashTableFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueFree {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableFree>;
using Error = std::unique_ptr<GError, ErrorFree>;

// The table keeps its own copies of the texts.
Attributes attributes(const QString& service, const QString& account) {
    // g_free is set for keys as well as values, so both must be heap copies; a literal put in
    // directly would be freed with the table.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return table;
}

// No bus, no service on the bus, or no collection the service can open: nothing to keep
// secrets in. Everything else is the store refusing.
KeychainError classify(const GError* error, const char* operation) {
    // A G_IO_ERROR counts as unavailable whatever its code, but a D-Bus error only with one of
    // these codes. G_DBUS_ERROR_ACCESS_DENIED, for example, ends up as Kind::failed.
    const bool unavailable =
        error->domain == G_IO_ERROR ||
        (error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
          error->code == G_DBUS_ERROR_UNKNOWN_OBJECT ||
          error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_NO_SERVER ||
          error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND));
    const QString message = QString::fromUtf8(error->message ? error->message : "");
    if (unavailable) {
        // Both texts go into one arg() call, so a "%1" inside the service's message is not taken
        // for a placeholder.
        return {KeychainError::Kind::unavailable,
                QStringLiteral("no Secret Service to %1 secrets: %2")
                    .arg(QLatin1String(operation), message)};
    }
    return {KeychainError::Kind::failed, QStringLiteral("Secret Service refused to %1 a secret: %2")
                                             .arg(QLatin1String(operation), message)};
}

}  // namespace

std::optional<QByteArray> SecretServiceKeychain::read(const QString& service,
                                                      const QString& account) {
    std::lock_guard lock(mutex_);
    const Attributes attrs = attributes(service, account);
    GError* rawError = nullptr;
    std::unique_ptr<SecretValue, ValueFree> value(
        secret_password_lookupv_binary_sync(schema(), attrs.get(), nullptr, &rawError));
    // Owned from here on, so each return below frees it; without an error the pointer is empty and
    // the deleter does not run.
    const Error error(rawError);
    if (error) {
        const KeychainError why = classify(error.get(), "read");
        logEvent("keychain read failed account=%s: %s", qUtf8Printable(account),
                 qUtf8Printable(why.reason));
        return std::nullopt;
    }
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The bytes belong to the SecretValue, which is released on return, so they are copied out.
    // The explicit length keeps zero bytes inside a secret.
    return QByteArray(bytes, static_cast<qsizetype>(length));
}

tl::expected<void, KeychainError> SecretServiceKeychain::write(const QString& service,
                                                               const QString& account,
                                                               const QByteArray& value,
                                                               const QString& label) {
    std::lock_guard lock(mutex_);
    const Attributes attrs = attributes(service, account);
    std::unique_ptr<SecretValue, ValueFree> secret(
        secret_value_new(value.constData(), value.size(), "text/plain"));
    GError* rawError = nullptr;
    // An item that already has these attributes is updated, so writing twice does not leave two
    // secrets for one account.
    const gboolean stored = secret_password_storev_binary_sync(
        schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), secret.get(),
        nullptr, &rawError);
    const Error error(rawError);
    // A false result without a GError leaves nothing to classify, yet the secret is not stored, so
    // it is reported with a text of its own.
    if (error || !stored) {
        const KeychainError why =
            error ? classify(error.get(), "store")
                  : KeychainError{KeychainError::Kind::failed,
                                  QStringLiteral("Secret Service did not store the secret")};
        logEvent("keychain write failed account=%s: %s", qUtf8Printable(account),
                 qUtf8Printable(why.reason));
        return tl::unexpected(why);
    }
    return {};
}

tl::expected<void, KeychainError> SecretServiceKeychain::remove(const QString& service,
                                                                const QString& account) {
    std::lock_guard lock(mutex_);
    const Attributes attrs = attributes(service, account);
    GError* rawError = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clearv_sync(schema(), attrs.get(), nullptr, &rawError);
    const Error error(rawError);
    if (error) {
        const KeychainError why = classify(error.get(), "remove");
        logEvent("keychain delete failed account=%s: %s", qUtf8Printable(account),
                 qUtf8Printable(why.reason));
        return tl::unexpected(why);
    }
    return {};
}

}  // namespace orvel
