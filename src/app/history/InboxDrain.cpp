#include "app/history/InboxDrain.h"

#include <QFileInfo>
#include <QPointer>

#include "learn/AliasStore.h"
#include "learn/InboxDrop.h"
#include "learn/InboxFolder.h"
#include "store/SqliteDatabase.h"
#include "support/Log.h"

namespace orvel {

namespace {

struct FileRead {
    InboxFolder::Entry entry;
    InboxFolder::Read read;
    QList<InboxDrop::Row> rows;
    QList<InboxDrop::ReceiptLine> lines;  // the receipt, once every row has its verdict
    bool ready = false;                   // to be answered and moved
};

// What one drain did, for the main thread.
struct DrainResult {
    int files = 0;
    int pending = 0;
    int refused = 0;
    bool waiting = false;      // a file was still being written, or the write failed
    QStringList finishErrors;  // logged on the main thread
    QList<TermAlias> aliases;  // read back after the write, when a file was finished
};

// Reads and parses every pending file; a file that was written to after it was read waits.
QList<FileRead> readInbox(const QString& inbox, Date wallNow, bool& waiting) {
    QList<FileRead> reads;
    for (const InboxFolder::Entry& entry : InboxFolder::pendingFiles(inbox)) {
        FileRead r{entry, InboxFolder::read(entry.path, wallNow), {}, {}, false};
        switch (r.read.status) {
            case InboxFolder::Read::Status::young:
                waiting = true;
                continue;
            case InboxFolder::Read::Status::unreadable:
                continue;
            case InboxFolder::Read::Status::refused:
                r.lines << InboxDrop::ReceiptLine{{}, {}, r.read.refusal};
                break;
            case InboxFolder::Read::Status::text:
                // Written to since it was read: what was read may be a part of it.
                if (!InboxFolder::unchangedSince(entry.path, r.read)) {
                    waiting = true;
                    continue;
                }
                r.rows = InboxDrop::parse(r.read.text, QFileInfo(entry.path).completeBaseName());
                r.read.text.clear();
                if (r.rows.isEmpty())
                    r.lines << InboxDrop::ReceiptLine{{}, {}, rawValue(InboxDrop::Admit::notAlias)};
                break;
        }
        r.ready = true;
        reads << std::move(r);
    }
    return reads;
}

// Screens every row and writes the pending suggestions, in file and row order, so that a later
// file's suggestion for the same heard form wins. False when the write was rolled back.
bool admitAll(QList<FileRead>& reads, const QSet<QString>& known, AliasStore& aliases,
              DrainResult& result) {
    const auto body = [&] {
        for (FileRead& r : reads) {
            for (const InboxDrop::Row& row : r.rows) {
                InboxDrop::Admit verdict = InboxDrop::screen(row, known);
                if (verdict == InboxDrop::Admit::pending) {
                    verdict = InboxDrop::fromSuggestion(
                        aliases.suggest(row.wrong, row.right, row.origin(), row.example()));
                }
                if (verdict == InboxDrop::Admit::pending) {
                    ++result.pending;
                } else if (verdict != InboxDrop::Admit::kept) {
                    ++result.refused;
                }
                r.lines << InboxDrop::ReceiptLine{row.wrong, row.right, rawValue(verdict)};
            }
        }
        return true;
    };
    // Without a database every suggestion is answered as one the store could not take.
    if (!aliases.isOpen()) return body();
    return aliases.database()->transaction(body);
}

DrainResult drainOffMain(const QString& root, const QString& inbox, const QSet<QString>& known,
                         Date wallNow, Date now) {
    DrainResult result;
    QList<FileRead> reads = readInbox(inbox, wallNow, result.waiting);
    if (reads.isEmpty()) return result;
    AliasStore aliases(root, [now] { return now; });
    if (!admitAll(reads, known, aliases, result)) {
        // Nothing was stored: every file stays to be read again.
        result = DrainResult{};
        result.waiting = true;
        return result;
    }
    for (const FileRead& r : reads) {
        if (const auto error =
                InboxFolder::finish(r.entry.path, inbox, InboxDrop::receipt(r.lines), now)) {
            result.finishErrors << error->description();
            continue;
        }
        ++result.files;
    }
    if (result.files > 0) result.aliases = aliases.all();
    return result;
}

}  // namespace

InboxDrain::InboxDrain(const QString& appRoot, Ports ports, QObject* parent)
    : QObject(parent),
      root_(appRoot),
      inbox_(InboxFolder::inbox(appRoot)),
      ports_(std::move(ports)) {}

InboxDrain::~InboxDrain() {
    ports_.scheduler.cancel(debounceTimer_);
}

QString InboxDrain::statusText(int pending, int refused) {
    return QStringLiteral("收件箱：待批准 %1，拒绝 %2").arg(pending).arg(refused);
}

void InboxDrain::scheduleInboxDrain() {
    ports_.scheduler.cancel(debounceTimer_);
    QPointer<InboxDrain> self(this);
    debounceTimer_ = ports_.scheduler.after(debounce, [self] {
        if (!self) return;
        self->debounceTimer_ = 0;
        self->drainInbox();
    });
}

void InboxDrain::drainInbox() {
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    run();
}

QCoro::Task<void> InboxDrain::run() {
    QPointer<InboxDrain> self(this);
    bool waiting = false;
    do {
        again_ = false;
        const QSet<QString> known = ports_.knownTerms ? ports_.knownTerms() : QSet<QString>{};
        std::function<DrainResult()> work = [root = root_, known, wallNow = ports_.wallClock(),
                                             now = ports_.scheduler.now()] {
            return drainOffMain(root, InboxFolder::inbox(root), known, wallNow, now);
        };
        auto draining = ports_.scheduler.offMain<DrainResult>(std::move(work));
        DrainResult result = co_await std::move(draining);
        if (!self) co_return;

        waiting = result.waiting;
        for (const QString& error : result.finishErrors)
            logEvent("inbox finish failed %s", qPrintable(error));
        if (result.files > 0) {
            aliasList_ = std::move(result.aliases);
            logEvent("inbox files=%d pending=%d refused=%d", result.files, result.pending,
                     result.refused);
            emit drained(result.files, result.pending, result.refused);
        }
    } while (again_);
    running_ = false;
    // A file that was still being written raises no further change of the folder: look again
    // once it has had time to settle.
    if (waiting) scheduleInboxDrain();
    emit idle();
}

}  // namespace orvel
