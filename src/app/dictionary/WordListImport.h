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
// each line stores (as typing it in would) and what the dictionary has room for, then writes it
// on a connection of its own in short transactions, journaled, and reads the dictionary back as
// the model shows it. Nothing of a cancelled or failed import stays in the file, nor of one whose
// process died (the dictionary's store rolls its journal back when it opens). Any thread; one
// import per call.
class WordListImport {
  public:
    // Shared with the main thread, which polls the progress and may cancel until the journal is
    // being closed.
    class Control {
      public:
        // Entries of the file handled, in step with the rows written; of the entries of the
        // file, 0 until it is read and planned.
        std::atomic<int> done{0};
        std::atomic<int> total{0};

        // A cancel: true when taken, so that the import leaves nothing; false once the writer
        // has begun to commit, when nothing can stop it any more.
        bool cancel();
        bool cancelled() const { return state_.load() == State::cancelled; }
        // Whether a cancel would still be taken.
        bool cancellable() const { return state_.load() == State::running; }
        // The writer's last word before its commit: false when a cancel came first.
        bool beginCommit();

      private:
        enum class State { running, cancelled, committing };
        std::atomic<State> state_{State::running};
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
        int tooLong = 0;             // of the skipped lines, those with a term over the limit
        int overLimit = 0;           // of the skipped lines, those the dictionary had no room for
        int firstOverLimitLine = 0;  // the file's line of the first of them; 0: none
        std::optional<LexiconSnapshot> snapshot;  // imported: the dictionary after it
    };

    static Result run(const Request& request, Control& control);
};

}  // namespace orvel
