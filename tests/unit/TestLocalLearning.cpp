#include <QtTest>

#include "support/LocalLearning.h"

using namespace orvel;
using OptText = std::optional<QString>;

class TestLocalLearning : public QObject {
    Q_OBJECT

  private slots:
    void canonical_data() {
        QTest::addColumn<OptText>("stored");
        QTest::addColumn<OptText>("canonical");
        QTest::newRow("verified") << OptText{"verified_success"} << OptText{"verified_success"};
        QTest::newRow("user") << OptText{"user_confirmed"} << OptText{"user_confirmed"};
        QTest::newRow("unverified")
            << OptText{"unknown_after_injection"} << OptText{"unknown_after_injection"};
        QTest::newRow("legacy unknown") << OptText{"unknown"} << OptText{"unknown_after_injection"};
        QTest::newRow("likely failed") << OptText{"likely_failed"} << OptText{"likely_failed"};
        QTest::newRow("preflight")
            << OptText{"known_preflight_failure"} << OptText{"known_preflight_failure"};
        QTest::newRow("no value") << OptText{} << OptText{};
        QTest::newRow("empty") << OptText{""} << OptText{};
        QTest::newRow("case matters") << OptText{"Verified_Success"} << OptText{};
        QTest::newRow("outcome that is not stored") << OptText{"cancelled"} << OptText{};
    }
    void canonical() {
        QFETCH(OptText, stored);
        QFETCH(OptText, canonical);
        QCOMPARE(LocalLearning::canonicalInsertMethod(stored), canonical);
    }

    void merged_data() {
        QTest::addColumn<OptText>("existing");
        QTest::addColumn<OptText>("next");
        QTest::addColumn<OptText>("merged");
        QTest::newRow("first outcome")
            << OptText{} << OptText{"likely_failed"} << OptText{"likely_failed"};
        QTest::newRow("verified is never downgraded")
            << OptText{"verified_success"} << OptText{"user_confirmed"}
            << OptText{"verified_success"};
        QTest::newRow("verified over a failure")
            << OptText{"verified_success"} << OptText{"known_preflight_failure"}
            << OptText{"verified_success"};
        QTest::newRow("upgrade to verified")
            << OptText{"likely_failed"} << OptText{"verified_success"}
            << OptText{"verified_success"};
        QTest::newRow("confirmation beats unverified")
            << OptText{"unknown_after_injection"} << OptText{"user_confirmed"}
            << OptText{"user_confirmed"};
        QTest::newRow("unverified keeps a confirmation")
            << OptText{"user_confirmed"} << OptText{"unknown"} << OptText{"user_confirmed"};
        QTest::newRow("newer failure wins a tie")
            << OptText{"likely_failed"} << OptText{"known_preflight_failure"}
            << OptText{"known_preflight_failure"};
        QTest::newRow("equal rank, legacy form canonicalised")
            << OptText{"unknown_after_injection"} << OptText{"unknown"}
            << OptText{"unknown_after_injection"};
        QTest::newRow("unrecognised next keeps the stored one")
            << OptText{"unknown"} << OptText{"typed"} << OptText{"unknown_after_injection"};
        QTest::newRow("missing next keeps the stored one")
            << OptText{"likely_failed"} << OptText{} << OptText{"likely_failed"};
        QTest::newRow("unrecognised stored is replaced")
            << OptText{"typed"} << OptText{"unknown"} << OptText{"unknown_after_injection"};
        QTest::newRow("nothing recognised") << OptText{"typed"} << OptText{"pasted"} << OptText{};
    }
    void merged() {
        QFETCH(OptText, existing);
        QFETCH(OptText, next);
        QFETCH(OptText, merged);
        QCOMPARE(LocalLearning::mergedInsertMethod(existing, next), merged);
    }
};

QTEST_APPLESS_MAIN(TestLocalLearning)
#include "TestLocalLearning.moc"
