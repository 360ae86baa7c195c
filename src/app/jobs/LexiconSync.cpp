#include "app/jobs/LexiconSync.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/ImportJournal.h"
#include "learn/LexiconStore.h"
#include "store/SqliteDatabase.h"
#include "sync/LexiconSyncClient.h"

namespace orvel {
namespace {

QString progressDetail() {
    return QStringLiteral("正在把词库跟账号对齐…");
}

QString finishedDetail() {
    return QStringLiteral("已跟这个邮箱对齐。另一台电脑也要登录并打开，才会合并。");
}

// What a push left out stays on this computer; the line says how much and why.
QString leftOutDetail(const LexiconSyncClient::Payload::Trim& trim) {
    if (trim.leftOut == 0) return {};
    return QStringLiteral("另有 %1 个词和别名只在这台电脑：").arg(trim.leftOut) +
           (trim.byBytes ? QStringLiteral("一次最多交给账号 %1 MB")
                               .arg(LexiconSyncClient::maxBodyBytes / (1024 * 1024))
                         : DictionaryLimit::sentence()) +
           QStringLiteral("。");
}

// What became of the account's answer.
struct Merged {
    bool readable = false;                    // false: nothing merged
    std::optional<LexiconSnapshot> snapshot;  // the dictionary after the merge, when read
    int leftOut = 0;                          // live entries of the account that did not fit
};

// The deletions a push carried: once the account has answered, it holds them, and this
// computer need keep them no longer.
struct Sent {
    QList<LexiconTermRecord> terms;
    QList<LexiconAliasRecord> aliases;
};

// Each slice of the merge holds the write lock this long at most, then rests for longer than
// the busy handler's early waits, so that a writer on another connection (a dictation's row, an
// edit on the main thread) finds the file free within one slice.
constexpr qint64 kSliceMs = 8;
constexpr int kClockStep = 64;
constexpr auto kRest = std::chrono::milliseconds(30);

// Decodes the answer (the account's whole dictionary: several megabytes of JSON), writes the
// received entries in short transactions, each within the limit (what no longer fits is left
// out and counted), drops the deletions the account now holds, then reads the dictionary back
// for the model. Nothing is merged when the answer cannot be read, nor when there is no file or
// it cannot be opened.
Merged mergeOffMain(const QString& path, const QByteArray& answer, const Sent& sent) {
    Merged merged;
    const std::optional<LexiconSyncClient::Payload> received =
        LexiconSyncClient::Reply::decode(answer);
    merged.readable = received.has_value();
    if (!received || path.isEmpty()) return merged;
    const std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path);
    if (!db) return merged;
    const QList<LexiconTermRecord>& terms = received->terms;
    const QList<LexiconAliasRecord>& aliases = received->aliases;
    DictionaryLimit::Room room(*db);
    qsizetype nextTerm = 0;
    qsizetype nextAlias = 0;
    const auto more = [&] { return nextTerm < terms.size() || nextAlias < aliases.size(); };
    while (more()) {
        QElapsedTimer slice;
        slice.start();
        int leftOut = 0;
        const qsizetype termFrom = nextTerm;
        const qsizetype aliasFrom = nextAlias;
        const bool committed = db->transaction([&] {
            nextTerm = termFrom;
            nextAlias = aliasFrom;
            leftOut = 0;
            room.begin();
            int written = 0;
            do {
                const DictionaryLimit::Merge step =
                    nextTerm < terms.size()
                        ? LexiconStore::writeMergeRecord(*db, terms[nextTerm++], &room)
                        : AliasStore::writeMergeRecord(*db, aliases[nextAlias++], &room);
                leftOut += step == DictionaryLimit::Merge::noRoom ? 1 : 0;
                ++written;
            } while (more() && (written % kClockStep != 0 || slice.elapsed() < kSliceMs));
            return true;
        });
        // Each entry merges on its own: what a failed slice did not write waits for the next run.
        if (!committed) break;
        merged.leftOut += leftOut;
        if (more()) std::this_thread::sleep_for(kRest);
    }
    // The account holds the deletions it was sent and those it answered: once applied here,
    // neither need be kept.
    db->transaction([&] {
        DictionaryLimit::dropDelivered(*db, sent.terms, sent.aliases);
        DictionaryLimit::dropDelivered(*db, terms, aliases);
        DictionaryLimit::pruneDeletions(*db);
        return true;
    });
    merged.snapshot = LexiconSnapshot::read(*db);
    return merged;
}

// The request's body and what was left out of it, or that a word-list import is half written:
// what it wrote so far must not reach the account, which would bring it back after a cancel.
struct Encoded {
    bool importing = false;
    std::optional<QByteArray> body;
    LexiconSyncClient::Payload::Trim trim;
    Sent deletions;
};

// This device's syncable terms and aliases, read in one read transaction and encoded as the
// request's body; an empty dictionary when the file cannot be opened. A dictionary larger than
// one push takes (one kept from before the limit) still sends what fits, so that a later run
// does not fail the same way.
Encoded encodeOffMain(const QString& path) {
    LexiconSyncClient::Payload payload;
    Encoded encoded;
    const std::unique_ptr<SqliteDatabase> db =
        path.isEmpty() ? nullptr : SqliteDatabase::open(path);
    if (db) {
        db->reading([&] {
            encoded.importing = ImportJournal::isOpen(*db);
            if (encoded.importing) return;
            payload.terms = LexiconStore::readSyncExport(*db);
            payload.aliases = AliasStore::readSyncExport(*db);
        });
    }
    if (encoded.importing) return encoded;
    encoded.trim = payload.trimTo(DictionaryLimit::entries, LexiconSyncClient::maxBodyBytes,
                                  DictionaryLimit::keptDeletions);
    for (const LexiconTermRecord& term : payload.terms)
        if (term.deleted) encoded.deletions.terms.append(term);
    for (const LexiconAliasRecord& alias : payload.aliases)
        if (alias.deleted) encoded.deletions.aliases.append(alias);
    encoded.body = payload.encode();
    return encoded;
}

// The account's live entries the merge left out for want of room.
QString notMergedDetail(int leftOut) {
    if (leftOut == 0) return {};
    return QStringLiteral("账号另有 %1 个词和别名没放进这台电脑：").arg(leftOut) +
           DictionaryLimit::sentence() + QStringLiteral("。");
}

}  // namespace

