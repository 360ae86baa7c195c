#pragma once

#include <QString>
#include <QTest>

namespace orvel::test {

// True under CI (CI=true): a missing display, bus or device is then a failure, not a skip.
bool underCI();

// Empty when every named environment variable is set, else the names that are missing.
QString missingEnvironment(std::initializer_list<const char*> names);

}  // namespace orvel::test

// Skips the test locally, fails it under CI, when the test desktop's variables are missing.
#define ORVEL_REQUIRE_ENV(...)                                                      \
    do {                                                                            \
        const QString missing__ = ::orvel::test::missingEnvironment({__VA_ARGS__}); \
        if (!missing__.isEmpty()) {                                                 \
            const QByteArray why__ =                                                \
                ("test desktop not running (missing " + missing__ + ")").toUtf8();  \
            if (::orvel::test::underCI()) QFAIL(why__.constData());                 \
            QSKIP(why__.constData());                                               \
        }                                                                           \
    } while (false)
