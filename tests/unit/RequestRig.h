#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

#include "ModelRig.h"
#include "app/requests/RequestOperations.h"

namespace orvel::test {

// The model rig for requests to the maker: the request microphone speaks prepared audio, the
// loopback server plays both the recogniser ("/api/stt") and the report inbox ("/api/reports").
struct RequestRig : ModelRig {
    AppModel& m() { return *model; }
    RequestOperations& ops() { return model->requestOperations(); }

    // The request microphone's next recording: `bytes` of 16 kHz mono 16-bit PCM.
    void speak(qsizetype bytes) {
        requestMic.play({16000, 1, MicrophoneFormat::Sample::int16}, pcmOf(bytes));
    }
    // Starts a recording of `bytes` and waits until all of it reached the recorder.
    bool record(qsizetype bytes) {
        speak(bytes);
        ops().startRecording();
        scheduler.runUntilIdle();  // the microphone opens off the main thread
        return requestMic.waitUntilPlayed() && ops().recordedBytes() == bytes;
    }
    // The inbox's answers, in order with the recogniser's (see ModelRig::willHear).
    void willDeliver(const QByteArray& remoteId = "r-1", bool held = false) {
        cloud.server.enqueue({.body = R"({"ok":true,"id":")" + remoteId + R"("})", .held = held});
    }
    void willRefuse(bool held = false) {
        cloud.server.enqueue(
            {.status = 500, .body = R"({"ok":false,"error":"inbox closed"})", .held = held});
    }

    QList<RecordingHttpServer::Request> arrived(const QByteArray& path) const {
        QList<RecordingHttpServer::Request> out;
        for (const auto& request : cloud.server.requests()) {
            if (request.path == path) out.append(request);
        }
        return out;
    }
    QList<RecordingHttpServer::Request> reports() const { return arrived("/api/reports"); }
    QList<RecordingHttpServer::Request> uploads() const { return arrived("/api/stt"); }
    // The texts the inbox received, in order.
    QStringList reportTexts() const {
        QStringList texts;
        for (const auto& request : reports()) {
            texts.append(QJsonDocument::fromJson(request.body)
                             .object()
                             .value(QStringLiteral("text"))
                             .toString());
        }
        return texts;
    }
    // The PCM bytes the recogniser received, over every upload (the WAV data of each).
    qsizetype uploadedPcmBytes() const {
        qsizetype total = 0;
        for (const auto& request : uploads()) {
            const qsizetype start = request.body.indexOf("RIFF");
            const qsizetype end = request.body.lastIndexOf("\r\n--");
            total += end - start - 44;
        }
        return total;
    }

    // Runs the real event loop (the loopback network) without moving virtual time, until
    // cond holds; false when it did not within the bound.
    static bool until(const std::function<bool()>& cond, int steps = 6000) {
        for (int i = 0; i < steps; ++i) {
            if (cond()) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qWait(1);
        }
        return cond();
    }
    bool untilPhase(AppModel::RequestPhase phase) {
        return until([&] { return model->requestPhase() == phase; });
    }
    QList<UserRequest> stored() const { return model->feedback().allRequests(100); }
};

}  // namespace orvel::test
