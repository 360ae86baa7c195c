#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

#include <optional>

namespace orvel::JsonList {

// A list of records as a JSON array. Record::toJson() answers an optional object; one record
// that cannot be written makes the whole list unwritable.
template <typename Record>
std::optional<QJsonArray> encode(const QList<Record>& records) {
    QJsonArray array;
    for (const Record& record : records) {
        auto object = record.toJson();
        if (!object) return std::nullopt;
        array.append(*object);
    }
    return array;
}

// The strict reverse: anything but an array, or one unreadable element, fails the whole list.
template <typename Record>
std::optional<QList<Record>> decode(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<Record> records;
    records.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto record = Record::fromJson(element);
        if (!record) return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}

}  // namespace orvel::JsonList
