#include <QCoreApplication>
#include <QTextStream>

#include "platform/linux/AtSpiAccessibility.h"
#include "support/AppSupport.h"
#include "support/Brand.h"

int main(int argc, char** argv) {
    orvel::AtSpiAccessibility::keepGLibOffTheMainThread();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvel"));
    QCoreApplication::setApplicationVersion(orvel::Brand::version());
    QTextStream out(stdout);
    out << "Orvel " << orvel::Brand::version() << "\n"
        << "backend: " << orvel::Brand::siteUrl().toString() << "\n"
        << "data folder: " << orvel::AppSupport::root() << "\n";
    return 0;
}
