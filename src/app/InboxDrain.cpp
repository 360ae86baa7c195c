/*
 * Turns files dropped in the inbox folder into alias suggestions and leaves a receipt for each
 * file it finishes. Requests to scheduleInboxDrain are merged by a timer into one drainInbox,
 * which starts run unless a pass is under way. Each pass lists the folder, reads and parses on a
 * worker, then screens rows and updates the alias store after the await. The flags running_ and
 * again_ keep passes from overlapping without losing a request that arrives during one.
 */
#include "InboxDrain.h"

#include <QFileInfo>
#include <QPointer>

#include "learn/InboxDrop.h"
#include "learn/InboxFolder.h"
#include "support/Log.h"

namespace orvel {

namespace {

struct FileRead {
    InboxFolder::Entry entry;
    InboxFolder::Read read;
    QList<InboxDrop::Row> rows;
};

// Runs on the worker, so it takes its input as arguments and touches no member of the drain. Only
// files read as text get rows; the others keep an empty list and are told apart by status.
QList<FileRead> readAll(const QList<InboxFolder::Entry>& entries, Date wallNow) {
    QList<FileRead> reads;
    for (const InboxFolder::Entry& entry : entries) {
        FileRead r{entry, InboxFolder::read(entry.path, wallNow), {}};
        if (r.read.status == InboxFolder::Read::Status::text) {
            r.rows = InboxDrop::parse(r.read.text, QFileInfo(entry.path).completeBaseName());
        }
        reads << std::move(r);
    }
    return reads;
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
    // Each request cancels the previous timer, so a burst of folder changes leads to one drain, a
    // debounce interval after the last of them.
    ports_.scheduler.cancel(debounceTimer_);
    QPointer<InboxDrain> self(this);
    debounceTimer_ = ports_.scheduler.after(debounce, [self] {
        if (!self) return;
        // The timer has fired, so its id is forgotten before the drain can arm another.
        self->debounceTimer_ = 0;
        self->drainInbox();
    });
}

void InboxDrain::drainInbox() {
    if (running_) {
        // The running pass may have listed the folder already, so it is asked to go round once
        // more.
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
        // Cleared before the folder is listed: a request arriving during the await sets it again
        // and brings another pass.
        again_ = false;
        waiting = false;
        const QString inbox = InboxFolder::inbox(root_);
        const QList<InboxFolder::Entry> entries = InboxFolder::pendingFiles(inbox);
        const Date wallNow = ports_.wallClock();
        // Captures copies rather than this, because the drain may be destroyed while the worker
        // reads.
        std::function<QList<FileRead>()> work = [entries, wallNow] {
            return readAll(entries, wallNow);
        };
        auto reading = ports_.scheduler.offMain<QList<FileRead>>(std::move(work));
        const QList<FileRead> reads = co_await std::move(reading);
        if (!self) co_return;

        // Asked for after the await, so the rows are screened against the terms as they stand now.
        const QSet<QString> known = ports_.knownTerms ? ports_.knownTerms() : QSet<QString>{};
        int files = 0;
        int pending = 0;
        int refused = 0;
        for (const FileRead& r : reads) {
            QList<InboxDrop::ReceiptLine> lines;
            // Here break goes on to the receipt and finish below, while continue moves to the next
            // file and leaves this one in the inbox.
            switch (r.read.status) {
                case InboxFolder::Read::Status::young:
                    waiting = true;
                    continue;
                case InboxFolder::Read::Status::unreadable:
                    continue;
                case InboxFolder::Read::Status::refused:
                    lines << InboxDrop::ReceiptLine{{}, {}, r.read.refusal};
                    break;
                case InboxFolder::Read::Status::text:
                    // Written to since it was read: what was read may be a part of it.
                    if (!InboxFolder::unchangedSince(r.entry.path, r.read)) {
                        waiting = true;
                        continue;
                    }
                    if (r.rows.isEmpty()) {
                        lines << InboxDrop::ReceiptLine{
                            {}, {}, rawValue(InboxDrop::Admit::notAlias)};
                    }
                    for (const InboxDrop::Row& row : r.rows) {
                        InboxDrop::Admit verdict = InboxDrop::screen(row, known);
                        // The store is asked only about rows that pass the screen, and its answer
                        // replaces the verdict. With three rows, one screened out, one stored as
                        // pending and one kept, the file adds 1 to pending, 1 to refused and three
                        // receipt lines.
                        if (verdict == InboxDrop::Admit::pending) {
                            verdict = InboxDrop::fromSuggestion(ports_.aliases.suggest(
                                row.wrong, row.right, row.origin(), row.example()));
                        }
                        if (verdict == InboxDrop::Admit::pending) {
                            ++pending;
                        } else if (verdict != InboxDrop::Admit::kept) {
                            ++refused;
                        }
                        lines << InboxDrop::ReceiptLine{row.wrong, row.right, rawValue(verdict)};
                    }
                    break;
            }
            if (const auto error = InboxFolder::finish(
                    r.entry.path, inbox, InboxDrop::receipt(lines), ports_.scheduler.now())) {
                logEvent("inbox finish failed %s", qPrintable(error->description()));
                continue;
            }
            ++files;
        }
        if (files > 0) {
            logEvent("inbox files=%d pending=%d refused=%d", files, pending, refused);
            emit drained(files, pending, refused);
        }
    } while (again_);
    // Cleared before idle is emitted, so a slot that calls drainInbox starts a new run.
    running_ = false;
    // A file that was still being written raises no further change of the folder: look again
    // once it has had time to settle.
    if (waiting) scheduleInboxDrain();
    emit idle();
}

}  // namespace orvel
