#include <QPointer>

#include <cmath>

#include "TextInjector.h"
#include "support/Log.h"

// Reading the target back after typing and judging whether the text arrived.

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Every kind of line break reads as "\n" (each is one UTF-16 unit, so offsets stay valid).
QString normalized(QString s) {
    s.replace(QChar(0x2028), QLatin1Char('\n'));
    s.replace(QChar(0x2029), QLatin1Char('\n'));
    return s;
}

}  // namespace

std::optional<QString> TextInjector::expectedValue(const std::optional<QString>& before,
                                                   const std::optional<TextRange>& selection,
                                                   const QString& typed) {
    if (!selection || !before) return std::nullopt;
    const qint64 start = selection->location;
    const qint64 end = start + selection->length;
    if (start < 0 || end < start || end > before->size()) return std::nullopt;
    return before->left(start) + typed + before->mid(end);
}

std::optional<TextInjector::Verdict> TextInjector::classify(const TextSnapshot& before,
                                                            const TextSnapshot& after,
                                                            const QString& typed,
                                                            bool requireChange) {
    const QString typedText = normalized(typed);
    const qint64 typedUnits = typedText.size();
    const int need = std::max(1, int(std::ceil(0.8 * double(typedUnits))));

    bool selectionOK = false;
    if (before.selection && after.selection) {
        const qint64 moved = after.selection->location - before.selection->location;
        logEvent("insert selection before=%lld after=%lld moved=%lld need=%d",
                 before.selection->location, after.selection->location, moved, need);
        selectionOK = moved >= need;
    }
    bool lengthOK = false;
    if (before.value && after.value) {
        const QString b = normalized(*before.value);
        const QString a = normalized(*after.value);
        logEvent("insert length before=%lld after=%lld typedUTF16=%lld need=%d",
                 static_cast<long long>(b.size()), static_cast<long long>(a.size()),
                 static_cast<long long>(typedUnits), need);
        if (requireChange && a == b) return std::nullopt;
        lengthOK =
            a == expectedValue(b, before.selection, typedText) || a.size() - b.size() >= need;
    }
    QString verify;
    if (lengthOK && selectionOK) {
        verify = QStringLiteral("both");
    } else if (lengthOK) {
        verify = QStringLiteral("len");
    } else if (selectionOK) {
        verify = QStringLiteral("sel");
    } else {
        return std::nullopt;
    }
    return Verdict{QStringLiteral("verified_success"), verify, QStringLiteral("ok"), 0};
}

QCoro::Task<TextSnapshot> TextInjector::axSnapshot() {
    const std::optional<RunningApp>& target = ports_.tracker.sessionTarget();
    if (!target || target->pid < 1) co_return TextSnapshot{};
    // The target may hang: the read is awaited, never waited for.
    QCoro::Task<TextSnapshot> reading = ports_.accessibility.focusedText(target->pid);
    co_return co_await reading;
}

QCoro::Task<TextInjector::Verdict> TextInjector::verifyAfterInjection(TextSnapshot before,
                                                                      QString typed,
                                                                      CancelToken task) {
    QPointer<TextInjector> self(this);
    TextSnapshot after;
    int atMs = 0;
    for (const std::chrono::milliseconds pause : {150ms, 150ms, 300ms}) {
        // A cancelled task cuts the wait short, but the checks still run.
        co_await ports_.scheduler.sleep(pause, task);
        if (!self) co_return Verdict{};
        atMs += int(pause.count());
        QCoro::Task<TextSnapshot> snapshotting = axSnapshot();
        after = co_await snapshotting;
        if (!self) co_return Verdict{};
        if (std::optional<Verdict> v = classify(before, after, typed, true)) {
            v->atMs = atMs;
            co_return *v;
        }
    }
    if (after.value || after.selection) {
        co_return Verdict{QStringLiteral("likely_failed"), QStringLiteral("no-change"),
                          QStringLiteral("ax-unchanged"), 600};
    }
    co_return Verdict{QStringLiteral("unknown_after_injection"), QStringLiteral("unknown"),
                      QStringLiteral("ax-unreadable"), 600};
}

}  // namespace orvel
