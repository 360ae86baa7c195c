/*
 * Reads the test settings from the process environment: a variable set to an empty string counts
 * as missing, and only the exact value "true" means CI.
 */
#include "TestEnvironment.h"

#include <QStringList>

namespace orvel::test {

bool underCI() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString missingEnvironment(std::initializer_list<const char*> names) {
    QStringList missing;
    for (const char* name : names) {
        if (qEnvironmentVariableIsEmpty(name)) missing << QString::fromLatin1(name);
    }
    return missing.join(QStringLiteral(", "));
}

}  // namespace orvel::test
