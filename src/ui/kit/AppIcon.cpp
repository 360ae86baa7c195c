#include "AppIcon.h"

#include <QApplication>

namespace orvel {

QIcon AppIcon::icon() {
    return QIcon(QStringLiteral(":/orvel/orvel.png"));
}

void AppIcon::install() {
    QApplication::setWindowIcon(icon());
}

}  // namespace orvel
