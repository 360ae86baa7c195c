// The least a tray application does: a Qt Widgets application with a tray icon and one window,
// saying "ready" once its event loop runs.

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter(&pixmap).drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("语"));
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    QWidget window;
    window.resize(980, 680);
    window.show();
    QTimer::singleShot(0, [] {
        std::fputs("ready\n", stderr);
        std::fflush(stderr);
    });
    return app.exec();
}
