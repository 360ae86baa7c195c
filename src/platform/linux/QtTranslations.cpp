/*
 * Installs a Qt base catalogue on the running application, where a child translator named after
 * the catalogue marks it as done.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "support/Log.h"

namespace orvel {

QLocale QtTranslations::interfaceLocale() {
    return QLocale(QLocale::Chinese, QLocale::China);
}

bool QtTranslations::install(const QLocale& locale) {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    // For the default locale this gives "qtbase_zh_CN".
    const QString name = QStringLiteral("qtbase_") + locale.name();
    // Installed once per application, whoever asks.
    if (app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(name);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        logEvent("qt translations missing name=%s", qUtf8Printable(name));
        // Also removes the named child the check above looks for, so a later call tries again
        // instead of reporting success.
        delete translator;
        return false;
    }
    return true;
}

}  // namespace orvel
