#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/dictation/QuietRun.h"
#include "app/dictionary/WordListImport.h"
#include "learn/Keyword.h"
#include "learn/LexiconSnapshot.h"
#include "learn/TermAlias.h"
#include "learn/WordList.h"
#include "platform/FilePicker.h"
#include "platform/Scheduler.h"
#include "stt/SttKeytermPolicy.h"

namespace orvel {

class AliasStore;
class AppShell;
class CorpusStore;
class LexiconStore;
class NameTagger;
class SettingsBackend;

// The edits of the personal dictionary made on the user's behalf, the documents folder and its
// term extraction, and the word-list import; it publishes the keywords, their counts and the
// documents folder's name. Every edit ends with the dictionary sync scheduled and a one-line
// result in the model's status; the extraction runs off the main thread, one at a time. Owned
// by the model; main thread.
class DictionaryOperations : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Keyword> keywords READ keywords NOTIFY keywordsChanged)
    Q_PROPERTY(int keywordCount READ keywordCount NOTIFY keywordCountChanged)
    Q_PROPERTY(int chineseKeywordCount READ chineseKeywordCount NOTIFY chineseKeywordCountChanged)
    Q_PROPERTY(int englishKeywordCount READ englishKeywordCount NOTIFY englishKeywordCountChanged)
    Q_PROPERTY(
        QString documentsFolderName READ documentsFolderName NOTIFY documentsFolderNameChanged)

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        SettingsBackend& settings;
        LexiconStore& lexicon;
        AliasStore& aliases;
        CorpusStore& corpus;
        const NameTagger* tagger = nullptr;  // none: names are not looked for
        FilePicker* picker = nullptr;        // none: nothing can be chosen
        QString root;                        // the application folder, which holds the inbox
        AppShell* shell = nullptr;           // none: the chooser opens without bringing us forward
    };
    // What it tells the model: the status line, the error line, the alias list read again,
    // and that the dictionary changed.
    struct Callbacks {
        std::function<void(QString)> setStatus;
        std::function<void(std::optional<QString>)> setLastError;
        std::function<void(QList<TermAlias>)> setAliasList;
        std::function<void()> scheduleLexiconSync;
    };

    static constexpr qint64 maxWordListBytes = 4 * 1024 * 1024;
    static const QStringList& wordListExtensions();
    // The limit as the screen states it beside the import button, e.g. "最大 4 MB".
    static QString wordListLimitText();

    // The longest term the dictionary takes, in user-perceived characters: what a speech upload
    // carries of a key term. A longer one is refused where it is typed, with tooLongMessage().
    static constexpr int maxTermCharacters = SttKeytermPolicy::uploadCharacters;
    static QString tooLongMessage();
    // Whether a typed term (trimmed; an e-mail declaration's address) is within the limit.
    static bool termFits(const QString& typed);
    // What the start says when it undid an import the app was closed in the middle of.
    static QString rolledBackText() {
        return QStringLiteral("上次导入没有做完就退出了，导入的词已全部撤回，词典没有改动");
    }

    // What a word-list import took: the counts of its report and, among the skipped lines, those
    // whose word was too long and those the dictionary had no room for.
    struct ImportResult {
        WordList::Counts counts;
        int tooLong = 0;
        int overLimit = 0;
        bool operator==(const ImportResult&) const = default;
    };

    // Lines of the file written so far, of all its lines that hold an entry, and whether a
    // cancel would still be taken (not once every line is written and being kept, nor after a
    // cancel); updated at most about ten times a second while an import runs.
    struct ImportProgress {
        int done = 0;
        int total = 0;
        bool cancellable = true;
        bool operator==(const ImportProgress&) const = default;
    };
    struct ImportOutcome {
        enum class Kind { imported, cancelled, refused };
        Kind kind = Kind::refused;
        ImportResult result;  // what an import took (kind imported)
        QString message;      // the line the screen shows: the report, the cancel, or why refused
    };

    DictionaryOperations(Ports ports, Callbacks callbacks, QObject* parent = nullptr);
    ~DictionaryOperations() override;

    // --- what it publishes ---------------------------------------------------------------------
    // The first LexiconStore::listLimit keywords, and the counts of all of them, as last read.
    const QList<Keyword>& keywords() const { return keywords_; }
    int keywordCount() const { return keywordCount_; }
    int chineseKeywordCount() const { return chineseKeywordCount_; }
    int englishKeywordCount() const { return englishKeywordCount_; }
    // The documents folder's own name, or "未选择".
    const QString& documentsFolderName() const { return documentsFolderName_; }
    // Every e-mail entry, approved or not.
    int emailKeywordCount() const { return emailKeywordCount_; }
    // Reads the dictionary off the main thread and publishes it when read, however large it is;
    // calls while a read is under way give one more read after it.
    void refreshLexicon();
    // Publishes a dictionary read elsewhere (off the main thread): each list once, without
    // comparing it with the last, its aliases included.
    void applyLexicon(LexiconSnapshot snapshot);
    // Reads the alias list off the main thread and hands it to setAliasList when read; calls
    // while a read is under way give one more read after it, and a read overtaken by a list
    // published meanwhile is read again rather than published.
    void refreshAliases();
    // Hands on an alias list read elsewhere, as it was read.
    void publishAliases(QList<TermAlias> list);
    // Reads the documents folder's name from the settings and publishes it.
    void refreshFolderName();

    // --- edits ---------------------------------------------------------------------------------
    // The edits that add a term or an alias to what the dictionary counts are refused, with
    // DictionaryLimit::refusal() in the status, when it holds DictionaryLimit::entries already.

    // A term typed by the user; `kind` "email" or "word" (an e-mail declaration in the text
    // makes it "email" too). False, with the status saying why, when it is too long or the
    // dictionary is full.
    bool addManualKeyword(const QString& term, const QString& kind);
    void setKeywordKind(const QString& kind, const QString& term);
    void setKeywordProtected(bool on, const QString& term);
    // The word sheet's save of an edited term: renamed (the old name left as a deletion for the
    // sync), then given the kind under its trimmed new name. False, nothing changed, when the new
    // name is too long or the dictionary is full.
    bool editKeyword(const QString& from, const QString& to, const QString& kind);
    void approveKeyword(const QString& term);
    // A soft delete; the status line stays.
    void ignoreKeyword(const QString& term);
    // True when the store took it; the list and the sync follow either way. A side too long, or
    // a new alias in a full dictionary, is refused before the store.
    bool addManualAlias(const QString& wrong, const QString& right);
    void approveAlias(const TermAlias& alias);
    // A soft delete; the status line stays.
    void deleteAlias(const QString& wrong);

    // The inbox folder's path; its folders are made when missing.
    QString inboxFolder() const;

    // The confirmed terms: approved or protected, sorted, each once.
    QStringList protectedAndApprovedTerms() const;
    // The same, lower-cased: what the inbox and the correction treat as the user's own words.
    QSet<QString> knownTermSet() const;

    // --- the documents folder --------------------------------------------------------------------
    bool isIndexing() const { return indexing_; }
    // The folder chooser, over the application brought forward (it may be called from a window
    // in the background); a chosen folder is kept and extracted at once.
    void pickDocumentsFolder();
    // Keeps the folder and extracts from it (what the chooser's answer does).
    void useDocumentsFolder(const QString& path);
    // Extracts terms from the folder and the recent dictations into the waiting 'docs' terms.
    // While one runs another is refused: the status says the extraction is still running.
    QCoro::Task<void> reindex();
    // Forgets the folder and its waiting terms; approved terms stay.
    void clearDocumentsFolder();

    // --- the word-list import --------------------------------------------------------------------
    // The file chooser for a word list; `done` gets the path, or nothing when cancelled.
    void pickWordList(FilePicker::Done done);
    // Reads, parses and writes off the main thread, in short journaled transactions on a
    // connection of its own: the dictionary gets all the file's lines it takes or nothing of
    // them. The model's lists are refreshed once at the end and the status gets the report once.
    // Refused, with the reason, when the file is not a regular UTF-8 text file within
    // maxWordListBytes or holds no entry, and while another import runs. A line with a term too
    // long is skipped, and so is a line that would take the dictionary past
    // DictionaryLimit::entries; the report says why.
    QCoro::Task<ImportOutcome> importWordList(QString path, bool asIronclad);
    bool isImporting() const { return importing_ != nullptr; }
    ImportProgress importProgress() const { return progress_; }
    // Stops the running import, which then leaves nothing of itself in the dictionary; not
    // taken once it has written every line and is keeping them (importProgress().cancellable
    // tells).
    void cancelImport();
    // How many imports have ended, refused ones included, and the line of the last: a screen
    // built while one ran shows how it ended.
    int importsEnded() const { return importsEnded_; }
    const QString& lastImportMessage() const { return lastImportMessage_; }

  signals:
    void keywordsChanged();
    void keywordCountChanged();
    void chineseKeywordCountChanged();
    void englishKeywordCountChanged();
    void documentsFolderNameChanged();
    // A dictionary read elsewhere was published, as it was read (its aliases included).
    void lexiconApplied(const LexiconSnapshot& snapshot);
    // The documents folder was chosen or forgotten.
    void documentsFolderChanged();
    void isIndexingChanged();
    void importChanged();  // started, progressed, ended

  private:
    void lexiconRead(std::optional<LexiconSnapshot> snapshot, quint64 appliedBefore);
    void aliasesRead(std::optional<QList<TermAlias>> list, quint64 publishedBefore);
    void publishKeywords(const LexiconSnapshot& snapshot);
    void setIndexing(bool on);
    void finishEdit(const QString& status);
    // Runs an edit that stores a term or an alias of that key in one write transaction with
    // the check of the room it takes, so that no other writer (an import's slice) commits
    // between the two. False, nothing written and the status saying why, when it does not fit.
    // `freed`, when given, is a live term the write deletes (a rename's old name): its room is
    // the new one's.
    bool writeTermWithinLimit(const QString& term, const std::function<void()>& write,
                              const QString& freed = {});
    bool writeAliasWithinLimit(const QString& wrong, const std::function<void()>& write);
    enum class Key { term, alias };
    bool writeWithinLimit(Key kind, const QString& key, const std::function<void()>& write,
                          const QString& freed = {});
    void pollImport();
    ImportOutcome endImport(ImportOutcome outcome);

    template <typename T>
    void publish(T& field, T value, void (DictionaryOperations::*changed)()) {
        if (field == value) return;
        field = std::move(value);
        emit(this->*changed)();
    }

    Ports ports_;
    Callbacks callbacks_;
    QList<Keyword> keywords_;
    int keywordCount_ = 0;
    int chineseKeywordCount_ = 0;
    int englishKeywordCount_ = 0;
    int emailKeywordCount_ = 0;
    bool readingLexicon_ = false;
    bool readLexiconAgain_ = false;
    bool toldRolledBack_ = false;  // the start's undone import, said once
    quint64 lexiconsApplied_ = 0;  // a read that sees this change was overtaken
    bool readingAliases_ = false;
    bool readAliasesAgain_ = false;
    quint64 aliasListsPublished_ = 0;  // the same for the alias list
    QString documentsFolderName_ = QStringLiteral("未选择");
    bool indexing_ = false;
    std::shared_ptr<WordListImport::Control> importing_;  // shared with the running import
    Scheduler::TimerId importPoll_ = 0;
    ImportProgress progress_;
    int importsEnded_ = 0;
    QString lastImportMessage_;
    // A dictionary read, imported or merged goes through lists, copies and the screen's rows
    // that are all freed within moments; once the screens have taken it, their pages go back.
    static constexpr Duration kSettle{2000};
    QuietRun settled_;
};

}  // namespace orvel
