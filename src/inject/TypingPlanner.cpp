#include "TypingPlanner.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace orvel {

TypingPlanner::TypingPlanner(std::vector<int> spares)
    : spares_(std::move(spares)), batchLimit_((spares_.size() + 1) / 2) {}

std::vector<TypingStep> TypingPlanner::plan(const QString& text) {
    std::vector<TypingStep> steps;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
            planCharacter(line.mid(start, end - start), steps);
            start = end;
        }
        if (i + 1 < lines.size()) steps.push_back({TypingStep::Kind::lineBreak});
    }
    return steps;
}

void TypingPlanner::planCharacter(const QString& character, std::vector<TypingStep>& steps) {
    if (character.size() > maxCharacterUnits) return;
    if (character == QStringLiteral("\t")) {
        TypingStep tab{TypingStep::Kind::tab};
        tab.startsCharacter = true;
        steps.push_back(tab);
        return;
    }
    bool first = true;
    for (char32_t cp : character.toUcs4()) {
        if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) continue;  // no symbol to type
        const int code = keyFor(cp, steps);
        if (code == 0) return;
        TypingStep tap{TypingStep::Kind::tap};
        tap.code = code;
        tap.startsCharacter = first;
        first = false;
        steps.push_back(tap);
    }
}

int TypingPlanner::keyFor(char32_t cp, std::vector<TypingStep>& steps) {
    if (spares_.empty()) return 0;
    const auto carried = keyOf_.find(cp);
    int code = 0;
    if (carried != keyOf_.end()) {
        code = carried->second;
        if (!tappedInBatch_.count(code) && tappedInBatch_.size() >= batchLimit_) {
            startBatch(steps);
        }
    } else {
        code = takeFreeKey();
        if (code == 0 || tappedInBatch_.size() >= batchLimit_) {
            startBatch(steps);
            code = takeFreeKey();
        }
        if (code == 0) {
            // Fewer than two spare keys: change a key just tapped, after a longer wait.
            frozen_.clear();
            steps[size_t(openRemap_)].afterQuiet = true;
            code = takeFreeKey();
            if (code == 0) return 0;
        }
        if (openRemap_ < 0) {
            openRemap_ = int(steps.size());
            steps.push_back({TypingStep::Kind::remap});
        }
        const auto old = symbolOn_.find(code);
        if (old != symbolOn_.end()) keyOf_.erase(old->second);
        symbolOn_[code] = cp;
        keyOf_[cp] = code;
        assignedInBatch_.insert(code);
        steps[size_t(openRemap_)].assignments.push_back({code, cp});
    }
    tappedInBatch_.insert(code);
    lastUse_[code] = ++clock_;
    return code;
}

int TypingPlanner::takeFreeKey() {
    int best = 0;
    long bestUse = 0;
    for (int code : spares_) {
        if (frozen_.count(code) || tappedInBatch_.count(code) || assignedInBatch_.count(code)) {
            continue;
        }
        const auto used = lastUse_.find(code);
        const long use = used == lastUse_.end() ? 0 : used->second;  // empty keys first
        if (best == 0 || use < bestUse) {
            best = code;
            bestUse = use;
        }
    }
    return best;
}

void TypingPlanner::startBatch(std::vector<TypingStep>& steps) {
    frozen_ = tappedInBatch_;
    tappedInBatch_.clear();
    assignedInBatch_.clear();
    openRemap_ = int(steps.size());
    steps.push_back({TypingStep::Kind::remap});
}

}  // namespace orvel
