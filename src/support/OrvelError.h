#pragma once

#include <QString>

namespace orvel {

// The application's general error: each case carries the complete message shown to the user.
struct OrvelError {
    enum class Kind { config, audio, stt, permission };

    Kind kind = Kind::config;
    QString message;

    static OrvelError config(QString m) { return {Kind::config, std::move(m)}; }
    static OrvelError audio(QString m) { return {Kind::audio, std::move(m)}; }
    static OrvelError stt(QString m) { return {Kind::stt, std::move(m)}; }
    static OrvelError permission(QString m) { return {Kind::permission, std::move(m)}; }

    const QString& errorDescription() const { return message; }
    bool operator==(const OrvelError&) const = default;
};

}  // namespace orvel
