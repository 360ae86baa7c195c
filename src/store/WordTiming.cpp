#include "WordTiming.h"

#include "support/JsonList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace orvel {

std::optional<QJsonObject> WordTiming::toJson() const {
    // Qt would write a non-finite number as null, which no reader accepts back.
    if (!std::isfinite(start) || !std::isfinite(end)) return std::nullopt;
    return QJsonObject{{QStringLiteral("text"), text},
                       {QStringLiteral("start"), start},
                       {QStringLiteral("end"), end}};
}

std::optional<WordTiming> WordTiming::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue start = object.value(QLatin1String("start"));
    const QJsonValue end = object.value(QLatin1String("end"));
    if (!text.isString() || !start.isDouble() || !end.isDouble()) return std::nullopt;
    return WordTiming{text.toString(), start.toDouble(), end.toDouble()};
}

std::optional<QString> WordTiming::encode(const QList<WordTiming>& words) {
    if (words.isEmpty()) return std::nullopt;
    const auto array = JsonList::encode(words);
    if (!array) return std::nullopt;
    return QString::fromUtf8(QJsonDocument(*array).toJson(QJsonDocument::Compact));
}

std::optional<QList<WordTiming>> WordTiming::decode(const QString& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    return JsonList::decode<WordTiming>(document.array());
}

QList<WordTiming> WordTiming::shift(const QList<WordTiming>& words, double offset) {
    if (offset == 0) return words;
    QList<WordTiming> shifted;
    shifted.reserve(words.size());
    for (const WordTiming& word : words) {
        shifted.append({word.text, word.start + offset, word.end + offset});
    }
    return shifted;
}

}  // namespace orvel
