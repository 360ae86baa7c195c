/*
 * Keeps the clipboard's text, formats and change count in public fields. A successful writeText()
 * and a foreignCopy() both raise the count, so comparing counts reveals either one, and the
 * formats tell them apart.
 */
#pragma once

#include "platform/Pasteboard.h"

namespace orvel {

class FakePasteboard : public Pasteboard {
  public:
    qint64 changeCount() override { return count; }
    bool writeText(const QString& value) override {
        if (refuseWrites) return false;
        ++count;
        text = value;
        formats = {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
        return true;
    }
    QStringList types() override { return formats; }

    // A foreign application's copy.
    void foreignCopy(const QString& value) {
        ++count;
        text = value;
        formats = {QStringLiteral("text/html")};
    }

    qint64 count = 0;
    bool refuseWrites = false;  // the clipboard cannot be taken: writes change nothing
    QString text;
    QStringList formats;
};

}  // namespace orvel
