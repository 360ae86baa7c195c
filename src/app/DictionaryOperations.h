#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "learn/Keyword.h"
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
// term extraction, and the word-list import. Every edit ends with the dictionary sync scheduled
// and a one-line result in the model's status; the extraction runs off the main thread, one at
// a time. Owned by the model; main thread.
class DictionaryOperations : public QObject {
    Q_OBJECT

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
    // What it publishes through the model.
    struct Callbacks {
        std::function<void(QString)> setStatus;
        std::function<void(std::optional<QString>)> setLastError;
        std::function<void(QList<TermAlias>)> setAliasList;
        std::function<void()> refreshLexicon;  // counts and list of the keywords
        std::function<void()> refreshFolderName;
        std::function<void()> scheduleLexiconSync;
        std::function<QList<Keyword>()> keywords;  // as the last refresh published them
        std::function<int()> keywordCount;
    };

    static constexpr qint64 maxWordListBytes = 4 * 1024 * 1024;
    static const QStringList& wordListExtensions();

    // The longest term the dictionary takes, in user-perceived characters: what a speech upload
    // carries of a key term. A longer one is refused where it is typed, with tooLongMessage().
    static constexpr int maxTermCharacters = SttKeytermPolicy::uploadCharacters;
    static QString tooLongMessage();
    // Whether a typed term (trimmed; an e-mail declaration's address) is within the limit.
    static bool termFits(const QString& typed);

    // What a word-list import took: the counts of its report and, among the skipped lines, those
    // whose word was too long.
    struct ImportResult {
        WordList::Counts counts;
        int tooLong = 0;
        bool operator==(const ImportResult&) const = default;
    };

    DictionaryOperations(Ports ports, Callbacks callbacks, QObject* parent = nullptr);

    // --- edits ---------------------------------------------------------------------------------
    // A term typed by the user; `kind` "email" or "word" (an e-mail declaration in the text
    // makes it "email" too). False, with the status saying why, when it is too long.
    bool addManualKeyword(const QString& term, const QString& kind);
    void setKeywordKind(const QString& kind, const QString& term);
    void setKeywordProtected(bool on, const QString& term);
    // The word sheet's save of an edited term: renamed (the old name left as a deletion for the
    // sync), then given the kind under its trimmed new name. False, nothing changed, when the new
    // name is too long.
    bool editKeyword(const QString& from, const QString& to, const QString& kind);
    void approveKeyword(const QString& term);
    // A soft delete; the status line stays.
    void ignoreKeyword(const QString& term);
    // True when the store took it; the list and the sync follow either way. A side too long is
    // refused before the store.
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
    // Reads the file off the main thread and adds its words and aliases; nothing when the file
    // is not a regular UTF-8 file within maxWordListBytes. A line with a term too long is skipped.
    QCoro::Task<std::optional<ImportResult>> importWordList(QString path, bool asIronclad);

  signals:
    void isIndexingChanged();

  private:
    void setIndexing(bool on);
    void finishEdit(const QString& status);

    Ports ports_;
    Callbacks callbacks_;
    bool indexing_ = false;
};

}  // namespace orvel
