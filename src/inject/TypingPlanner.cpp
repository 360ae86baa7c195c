#include "TypingPlanner.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace orvel {

TypingPlanner::TypingPlanner(std::vector<int> spares) {
    for (size_t i = 0; i < spares.size(); ++i) halves_[i % 2].push_back(spares[i]);
}

std::vector<TypingBatch> TypingPlanner::plan(const QString& text) {
    batches_.clear();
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
        if (i + 1 < lines.size()) {
            current().steps.push_back({TypingStep::Kind::lineBreak, 0, true});
            current().text += QLatin1Char('\n');
        }
    }
    return std::move(batches_);
}

TypingBatch& TypingPlanner::current() {
    if (batches_.empty()) startBatch();
    return batches_.back();
}

void TypingPlanner::planCharacter(const QString& character) {
    if (character.size() > maxCharacterUnits) return;
    if (character == QStringLiteral("\t")) {
        current().steps.push_back({TypingStep::Kind::tab, 0, true});
        current().text += QLatin1Char('\t');
        return;
    }
    std::vector<char32_t> codePoints;
    for (char32_t cp : character.toUcs4()) {
        if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) continue;  // no symbol to type
        codePoints.push_back(cp);
    }
    if (codePoints.empty() || (halves_[0].empty() && halves_[1].empty())) return;
    // A character stays in one batch where it can, so a pause never splits it.
    if (!fits(codePoints)) startBatch();
    bool first = true;
    for (char32_t cp : codePoints) {
        int code = keyFor(cp);
        if (code == 0) {
            startBatch();
            code = keyFor(cp);
        }
        current().steps.push_back({TypingStep::Kind::tap, code, first});
        current().text += QString::fromUcs4(&cp, 1);
        first = false;
    }
}

bool TypingPlanner::fits(const std::vector<char32_t>& codePoints) const {
    if (batches_.empty()) return false;
    const std::set<char32_t> fresh(codePoints.begin(), codePoints.end());
    size_t needed = 0;
    for (char32_t cp : fresh) needed += keyOf_.count(cp) ? 0 : 1;
    return keyOf_.size() + needed <= halves_[half_].size();
}

int TypingPlanner::keyFor(char32_t cp) {
    const auto carried = keyOf_.find(cp);
    if (carried != keyOf_.end()) return carried->second;
    const std::vector<int>& keys = halves_[half_];
    if (keyOf_.size() >= keys.size()) return 0;
    const int code = keys[keyOf_.size()];
    const auto old = symbolOn_.find(code);
    // Only with a single spare key does a key go from one symbol straight to another.
    if (old != symbolOn_.end()) current().afterQuiet = true;
    symbolOn_[code] = cp;
    keyOf_[cp] = code;
    current().change.push_back({code, cp});
    return code;
}

void TypingPlanner::startBatch() {
    batches_.emplace_back();
    keyOf_.clear();
    if (!halves_[1 - half_].empty()) half_ = 1 - half_;
    // The half the next batch takes is emptied now, so that batch's new symbols land on keys
    // that were empty before its change.
    const std::vector<int>& other = halves_[1 - half_];
    for (int code : other) {
        if (symbolOn_.erase(code)) batches_.back().change.push_back({code, 0});
    }
}

}  // namespace orvel
