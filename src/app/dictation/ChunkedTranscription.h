#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

#include "store/WordTiming.h"
#include "stt/CloudSpeechSession.h"

namespace orvel {

// The text and word timings of stored audio recognised in chunks.
struct ChunkedTranscript {
    QString text;
    QList<WordTiming> words;
};

inline constexpr qsizetype kChunkBytes = 1'760'000;  // 55 s of 16 kHz mono 16-bit PCM

// Cloud recognition of stored audio of any length: 55 s chunks uploaded one after the other,
// their texts joined with single spaces and their word timings on the recording's time axis.
// onProgress gets (chunk, count) before each upload. The first failing chunk's error ends the
// call unchanged. Main thread.
QCoro::Task<tl::expected<ChunkedTranscript, SttFailure>> transcribeChunked(
    CloudServices services, QByteArray pcm16, QStringList keyterms, bool verification,
    std::function<void(int chunk, int count)> onProgress = {});

}  // namespace orvel
