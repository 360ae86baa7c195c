/*
 * Passes each captured chunk to the pulse callback, then to the archive, then to the live consumer
 * or, until one is attached, to a backlog. One mutex guards the archive, the backlog and the
 * consumer.
 */
#include "MicFanout.h"

#include <algorithm>

namespace orvel {

void MicFanout::ingestPcm(const QByteArray& chunk) {
    if (onPulse_) onPulse_(chunk);
    std::unique_lock lock(lock_);
    if (archiveEnabled_) archivePcm_ += chunk;
    if (pcmLive_) {
        // Copied under the lock and called after unlocking, so the consumer may read the archive,
        // which already holds this chunk.
        const Consumer live = pcmLive_;
        lock.unlock();
        live(chunk);
        return;
    }
    pcmChunks_.push_back(chunk);
}

void MicFanout::attachPcmLive(Consumer consumer) {
    std::lock_guard lock(lock_);
    std::vector<QByteArray> backlog;
    backlog.swap(pcmChunks_);
    pcmLive_ = consumer;
    // Still under the lock: a chunk ingested meanwhile waits until the backlog is delivered.
    for (const QByteArray& chunk : backlog) consumer(chunk);
}

QByteArray MicFanout::archiveSnapshot() const {
    std::lock_guard lock(lock_);
    return archivePcm_;
}

QByteArray MicFanout::archiveRange(qsizetype from, qsizetype to) const {
    std::lock_guard lock(lock_);
    from = std::clamp<qsizetype>(from, 0, archivePcm_.size());
    // A reversed range comes out empty: with 100 bytes held, (80, 50) becomes (80, 80).
    to = std::clamp<qsizetype>(to, from, archivePcm_.size());
    if (from == 0 && to == archivePcm_.size()) return archivePcm_;
    return archivePcm_.sliced(from, to - from);
}

QByteArray MicFanout::takeArchive() {
    std::lock_guard lock(lock_);
    return std::exchange(archivePcm_, QByteArray());
}

void MicFanout::clearArchive() {
    std::lock_guard lock(lock_);
    archivePcm_.clear();
}

void MicFanout::stopArchiving() {
    std::lock_guard lock(lock_);
    archivePcm_.clear();
    archiveEnabled_ = false;
}

}  // namespace orvel
