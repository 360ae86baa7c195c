#pragma once

#include <QObject>

#include "platform/Pasteboard.h"

namespace orvel {

// The desktop clipboard through Qt; the change count counts every change Qt reports.
class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT

  public:
    explicit QtPasteboard(QObject* parent = nullptr);

    qint64 changeCount() override { return changes_; }
    bool writeText(const QString& text) override;
    QStringList types() override;

  private:
    qint64 changes_ = 0;
};

}  // namespace orvel
