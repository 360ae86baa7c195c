/*
 * Writes text to the desktop clipboard, lists the formats on offer and counts change signals, so
 * that a caller can compare two counts.
 */
#include "QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace orvel {

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode m) {
        // The signal also reports the mouse selection on X11; merely selecting text must not raise
        // the count.
        if (m == QClipboard::Clipboard) ++changes_;
    });
}

bool QtPasteboard::writeText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    // The same text again, under a type that names its encoding.
    data->setData(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);  // takes ownership
    // Taking the selection can fail (another client holds it, no display): read it back.
    const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
    return now && now->hasText() && now->text() == text;
}

QStringList QtPasteboard::types() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data ? data->formats() : QStringList{};
}

}  // namespace orvel
