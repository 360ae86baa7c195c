#include "TypingPlanner.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>
#include <utility>

namespace orvel {
namespace {

// A control character has no symbol to type; tabs and line breaks have keys of their own.
bool hasSymbol(char32_t cp) {
    return cp >= 0x20 && (cp < 0x7f || cp >= 0xa0);
}

}  // namespace

TypingPlanner::TypingPlanner(std::vector<int> spares, std::map<char32_t, LayoutKey> layout,
                             bool oneChange)
    : layout_(std::move(layout)), spares_(std::move(spares)), oneChange_(oneChange) {}

std::vector<TypingBatch> TypingPlanner::plan(const QString& text) {
    batches_.clear();
    std::set<char32_t> onSpares;
    for (char32_t cp : text.toUcs4()) {
        if (hasSymbol(cp) && !layout_.count(cp)) onSpares.insert(cp);
    }
    groups_.clear();
    if (oneChange_ && !spares_.empty() && onSpares.size() <= spares_.size()) {
        groups_.push_back(spares_);
    } else {
        // Three groups where there are keys enough: two keep the next change waiting for the
        // target to read the batch just typed.
        groups_.resize(std::min<size_t>(3, spares_.size()));
        for (size_t i = 0; i < spares_.size(); ++i) {
            groups_[i % groups_.size()].push_back(spares_[i]);
        }
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
            planCharacter(line.mid(start, end - start));
            start = end;
        }
        if (i + 1 < lines.size())
            push({TypingStep::Kind::lineBreak, 0, true}, QStringLiteral("\n"));
    }
    shortenLastRun();
    return std::move(batches_);
}

bool TypingPlanner::needsSpareKeys(const QString& text,
                                   const std::map<char32_t, LayoutKey>& layout) {
    const auto codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(),
                       [&layout](char32_t cp) { return hasSymbol(cp) && !layout.count(cp); });
}

void TypingPlanner::shortenLastRun() {
    if (batches_.empty()) return;
    std::vector<TypingStep>& steps = batches_.back().steps;
    // The latest character start with at most lastRunTaps taps from it to the end, within the
    // last run.
    size_t split = 0;
    int taps = 0;
    for (size_t k = steps.size(); k-- > 1;) {
        if (steps[k].kind != TypingStep::Kind::lineBreak) ++taps;
        if (taps > lastRunTaps || steps[k].afterShown) break;
        if (steps[k].startsCharacter) split = k;
    }
    if (taps > lastRunTaps && split > 0) steps[split].afterShown = true;
}

TypingBatch& TypingPlanner::current() {
    if (batches_.empty()) startBatch();
    return batches_.back();
}

void TypingPlanner::planCharacter(const QString& character) {
    if (character.size() > maxCharacterUnits) return;
    if (character == QStringLiteral("\t")) {
        push({TypingStep::Kind::tab, 0, true}, character);
        return;
    }
    std::vector<char32_t> codePoints;
    for (char32_t cp : character.toUcs4()) {
        if (hasSymbol(cp)) codePoints.push_back(cp);
    }
    if (codePoints.empty()) return;
    const bool allOnLayout = std::all_of(codePoints.begin(), codePoints.end(),
                                         [this](char32_t cp) { return layout_.count(cp) > 0; });
    if (!allOnLayout && groups_.empty()) return;
    // A character stays in one batch where it can, so a pause never splits it.
    if (!allOnLayout && !fits(codePoints)) startBatch();
    bool first = true;
    for (char32_t cp : codePoints) {
        const auto own = layout_.find(cp);
        if (own != layout_.end()) {
            TypingStep step{TypingStep::Kind::tap, own->second.code, first};
            step.layout = true;
            step.shift = own->second.shift;
            push(step, QString::fromUcs4(&cp, 1));
            first = false;
            continue;
        }
        int code = keyFor(cp);
        if (code == 0) {
            startBatch();
            code = keyFor(cp);
        }
        push({TypingStep::Kind::tap, code, first}, QString::fromUcs4(&cp, 1));
        lastTapIn_[code] = batches_.size() - 1;
        first = false;
    }
}

void TypingPlanner::push(TypingStep step, const QString& text) {
    TypingBatch& batch = current();
    // A new run starts after a line break, or at a character once the run is long.
    if (!batch.steps.empty() && step.startsCharacter && (breakEnded_ || runTaps_ >= maxRunTaps)) {
        step.afterShown = true;
        runTaps_ = 0;
    }
    breakEnded_ = step.kind == TypingStep::Kind::lineBreak;
    if (!breakEnded_) ++runTaps_;
    batch.steps.push_back(step);
    batch.text += text;
}

bool TypingPlanner::fits(const std::vector<char32_t>& codePoints) const {
    if (batches_.empty()) return false;
    const std::set<char32_t> fresh(codePoints.begin(), codePoints.end());
    size_t needed = 0;
    for (char32_t cp : fresh) {
        needed += layout_.count(cp) || keyOf_.count(cp) || heldBefore(cp) != 0 ? 0 : 1;
    }
    return keyOf_.size() + needed <= groups_[group_].size();
}

int TypingPlanner::keyFor(char32_t cp) {
    const auto carried = keyOf_.find(cp);
    if (carried != keyOf_.end()) return carried->second;
    const std::vector<int>& keys = groups_[group_];
    // A full group takes the symbols still on the keys of the batch before: the change
    // after this batch must then wait until the target has read this one.
    if (keyOf_.size() >= keys.size()) return heldBefore(cp);
    const int code = keys[keyOf_.size()];
    const auto old = symbolOn_.find(code);
    // Only with a single spare key does a key go from one symbol straight to another.
    if (old != symbolOn_.end()) current().afterQuiet = true;
    touch(code);
    symbolOn_[code] = cp;
    keyOf_[cp] = code;
    current().change.push_back({code, cp});
    return code;
}

void TypingPlanner::startBatch() {
    batches_.emplace_back();
    keyOf_.clear();
    runTaps_ = 0;
    breakEnded_ = false;
    if (groups_.empty()) return;
    if (batches_.size() > 1) group_ = (group_ + 1) % groups_.size();
    if (groups_.size() == 1) return;
    // The group the next batch takes is emptied now, so that batch's new symbols land on keys
    // that were empty before its change.
    for (int code : groups_[(group_ + 1) % groups_.size()]) {
        if (symbolOn_.erase(code)) {
            touch(code);
            batches_.back().change.push_back({code, 0});
        }
    }
}

// The key of the batch before that carries cp through this batch, or 0. Only with three groups
// does a change leave the keys of the batch before it alone.
int TypingPlanner::heldBefore(char32_t cp) const {
    if (groups_.size() < 3 || batches_.size() < 2) return 0;
    for (int code : groups_[(group_ + groups_.size() - 1) % groups_.size()]) {
        const auto on = symbolOn_.find(code);
        if (on != symbolOn_.end() && on->second == cp) return code;
    }
    return 0;
}

// The current batch's change touches code: the taps on it must have been read first.
void TypingPlanner::touch(int code) {
    const auto last = lastTapIn_.find(code);
    if (last == lastTapIn_.end()) return;
    current().readBefore = std::max(current().readBefore, last->second + 1);
}

}  // namespace orvel
