// Saving a correction on a real model over its real stores, signed in to an account on the
// real orvel-server on 127.0.0.1, whose speech and chat go to a fake upstream that records what
// the server sends it: what the correction teaches reaches the next dictation's polish request
// and, through the dictionary sync it schedules, the account's dictionary on the server.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "AccountRig.h"
#include "FakeUpstream.h"
#include "LoopbackBackend.h"
#include "ModelRig.h"
#include "learn/CorrectionAnalyzer.h"
#include "net/AccountClient.h"
#include "net/RegistrationClient.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"

using namespace orvel;
using namespace orvel::test;
using orvel::server::test::FakeUpstream;

namespace {

const char* const kChatPath = "/v1/chat/completions";
// The dictionary line once a run has reached the account.
const QString kLexiconDone =
    QStringLiteral("已跟这个邮箱对齐。另一台电脑也要登录并打开，才会合并。");

// One installation's model and the account it signs in to.
struct Installation {
    ModelRig rig;
    std::unique_ptr<AccountIdentity> account;
    AppModel& model() { return *rig.model; }
};

// The upstream's answer to a polish request: the text as it came, no alias applied.
std::string polishAnswer(const QString& text) {
    const QJsonObject result{{"text", text},
                             {"applied_aliases", QJsonArray{}},
                             {"removed_fillers", 0},
                             {"reordered", false},
                             {"answered", false}};
    return FakeUpstream::chatAnswer(
        QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString());
}

std::string speechAnswer(const QString& text) {
    return QJsonDocument(QJsonObject{{"text", text}}).toJson(QJsonDocument::Compact).toStdString();
}

// The candidates of every chat request the server sent upstream from `from` on, as the server
// wrote them into the model's input.
QList<QJsonArray> polishCandidatesSent(const FakeUpstream& upstream, std::size_t from) {
    QList<QJsonArray> sent;
    const auto calls = upstream.calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].path != kChatPath) continue;
        const QJsonObject body =
            QJsonDocument::fromJson(QByteArray::fromStdString(calls[i].body)).object();
        const QString input = body["messages"].toArray().at(1)["content"].toString();
        sent.append(QJsonDocument::fromJson(input.toUtf8()).object()["candidates"].toArray());
    }
    return sent;
}

bool hasKeyword(const AppModel& model, const QString& term, const QString& source) {
    for (const Keyword& k : model.keywords())
        if (k.term == term && k.source == source && k.approved) return true;
    return false;
}

}  // namespace

