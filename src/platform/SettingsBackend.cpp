/*
 * Reads stored values strictly: a reader checks the variant's actual type and gives nullopt on a
 * mismatch instead of letting Qt convert. The keyed readers fetch through the virtual value() and
 * apply the static rules or a type check to the result, so a backend supplies only the storage.
 * fileForm() goes the other way and turns booleans and numbers into text, which is why the boolean
 * and number readers accept both native types and text.
 */
#include "SettingsBackend.h"

#include <QRegularExpression>

#include <limits>

#include <cmath>

namespace orvel {

QVariant SettingsBackend::fileForm(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            // A boolean becomes "true" or "false", exactly the two spellings readBool() accepts.
            return value.toString();
        default:
            return value;
    }
}

std::optional<bool> SettingsBackend::readBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true")) return true;
        if (text == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

std::optional<qint64> SettingsBackend::readInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
            return value.toLongLong();
        case QMetaType::ULongLong: {
            const qulonglong v = value.toULongLong();
            // The cast below would turn larger values negative, so 9223372036854775808 reads as
            // absent.
            if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return static_cast<qint64>(v);
        }
        case QMetaType::QString: {
            // Only an optional sign and digits pass: "-12" reads, while " 5", "5.0" and "1e3" are
            // absent.
            static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
            const QString text = value.toString();
            if (!decimal.match(text).hasMatch()) return std::nullopt;
            bool ok = false;
            const qint64 v = text.toLongLong(&ok);
            // Digits alone can still overflow: "9223372036854775808" matches the pattern but fails
            // the conversion.
            if (ok) return v;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> SettingsBackend::readDouble(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        case QMetaType::QString: {
            bool ok = false;
            const double v = value.toString().toDouble(&ok);
            if (ok && std::isfinite(v)) return v;
            return std::nullopt;
        }
        default:
            // Integer types land here. Booleans do too, but readInteger() refuses them, so true
            // never reads as 1.
            if (auto integer = readInteger(value)) return static_cast<double>(*integer);
            return std::nullopt;
    }
}

std::optional<QString> SettingsBackend::readString(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    return std::nullopt;
}

std::optional<bool> SettingsBackend::boolValue(const QString& key) const {
    return readBool(value(key));
}

std::optional<qint64> SettingsBackend::integerValue(const QString& key) const {
    return readInteger(value(key));
}

std::optional<double> SettingsBackend::doubleValue(const QString& key) const {
    return readDouble(value(key));
}

std::optional<QString> SettingsBackend::stringValue(const QString& key) const {
    return readString(value(key));
}

std::optional<QVariantMap> SettingsBackend::mapValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    return std::nullopt;
}

}  // namespace orvel
