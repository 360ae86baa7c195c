/*
 * Pins down how speech recognition errors compare and what text they show. The equality test runs
 * once per row of its data table, reading the columns by name, so the names and types in both
 * functions must agree. The description test compares fixed texts, and for a URL error or a
 * missing credential it compares with the shared function that supplies the text.
 */
#include <QTest>

#include "store/InstallIdentity.h"
#include "stt/CloudSttError.h"

using namespace orvel;

// QTest keeps column values in QVariant, so the type must be registered before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(orvel::CloudSttError)

class TestCloudSttError : public QObject {
    Q_OBJECT

  private slots:
    void cloudErrorEquality_data() {
        QTest::addColumn<CloudSttError>("a");
        QTest::addColumn<CloudSttError>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("http same")
            << CloudSttError::http(500, "坏了") << CloudSttError::http(500, "坏了") << true;
        QTest::newRow("http status")
            << CloudSttError::http(500, "坏了") << CloudSttError::http(502, "坏了") << false;
        QTest::newRow("http message")
            << CloudSttError::http(500, "坏了") << CloudSttError::http(500, "别的") << false;
        QTest::newRow("url same") << CloudSttError::url(UrlErrorCode::timedOut)
                                  << CloudSttError::url(UrlErrorCode::timedOut) << true;
        QTest::newRow("url code") << CloudSttError::url(UrlErrorCode::timedOut)
                                  << CloudSttError::url(UrlErrorCode::cannotFindHost) << false;
        QTest::newRow("payload-free")
            << CloudSttError::shortAudio() << CloudSttError::shortAudio() << true;
        QTest::newRow("different cases") << CloudSttError::connectTimeout()
                                         << CloudSttError::url(UrlErrorCode::timedOut) << false;
        // A status of 0 must not make an HTTP error pass for one without a status, so the kind has
        // to take part in the comparison.
        QTest::newRow("status 0 vs unreadable")
            << CloudSttError::http(0, "") << CloudSttError::unreadable() << false;
    }

    void cloudErrorEquality() {
        QFETCH(CloudSttError, a);
        QFETCH(CloudSttError, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Both orders are compared, so a lopsided operator fails too.
        QCOMPARE(b == a, equal);
    }

    void cloudErrorDescriptions() {
        QCOMPARE(CloudSttError::connectTimeout().errorDescription(),
                 QStringLiteral("识别服务连不上"));
        QCOMPARE(CloudSttError::shortAudio().errorDescription(),
                 QStringLiteral("录音太短，再说长一点"));
        QCOMPARE(CloudSttError::unreadable().errorDescription(),
                 QStringLiteral("Grok 返回了无法解析的结果"));
        QCOMPARE(CloudSttError::http(429, "请求太多").errorDescription(),
                 QStringLiteral("请求太多"));
        // A timed-out request reads as the system's text for that code, not as our own line.
        const QString timedOut = CloudSttError::url(UrlErrorCode::timedOut).errorDescription();
        QCOMPARE(timedOut, urlErrorDescription(UrlErrorCode::timedOut));
        QVERIFY(timedOut != QStringLiteral("识别服务连不上"));
        QCOMPARE(CloudSttError::missingCredential().errorDescription(), missingCredentialMessage());
        // Without this, the comparison above would also pass with two empty texts.
        QVERIFY(!missingCredentialMessage().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCloudSttError)
#include "TestCloudSttError.moc"