class TestCorrectionLoopback : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeUpstream> upstream_;
    LoopbackBackend backend_;

    // Registered with the server, signed in with a mailed code, the model started and its
    // start-up dictionary sync ended.
    bool signInAndStart(Installation& one, const QString& email) {
        ModelRig& rig = one.rig;
        const QUrl base = backend_.base();
        (void)rig.cloud.keychain.remove(QLatin1String(InstallIdentity::service),
                                        QLatin1String(InstallIdentity::credAccount));
        rig.cloud.install = QCoro::waitFor(
            InstallIdentity::load(&rig.cloud.scheduler, &rig.cloud.keychain, &rig.cloud.settings));
        if (!QCoro::waitFor(RegistrationClient::obtainCredential(rig.cloud.install.get(), base)))
            return false;
        one.account = QCoro::waitFor(AccountIdentity::load(&rig.cloud.scheduler,
                                                           &rig.cloud.keychain, &rig.cloud.settings,
                                                           rig.cloud.install.get(), base));
        QCoro::waitFor(AccountClient::requestCode(one.account.get(), email));
        const auto code =
            orvel::server::test::codeFromOutbox(backend_.outbox(), email.toStdString());
        if (!code) return false;
        QCoro::waitFor(AccountClient::redeem(one.account.get(), QString::fromStdString(*code)));
        if (!one.account->isSignedIn()) return false;

        rig.account = one.account.get();
        rig.hosted = rig.cloud.services(std::chrono::seconds(60));
        rig.hosted->base = base;
        rig.start();
        return rig.settle(
            [&] {
                return !one.model().historySyncing() &&
                       one.model().lexiconSyncLine() == kLexiconDone;
            },
            6000);
    }

    // One dictation in `mode` in which upstream hears `heard`; a polish returns its text as it
    // came. False when `typed` was not typed.
    bool dictate(Installation& one, OutputMode mode, const QString& heard, const QString& typed) {
        ModelRig& rig = one.rig;
        one.model().setOutputMode(mode);
        upstream_->queue("/v1/stt", {200, speechAnswer(heard)});
        if (mode != OutputMode::raw) upstream_->queue(kChatPath, {200, polishAnswer(typed)});
        rig.synth.setTyped(QString());
        rig.mic.play({16000, 1, MicrophoneFormat::Sample::int16}, pcmOf(32000));
        rig.dictate();
        if (!rig.settle(
                [&] {
                    return !rig.synth.typed().isEmpty() &&
                           one.model().status().startsWith(rig.inserted());
                },
                6000)) {
            qWarning() << "the dictation ended with" << one.model().status();
            return false;
        }
        return rig.synth.typed() == typed;
    }

    QList<QStringList> accountAliases() const {
        return rowsOf(backend_.db(),
                      "SELECT wrong, right_text, approved, deleted FROM lexicon_aliases "
                      "ORDER BY wrong");
    }
    QStringList accountTerms() const {
        QStringList terms;
        for (const QStringList& row :
             rowsOf(backend_.db(), "SELECT term, source FROM lexicon_terms WHERE deleted = 0"))
            terms << row.join(u' ');
        return terms;
    }

  private slots:
    void initTestCase() {
        upstream_ = std::make_unique<FakeUpstream>();
        auto env = orvel::server::test::cleanEnvironment();
        env.insert(QStringLiteral("XAI_API_KEY"), QStringLiteral("test-upstream-key-Qm7"));
        env.insert(QStringLiteral("ORVEL_UPSTREAM_URL"), QString::fromStdString(upstream_->url()));
        QVERIFY(backend_.start(QStringLiteral("server"), env));
    }

    // A changed text stores its review and learns its terms and alias; the dictionary sync it
    // schedules carries both to the account, and the next dictation's polish request offers
    // the alias to the model.
    void aSavedCorrectionTeachesTheNextDictation() {
        Installation one;
        QVERIFY(signInAndStart(one, QStringLiteral("learns@example.test")));
        AppModel& m = one.model();

        // Before: the dictation polished later is sent without a candidate.
        const QString later = QStringLiteral("下午把报告发给 kristen");
        std::size_t from = upstream_->calls().size();
        QVERIFY(dictate(one, OutputMode::organize, later, later));
        QCOMPARE(polishCandidatesSent(*upstream_, from), QList<QJsonArray>{QJsonArray{}});

        // A dictation as heard, whose correction may teach an alias.
        const QString heard = QStringLiteral("请把文件发给 kristen");
        QVERIFY(dictate(one, OutputMode::raw, heard, heard));
        m.beginCorrectionForLatest();
        QVERIFY(m.correctionDraft());
        const CorrectionDraft draft = *m.correctionDraft();
        QCOMPARE(draft.originalText, heard);
        QCOMPARE(draft.item.outputMode, std::optional(QStringLiteral("raw")));
        // What the sheet offers for the edit, all of it chosen.
        const QString corrected = QStringLiteral("请把文件发给 Kirsten");
        const CorrectionAnalysis analysis = CorrectionAnalyzer::analyze(heard, corrected);
        QCOMPARE(
            analysis.aliasPairs,
            (QList<CorrectionAliasPair>{{QStringLiteral("kristen"), QStringLiteral("Kirsten")}}));
        QVERIFY(analysis.suggestedTerms.contains(QStringLiteral("Kirsten")));

        QSignalSpy lexiconLines(&m, &AppModel::lexiconSyncLineChanged);
        m.corrections().save(draft, QStringLiteral("  ") + corrected + QStringLiteral("\n"),
                             analysis.suggestedTerms, analysis.aliasPairs);
        QCOMPARE(m.lastError(), std::nullopt);
        QCOMPARE(m.status(), QStringLiteral("已纠正，并学习 1 对替换关系"));
        QVERIFY(!m.correctionDraft());

        // The review, and the row's new text.
        const DictationReview review = m.reviews().value(draft.id());
        QCOMPARE(review.originalText, heard);
        QCOMPARE(review.correctedText, corrected);
        QVERIFY(review.correctedTerms.contains(QStringLiteral("Kirsten")));
        QCOMPARE(one.rig.rows().value(0).text, corrected);
        // The alias and the term, in the stores and on the model.
        const QList<TermAlias> aliases = m.aliases().all();
        QCOMPARE(aliases.size(), 1);
        QCOMPARE(aliases[0].wrong, QStringLiteral("kristen"));
        QCOMPARE(aliases[0].right, QStringLiteral("Kirsten"));
        QVERIFY(aliases[0].approved);
        one.rig.scheduler
            .runUntilIdle();  // the aliases and the dictionary are read off the main thread
        QCOMPARE(m.aliasList(), aliases);
        QVERIFY(hasKeyword(m, QStringLiteral("Kirsten"), QStringLiteral("correction")));

        // One dictionary sync, after its quiet time: the account holds what was learned.
        one.rig.wait(LexiconSync::kQuiet);
        QVERIFY(one.rig.settle(
            [&] { return lexiconLines.count() >= 2 && m.lexiconSyncLine() == kLexiconDone; },
            6000));
        QCOMPARE(accountAliases(), (QList<QStringList>{{"kristen", "Kirsten", "1", "0"}}));
        QVERIFY2(accountTerms().contains(QStringLiteral("Kirsten correction")),
                 qPrintable(accountTerms().join(u',')));

        // The same dictation again: heard the old way, the polish is offered the user's form.
        from = upstream_->calls().size();
        QVERIFY(
            dictate(one, OutputMode::organize, later, QStringLiteral("下午把报告发给 Kirsten")));
        const QJsonArray expected{QJsonObject{{"heard", "kristen"}, {"canonical", "Kirsten"}}};
        QCOMPARE(polishCandidatesSent(*upstream_, from), QList<QJsonArray>{expected});
    }

    // Text equal to the row's after trimming only learns the chosen terms: no review, no
    // alias, no dictionary sync.
    void anUnchangedTextLearnsTermsOnly() {
        Installation one;
        QVERIFY(signInAndStart(one, QStringLiteral("unchanged@example.test")));
        AppModel& m = one.model();
        const QString heard = QStringLiteral("Nordwind 的报告 recieve 了");
        QVERIFY(dictate(one, OutputMode::raw, heard, heard));

        m.beginCorrectionForLatest();
        QVERIFY(m.correctionDraft());
        const CorrectionDraft draft = *m.correctionDraft();
        QSignalSpy lexiconLines(&m, &AppModel::lexiconSyncLineChanged);
        const auto termsBefore = accountTerms();
        m.corrections().save(draft, heard + QStringLiteral("\n"), {QStringLiteral("Nordwind")},
                             {{QStringLiteral("recieve"), QStringLiteral("receive")}});
        QCOMPARE(m.status(), QStringLiteral("已学习 1 个词"));
        QVERIFY(!m.correctionDraft());

        one.rig.scheduler.runUntilIdle();  // the dictionary is read again off the main thread
        QVERIFY(hasKeyword(m, QStringLiteral("Nordwind"), QStringLiteral("correction")));
        QVERIFY(!m.reviews().contains(draft.id()));
        QCOMPARE(one.rig.rows().value(0).text, heard);
        QVERIFY(m.aliases().all().isEmpty());
        QVERIFY(m.aliasList().isEmpty());

        // Well past the quiet time, no run started and the account did not hear of the term.
        one.rig.wait(LexiconSync::kQuiet * 4);
        QVERIFY(!one.rig.settle([&] { return lexiconLines.count() > 0; }, 400));
        QCOMPARE(accountTerms(), termsBefore);
    }
};

QTEST_MAIN(TestCorrectionLoopback)
#include "TestCorrectionLoopback.moc"
