#include "app/dictation/ChunkedTranscription.h"

#include "app/dictation/DictationTimings.h"

// Stored audio of any length recognised in the cloud: 55 s chunks, one request each, one
// after the other, so no request carries more than 55 s.

namespace orvel {

QCoro::Task<tl::expected<ChunkedTranscript, SttFailure>> transcribeChunked(
    CloudServices services, QByteArray pcm16, QStringList keyterms, bool verification,
    std::function<void(int chunk, int count)> onProgress) {
    const qsizetype size = pcm16.size();
    const int count = std::max<int>(1, int((size + kChunkBytes - 1) / kChunkBytes));
    QStringList texts;
    QList<WordTiming> words;
    for (int k = 1; k <= count; ++k) {
        const QByteArray chunk = pcm16.mid((k - 1) * kChunkBytes, kChunkBytes);
        if (onProgress) onProgress(k, count);
        auto uploading =
            CloudSpeechSession::transcribeDetailed(services, chunk, keyterms, verification);
        auto result = co_await std::move(uploading);
        if (!result) co_return tl::unexpected(result.error());
        const QString text = result->text.trimmed();
        if (!text.isEmpty()) texts.append(text);
        words += WordTiming::shift(result->words, (k - 1) * DictationTimings::kChunkSeconds);
    }
    co_return ChunkedTranscript{texts.join(u' '), std::move(words)};
}

}  // namespace orvel
