#pragma once

#include <QString>

#include <functional>

#include "support/Date.h"

namespace orvel {

class CorpusStore;
class LexiconStore;
class NameTagger;
class Scheduler;
class SettingsBackend;

// The speech terms of the dictionary, rebuilt at most once per day of Pacific time, whatever
// the user's own time zone: the pending 'speech' terms are replaced by the terms extracted
// from the history of the days before. The first run only clears them. Main thread.
class DailyLexicon {
  public:
    struct Ports {
        Scheduler& scheduler;
        SettingsBackend& settings;
        CorpusStore& corpus;
        LexiconStore& lexicon;
        const NameTagger* tagger;  // none: no names are tagged
    };

    static constexpr const char* dayKey = "speechLexiconDay";
    static constexpr int kTexts = 400;

    DailyLexicon(Ports ports, std::function<void()> refreshLexicon);

    void runIfNeeded();

    // The Pacific day of a moment, "yyyy-MM-dd".
    static QString ptDayString(Date date);
    // The first moment of that Pacific day.
    static Date ptStartOfDay(Date date);

  private:
    Ports ports_;
    std::function<void()> refreshLexicon_;
};

}  // namespace orvel
