/*
 * Data-driven checks of the free functions in DictationGate, which judge a dictation after its
 * recognition has failed or its text has been polished. On the failure side, one error value is
 * turned into a class, a toast kind, a toast text and a status text, and the texts also depend on
 * whether the audio was saved. On the polish side, the raw and polished texts are compared by
 * length and by protected fragments, under rules that vary with the output mode. The functions
 * take all they need as arguments, so the rows share no state and can be added or reordered
 * freely.
 */
#include <QTest>

#include "app/dictation/DictationGate.h"

using namespace orvel;
using namespace orvel::DictationGate;

// QTest columns carry their values through Qt's meta-type system, so the enums and the failure
// type are declared to it. The macro has to stand at global scope, which is why the names are
// fully qualified.
Q_DECLARE_METATYPE(orvel::SttFailure)
Q_DECLARE_METATYPE(orvel::DictationGate::CloudFailure)
Q_DECLARE_METATYPE(orvel::DictationGate::CloudToast)
Q_DECLARE_METATYPE(orvel::DictationGate::PolishVerdict)
Q_DECLARE_METATYPE(orvel::OutputMode)

class TestDictationGate : public QObject {
    Q_OBJECT

  private slots:
    void httpStatusClasses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<CloudFailure>("expected");
        // Transient is a list, not a range: 408 belongs to it although it is a 4xx status.
        for (int s : {408, 500, 502, 503, 504}) {
            QTest::addRow("%d", s) << s << CloudFailure::transient;
        }
        // Being 5xx is not enough to be transient: 501 and 505 are expected as other, so a test
        // like status >= 500 would fail here. Status 0 and 429 are also other.
        for (int s : {0, 400, 401, 402, 403, 429, 501, 505}) {
            QTest::addRow("%d", s) << s << CloudFailure::other;
        }
    }
    void httpStatusClasses() {
        QFETCH(int, status);
        QFETCH(CloudFailure, expected);
        // This is the overload for a bare status; failureTable goes through the one that takes an
        // SttFailure, and its 503 and 401 rows must agree with the lists above.
        QCOMPARE(cloudFailure(status), expected);
    }

    // Every failure form: its class, its toast kind, and the two texts with and without audio.
    void failureTable_data() {
        QTest::addColumn<SttFailure>("error");
        QTest::addColumn<CloudFailure>("kind");
        QTest::addColumn<CloudToast>("toast");
        QTest::addColumn<QString>("toastSaved");
        QTest::addColumn<QString>("statusSaved");
        QTest::addColumn<QString>("toastNotSaved");
        // The status line joins the saved note with a middle dot, while the toast uses a
        // full-width comma, so each needs its own column.
        const QString savedSuffix = QStringLiteral(" · 语音已存进历史");
        // The class and the toast kind are independent: a timeout and a lost connection are both
        // network, yet they show different toasts.
        QTest::addRow("connectTimeout")
            << SttFailure(CloudSttError::connectTimeout()) << CloudFailure::network
            << CloudToast::timeout << "识别超时，语音已存进历史"
            << "识别超时" + savedSuffix << "识别超时";
        // The message "x" turns up in none of the expected texts: for an HTTP error the wording
        // follows from the status alone.
        QTest::addRow("http 503") << SttFailure(CloudSttError::http(503, "x"))
                                  << CloudFailure::transient << CloudToast::unavailable
                                  << "识别服务暂时不可用，语音已存进历史"
                                  << "识别服务暂时不可用" + savedSuffix << "识别服务暂时不可用";
        QTest::addRow("http 401") << SttFailure(CloudSttError::http(401, "x"))
                                  << CloudFailure::other << CloudToast::failed
                                  << "识别没成功，语音已存进历史"
                                  << "识别没成功" + savedSuffix << "识别没成功";
        QTest::addRow("url timedOut")
            << SttFailure(CloudSttError::url(UrlErrorCode::timedOut)) << CloudFailure::network
            << CloudToast::timeout << "识别超时，语音已存进历史"
            << "识别超时" + savedSuffix << "识别超时";
        // Without saved audio the offline toast gains a clause saying the request was not sent, so
        // it isn't simply the saved text with its ending cut off.
        QTest::addRow("url offline")
            << SttFailure(CloudSttError::url(UrlErrorCode::notConnectedToInternet))
            << CloudFailure::network << CloudToast::offline << "网络不通，语音已存进历史"
            << "网络不通" + savedSuffix << "网络不通，识别没发出去";
        QTest::addRow("url cannotFindHost")
            << SttFailure(CloudSttError::url(UrlErrorCode::cannotFindHost)) << CloudFailure::network
            << CloudToast::offline << "网络不通，语音已存进历史"
            << "网络不通" + savedSuffix << "网络不通，识别没发出去";
        // Not every URL error counts as network: a bad response is classed as other and gets the
        // general failure text.
        QTest::addRow("url badServerResponse")
            << SttFailure(CloudSttError::url(UrlErrorCode::badServerResponse))
            << CloudFailure::other << CloudToast::failed << "识别没成功，语音已存进历史"
            << "识别没成功" + savedSuffix << "识别没成功";
        // A missing credential has a class of its own, but the user sees the same texts as for any
        // general failure.
        QTest::addRow("missingCredential")
            << SttFailure(CloudSttError::missingCredential()) << CloudFailure::missingCredential
            << CloudToast::failed << "识别没成功，语音已存进历史"
            << "识别没成功" + savedSuffix << "识别没成功";
        QTest::addRow("shortAudio")
            << SttFailure(CloudSttError::shortAudio()) << CloudFailure::other << CloudToast::failed
            << "识别没成功，语音已存进历史"
            << "识别没成功" + savedSuffix << "识别没成功";
        // An SttFailure can also hold a cancellation or a secure-input block instead of a
        // CloudSttError, and both must still yield a class and texts.
        QTest::addRow("cancelled") << SttFailure(TaskCancelled{}) << CloudFailure::other
                                   << CloudToast::failed << "识别没成功，语音已存进历史"
                                   << "识别没成功" + savedSuffix << "识别没成功";
        QTest::addRow("secure input") << SttFailure(BlockedBySecureInput{}) << CloudFailure::other
                                      << CloudToast::failed << "识别没成功，语音已存进历史"
                                      << "识别没成功" + savedSuffix << "识别没成功";
    }
    void failureTable() {
        QFETCH(SttFailure, error);
        QFETCH(CloudFailure, kind);
        QFETCH(CloudToast, toast);
        QCOMPARE(cloudFailure(error), kind);
        QCOMPARE(cloudToast(error), toast);
        QTEST(cloudToastLine(error, true), "toastSaved");
        QTEST(cloudStatusLine(error, true), "statusSaved");
        QTEST(cloudToastLine(error, false), "toastNotSaved");
        // The status text without saved audio has no column; the rule checked is that it never
        // mentions the history when nothing was stored there.
        QVERIFY(!cloudStatusLine(error, false).contains(QStringLiteral("历史")));
    }

    void protectedFragmentsFindEachKind() {
        const QSet<QString> f = protectedFragments(QStringLiteral(
            "看 https://Example.com/a?b=1，写信给 Bob.Smith@Mail.COM，付 $1,200.50 和 30分钟，"
            "按 ⌘+K 或 `git push`"));
        QVERIFY(f.contains(QStringLiteral("https://example.com/a?b=1")));
        QVERIFY(f.contains(QStringLiteral("bob.smith@mail.com")));
        QVERIFY(f.contains(QStringLiteral("$1,200.50")));
        QVERIFY(f.contains(QStringLiteral("30分钟")));
        QVERIFY(f.contains(QStringLiteral("⌘+k")));
        QVERIFY(f.contains(QStringLiteral("`git push`")));
    }

    void verdicts_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("polished");
        QTest::addColumn<OutputMode>("mode");
        QTest::addColumn<PolishVerdict>("expected");
        // With 100 raw characters the row lengths read as percentages: clean accepts 35 to 180,
        // and organize accepts up to 240 with a single character still allowed.
        const QString r100(100, u'字');
        QTest::addRow("clean 180 ok")
            << r100 << QString(180, u'字') << OutputMode::clean << PolishVerdict::accept;
        QTest::addRow("clean 181 long")
            << r100 << QString(181, u'字') << OutputMode::clean << PolishVerdict::tooLong;
        QTest::addRow("clean 35 ok")
            << r100 << QString(35, u'字') << OutputMode::clean << PolishVerdict::accept;
        QTest::addRow("clean 34 short")
            << r100 << QString(34, u'字') << OutputMode::clean << PolishVerdict::tooShort;
        QTest::addRow("organize 240 ok")
            << r100 << QString(240, u'字') << OutputMode::organize << PolishVerdict::accept;
        QTest::addRow("organize 241 long")
            << r100 << QString(241, u'字') << OutputMode::organize << PolishVerdict::tooLong;
        QTest::addRow("organize no floor")
            << r100 << QStringLiteral("字") << OutputMode::organize << PolishVerdict::accept;
        // A raw text of 11 characters is exempt from the length limits. The graphemes row has 12
        // and is rejected, so the two rows together fix where the limits begin.
        QTest::addRow("short raw any length") << QString(11, u'字') << QString(500, u'字')
                                              << OutputMode::clean << PolishVerdict::accept;
        // Blank polish escapes the lower limit that rejects 34 characters, so accept does not
        // promise that there is text to use.
        QTest::addRow("empty polish")
            << r100 << QStringLiteral("  \n") << OutputMode::clean << PolishVerdict::accept;
        // Answer mode may drop 100元 because a reply need not repeat what was asked.
        QTest::addRow("answer ignores loss") << QStringLiteral("价格 100元") << QStringLiteral("好")
                                             << OutputMode::answer << PolishVerdict::accept;
        // Apart from case, fragments must match character for character, so two added spaces count
        // as a change.
        QTest::addRow("shortcut spaced")
            << QStringLiteral("按 Command+K 打开面板") << QStringLiteral("按 Command + K 打开面板")
            << OutputMode::clean << PolishVerdict::protectedChanged;
        // This raw text has 11 characters, so the exemption for short texts covers length only,
        // not protected fragments.
        QTest::addRow("digits to numerals")
            << QStringLiteral("一共 300元 的预算") << QStringLiteral("一共三百元的预算")
            << OutputMode::clean << PolishVerdict::protectedChanged;
        // Organize mode checks fragments too, even though it has no lower length limit.
        QTest::addRow("thousands comma dropped")
            << QStringLiteral("收入 1,200 美元") << QStringLiteral("收入 1200 美元")
            << OutputMode::organize << PolishVerdict::protectedChanged;
        QTest::addRow("case of mail only")
            << QStringLiteral("发给 Bob@Mail.com 吧") << QStringLiteral("发给 bob@mail.com。")
            << OutputMode::clean << PolishVerdict::accept;
        // Graphemes, not UTF-16 units: 12 family emoji are 12 characters.
        const QString family = QStringLiteral("👨‍👩‍👧");
        QTest::addRow("graphemes") << family.repeated(12) << family.repeated(40)
                                   << OutputMode::clean << PolishVerdict::tooLong;
    }
    void verdicts() {
        QFETCH(QString, raw);
        QFETCH(QString, polished);
        QFETCH(OutputMode, mode);
        QTEST(polishVerdict(raw, polished, mode), "expected");
    }
};

QTEST_GUILESS_MAIN(TestDictationGate)
#include "TestDictationGate.moc"
