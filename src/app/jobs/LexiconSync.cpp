#include "app/jobs/LexiconSync.h"

#include <QPointer>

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
};

// Decodes the answer (the account's whole dictionary: several megabytes of JSON), writes every
// received entry in one transaction, then reads the dictionary back for the model. Nothing is
// merged when the answer cannot be read, nor when there is no file or it cannot be opened.
Merged mergeOffMain(const QString& path, const QByteArray& answer) {
    Merged merged;
    const std::optional<LexiconSyncClient::Payload> received =
        LexiconSyncClient::Reply::decode(answer);
    merged.readable = received.has_value();
    if (!received || path.isEmpty()) return merged;
    const std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path);
    if (!db) return merged;
    db->transaction([&] {
        LexiconStore::writeMerge(*db, received->terms);
        AliasStore::writeMerge(*db, received->aliases);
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
    encoded.trim = payload.trimTo(DictionaryLimit::entries, LexiconSyncClient::maxBodyBytes);
    encoded.body = payload.encode();
    return encoded;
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
    refreshLine();
    quiet_.arm();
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
        // A failed run changes nothing local.
        detail_ = describe(reply.error());
        refreshLine();
        co_return;
    }
    std::function<Merged()> work = [path, answer = *reply] { return mergeOffMain(path, answer); };
    auto merging = ports_.scheduler.offMain<Merged>(std::move(work));
    Merged merged = co_await std::move(merging);
    if (!self) co_return;
    if (!merged.readable) {
        detail_ = describe(RequestFailure(CodingError{CodingError::Direction::decoding}));
        refreshLine();
        co_return;
    }
    if (merged.snapshot) callbacks_.merged(std::move(*merged.snapshot));
    detail_ = finishedDetail() + leftOutDetail(body.trim);
    refreshLine();
}

}  // namespace orvel