LexiconSync::LexiconSync(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent),
      ports_(ports),
      callbacks_(std::move(callbacks)),
      account_(ports.account),
      quiet_(ports.scheduler, kQuiet,
             [this] {
                 QCoro::Task<void> running = run();
                 Q_UNUSED(running);
             }),
      detail_(progressDetail()) {}

void LexiconSync::setLine(QString line) {
    const bool changed = line != line_;
    line_ = std::move(line);
    if (changed) emit lineChanged();
    emit lineShown(line_);
}

void LexiconSync::refreshLine() {
    if (account_.signedIn() && !detail_.isEmpty()) {
        setLine(detail_);
    } else {
        setLine(account_.standardLine());
    }
}

void LexiconSync::schedule() {
    // While the account has asked to be left alone, the run waits for its time, and says so.
    const double left = notBefore_ - ports_.scheduler.now();
    if (left > 0) {
        detail_ = describe(BusyRefusal{std::chrono::seconds(qint64(std::ceil(left)))});
        quiet_.arm(std::max(kQuiet, Duration(qint64(std::ceil(left * 1000)))));
    } else {
        quiet_.arm();
    }
    refreshLine();
}

QCoro::Task<void> LexiconSync::run() {
    QPointer<LexiconSync> self(this);
    if (!account_.signedIn()) {
        refreshLine();
        co_return;
    }
    detail_ = progressDetail();
    refreshLine();

    // Both stores live in the one file: either one's path serves, and without either there is
    // nothing to send or merge into.
    const SqliteDatabase* local =
        ports_.lexicon.isOpen() ? ports_.lexicon.database() : ports_.aliases.database();
    const QString path = local ? local->path() : QString();
    std::function<Encoded()> encoding = [path] { return encodeOffMain(path); };
    auto encoded = ports_.scheduler.offMain<Encoded>(std::move(encoding));
    Encoded body = co_await std::move(encoded);
    if (!self) co_return;
    if (body.importing) {
        // Once the import has ended, kept or undone.
        quiet_.arm();
        co_return;
    }
    auto sending = LexiconSyncClient::pushLexiconEncoded(account_.identity(), std::move(body.body));
    const auto reply = co_await std::move(sending);
    if (!self) co_return;
    if (!reply) {
        // A failed run changes nothing local. A busy account is asked again once its wait is
        // over, and the line says when.
        detail_ = describe(reply.error());
        if (const auto* busy = std::get_if<BusyRefusal>(&reply.error())) {
            notBefore_ = ports_.scheduler.now() + double(busy->wait.count());
            quiet_.arm(busy->wait);
        }
        refreshLine();
        co_return;
    }
    std::function<Merged()> work = [path, answer = *reply, sent = std::move(body.deletions)] {
        return mergeOffMain(path, answer, sent);
    };
    auto merging = ports_.scheduler.offMain<Merged>(std::move(work));
    Merged merged = co_await std::move(merging);
    if (!self) co_return;
    if (!merged.readable) {
        detail_ = describe(RequestFailure(CodingError{CodingError::Direction::decoding}));
        refreshLine();
        co_return;
    }
    if (merged.snapshot) callbacks_.merged(std::move(*merged.snapshot));
    detail_ = finishedDetail() + leftOutDetail(body.trim) + notMergedDetail(merged.leftOut);
    refreshLine();
}

}  // namespace orvel
