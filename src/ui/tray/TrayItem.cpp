#include "TrayItem.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "app/AppModel.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

TrayItem::TrayItem(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    menu_.setObjectName(QStringLiteral("trayMenu"));
    QAction* quit = menu_.addAction(QStringLiteral("退出 Orvel"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    icon_.setContextMenu(&menu_);
    icon_.setToolTip(QStringLiteral("Orvel"));
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) emit clicked(icon_.geometry());
            });
    follow(model_.isListening());
    connect(&model_, &AppModel::isListeningChanged, this, [this] { follow(model_.isListening()); });
    // The idle colour comes from the palette, which an appearance setting or the desktop's
    // light/dark switch replaces; the application object is told of every such change.
    qApp->installEventFilter(this);
}

bool TrayItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) follow(listening_);
    return false;
}

bool TrayItem::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QIcon TrayItem::label(bool listening) {
    // Idle: the text colour of the application's palette (the desktop's, or the appearance
    // setting's); listening: the danger red of the same scheme.
    const QColor colour = listening ? OrvelPalette::of(nullptr).color(PaletteRole::danger)
                                    : QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The screens' family list, so the label shares the face the dashboard already has
        // open rather than opening another face of the CJK collection (about 2 MB resident).
        QFont font = OrvelTypography::body();
        font.setPixelSize(side * 3 / 4);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("语"));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void TrayItem::follow(bool listening) {
    listening_ = listening;
    icon_.setIcon(label(listening));
}

}  // namespace orvel
