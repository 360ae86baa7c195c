#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// The desktop's clipboard. Main thread.
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    // Moves by at least one with every change of the clipboard's contents, own or foreign.
    virtual qint64 changeCount() = 0;
    // Replaces the contents with the text as plain text, in both the generic and the UTF-8
    // plain-text formats; true when the clipboard holds the text afterwards.
    virtual bool writeText(const QString& text) = 0;
    // The formats the clipboard offers now.
    virtual QStringList types() = 0;
};

}  // namespace orvel
