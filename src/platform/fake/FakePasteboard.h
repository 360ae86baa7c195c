#pragma once

#include "platform/Pasteboard.h"

namespace orvel {

class FakePasteboard : public Pasteboard {
  public:
    qint64 changeCount() override { return count; }
    void writeText(const QString& value) override {
        ++count;
        text = value;
        formats = {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
    }
    QStringList types() override { return formats; }

    // A foreign application's copy.
    void foreignCopy(const QString& value) {
        ++count;
        text = value;
        formats = {QStringLiteral("text/html")};
    }

    qint64 count = 0;
    QString text;
    QStringList formats;
};

}  // namespace orvel
