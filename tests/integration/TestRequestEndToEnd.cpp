// Requests to the maker end to end: a real model with the request microphone speaking a
// recording, the real orvel-server on 127.0.0.1 recognising it with its local engine and
// keeping the request in its report inbox; and a request made while the server is down that
// goes at the next launch.

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "LoopbackBackend.h"
#include "ModelRig.h"
#include "ServerProcess.h"
#include "harness/GoldenSpeech.h"
#include "net/RegistrationClient.h"

using namespace orvel;
using namespace orvel::test;
using orvel::server::test::ServerProcess;
using Phase = AppModel::RequestPhase;

namespace {

// The real event loop (the network and the server) without moving the model's virtual time.
bool until(const std::function<bool()>& cond, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// The inbox's rows: id, engine, note, text, local_id.
QList<QStringList> inbox(const QString& dataDir) {
    return rowsOf(dataDir + QStringLiteral("/orvel.db"),
                  "SELECT id, engine, note, text, local_id FROM reports ORDER BY received_at");
}

}  // namespace

class TestRequestEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir data_;

    // The server recognising on this machine, on the given port (0: any free one).
    bool startServer(ServerProcess& server, int port, const QString& folder) {
        QProcessEnvironment env = orvel::server::test::cleanEnvironment();
        env.insert(QStringLiteral("ORVEL_STT_ENGINE"), QStringLiteral("local"));
        return server.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                             QStringLiteral("--data"), data_.filePath(folder)},
                            env);
    }
    static QUrl urlOf(int port) { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }

  private slots:
    // Spoken, transcribed by the server, stored, delivered to the inbox, listed as sent.
    void spokenRequestReachesTheInbox() {
        const QByteArray speech = GoldenSpeech::pcm();
        QVERIFY2(!speech.isEmpty(), "pocketsphinx-testdata is not installed");
        ServerProcess server;
        QVERIFY(startServer(server, 0, QStringLiteral("spoken")));

        ModelRig rig;
        const QUrl base = urlOf(server.port());
        // This installation registers with the server for its own credential.
        rig.cloud.keychain.remove(QLatin1String(InstallIdentity::service),
                                  QLatin1String(InstallIdentity::credAccount));
        rig.cloud.install = QCoro::waitFor(
            InstallIdentity::load(&rig.cloud.scheduler, &rig.cloud.keychain, &rig.cloud.settings));
        QVERIFY(
            QCoro::waitFor(RegistrationClient::obtainCredential(rig.cloud.install.get(), base)));
        // The server recognises on this machine, slower than the upstream under load.
        rig.hosted = rig.cloud.services(std::chrono::seconds(90));
        rig.hosted->base = base;
        AppModel& m = rig.start();
        RequestOperations& ops = m.requestOperations();

        rig.requestMic.play({16000, 1, MicrophoneFormat::Sample::int16}, speech);
        m.openRequestSheet();
        ops.startRecording();
        rig.scheduler.runUntilIdle();  // the microphone opens off the main thread
        QCOMPARE(m.requestPhase(), Phase::recording);
        QVERIFY(rig.requestMic.waitUntilPlayed());
        ops.finishRecording();
        QCOMPARE(m.requestPhase(), Phase::transcribing);
        QVERIFY(until([&] { return m.requestPhase() == Phase::idle; }));
        QCOMPARE(m.requestError(), std::nullopt);
        QCOMPARE(m.requestText(), GoldenSpeech::text());

        ops.submit();
        QVERIFY(until([&] { return m.requestPhase() != Phase::submitting; }));
        QCOMPARE(m.requestPhase(), Phase::sent);
        rig.wait(700ms);
        QVERIFY(!m.requestSheetOpen());
        QCOMPARE(m.status(), QStringLiteral("需求已送到官方"));

        QCOMPARE(m.myRequests().size(), 1);
        const UserRequest listed = m.myRequests().first();
        QVERIFY(listed.isSubmitted());
        QCOMPARE(listed.text, GoldenSpeech::text());
        const QList<QStringList> rows = inbox(server.dataDir());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first(), (QStringList{listed.remoteId.value(), QStringLiteral("request"),
                                            QStringLiteral("语音提需求"), GoldenSpeech::text(),
                                            QStringLiteral("-1")}));
    }

    // With the server down the request stays in the list as not sent, with its failure; the
    // next launch delivers it.
    void serverDownThenNextLaunch() {
        const QUrl refusing = RecordingHttpServer::refusingUrl();
        ModelRig rig;
        rig.hosted = rig.cloud.services();
        rig.hosted->base = refusing;
        AppModel& m = rig.start();
        RequestOperations& ops = m.requestOperations();
        m.openRequestSheet();
        ops.setText(QStringLiteral("请加一个暗色主题"));
        ops.submit();
        QVERIFY(until([&] { return m.requestPhase() != Phase::submitting; }));
        QCOMPARE(m.requestPhase(), Phase::idle);
        QCOMPARE(
            m.requestError(),
            QStringLiteral("没送出去，已存在本机。下次启动会自动重投，也可以在列表里点「重发」。"));
        QVERIFY(m.requestSheetOpen());
        QCOMPARE(m.myRequests().size(), 1);
        QVERIFY(!m.myRequests().first().isSubmitted());
        QVERIFY(m.myRequests().first().lastError.has_value());

        ServerProcess server;
        QVERIFY(startServer(server, refusing.port(), QStringLiteral("down")));
        rig.model.reset();
        AppModel& again = rig.start();
        QVERIFY(until([&] {
            return !again.myRequests().isEmpty() && again.myRequests().first().isSubmitted();
        }));
        const QList<QStringList> rows = inbox(server.dataDir());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0), again.myRequests().first().remoteId.value());
        QCOMPARE(rows.first().at(3), QStringLiteral("请加一个暗色主题"));
    }
};

QTEST_MAIN(TestRequestEndToEnd)
#include "TestRequestEndToEnd.moc"
