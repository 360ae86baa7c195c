#pragma once

#include <QString>

#include <atomic>
#include <optional>

#include "learn/LexiconSnapshot.h"
#include "learn/RegularTextFile.h"
#include "learn/WordList.h"
#include "support/Date.h"

namespace orvel {

// The work of a word-list import, for a worker thread: reads and parses the file, decides what
// each line stores (as typing it in would), then writes it on a connection of its own in short
// transactions, journaled, and reads the dictionary back as the model shows it. Nothing of a
// cancelled or failed import stays in the file, nor of one whose process died (the dictionary's
// store rolls its journal back when it opens). Any thread; one import per call.
class WordListImport {
  public:
    // Shared with the main thread, which polls the progress and may cancel.
    struct Control {
        std::atomic<int> done{0};   // entries handled
        std::atomic<int> total{0};  // entries of the file
        std::atomic<bool> cancelled{false};
    };
    struct Request {
        QString file;
        QString database;  // the dictionary's database file
        bool asIronclad = false;
        Date at;  // the change time of every row written
    };
    enum class Status { imported, cancelled, refused, failed };
    // Why a file was refused beyond RegularTextFile's reasons.
    enum class Nothing { none, emptyFile, onlyComments };
    struct Result {
        Status status = Status::failed;
        RegularTextFile::Refusal refusal = RegularTextFile::Refusal::none;
        Nothing nothing = Nothing::none;
        WordList::Counts counts;
        int tooLong = 0;  // of the skipped lines, those with a term over the limit
        std::optional<LexiconSnapshot> snapshot;  // imported: the dictionary after it
    };

    static Result run(const Request& request, Control& control);
};

}  // namespace orvel
