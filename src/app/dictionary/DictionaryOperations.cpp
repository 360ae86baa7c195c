/*
 * Edits the dictionary through the lexicon and alias stores and keeps the published keywords,
 * counts and aliases in step with the database. Edits write on the main thread, those that may add
 * an entry inside a transaction that first checks for room, and then start a read on another
 * thread whose result is posted back. Counters of published lists tell a returning read whether
 * something else was published meanwhile; if so, it is dropped and repeated. Folder extraction and
 * word-list import also work off the main thread, and resume as coroutines that check that this
 * object still exists before touching it.
 */
#include "app/dictionary/DictionaryOperations.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <utility>

#include "app/dictionary/WordListImport.h"
#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/DocumentIndexer.h"
#include "learn/InboxFolder.h"
#include "learn/LexiconStore.h"
#include "learn/RegularTextFile.h"
#include "learn/ScriptPatterns.h"
#include "platform/AppShell.h"
#include "platform/NameTagger.h"
#include "platform/SettingsBackend.h"
#include "store/CorpusStore.h"
#include "store/SettingsStore.h"
#include "store/SqliteDatabase.h"
#include "support/EmailWhitelist.h"
#include "support/FreedMemory.h"
#include "support/Graphemes.h"

namespace orvel {

namespace {

// Stands in when the model was made without a tagger: no word is a name.
class NoNames : public NameTagger {
  public:
    QList<Token> tag(const QString&) const override { return {}; }
    QList<QStringView> names(const QString&) const override { return {}; }
};

// Static, so its address stays valid for an extraction that is still running on a worker when the
// model goes.
const NoNames kNoNames;

bool hasHan(const QString& text) {
    return text.contains(ScriptPatterns::han());
}

bool withinLimit(const QString& term) {
    // Counted in graphemes, so a character made of several code points counts once, and blanks
    // around the term do not count.
    return Graphemes::count(term.trimmed()) <= DictionaryOperations::maxTermCharacters;
}

// The term a typed text stores: an e-mail declaration's address, else the text.
QString storedTerm(const QString& typed) {
    // The length check and the store both go through this, so what is measured is what is written,
    // not the declaration around an address.
    const EmailWhitelist::Declaration parsed = EmailWhitelist::declared(typed);
    return parsed.kind == QLatin1String("email") ? parsed.term : typed;
}

// How often the model shows an import's progress.
constexpr Duration kImportPoll{100};

// Where an import's room ran out: its new words were taken up to the line before.
QString takenThroughText(int firstOverLimitLine) {
    // A value of 1 or less leaves no earlier line to name, so nothing is added. 41 gives "the
    // first 40 lines".
    if (firstOverLimitLine <= 1) return {};
    return QStringLiteral("（收下的是文件前 %1 行里的词，之后的新词放不下）")
        .arg(firstOverLimitLine - 1);
}

QString refusalMessage(RegularTextFile::Refusal refusal) {
    switch (refusal) {
        case RegularTextFile::Refusal::notRegular:
            return QStringLiteral("没有导入：选的不是普通文件");
        case RegularTextFile::Refusal::unreadable:
            return QStringLiteral("没有导入：文件读不出来，看看是不是没有权限");
        case RegularTextFile::Refusal::tooLarge:
            return QStringLiteral("没有导入：文件太大，词表") +
                   DictionaryOperations::wordListLimitText();
        case RegularTextFile::Refusal::notUtf8:
            return QStringLiteral("没有导入：文件不是 UTF-8 编码，另存成 UTF-8 再导入");
        case RegularTextFile::Refusal::binary:
            return QStringLiteral("没有导入：这不是文本文件");
        // Both fall through to the closing sentence about an empty file. Leaving out a default
        // case lets the compiler warn when a new refusal has no sentence here.
        case RegularTextFile::Refusal::tooSmall:
        case RegularTextFile::Refusal::none:
            break;
    }
    return QStringLiteral("没有导入：文件是空的");
}

}  // namespace

QString DictionaryOperations::wordListLimitText() {
    // 4 * 1024 * 1024 bytes read as 4 MB. The division is a whole one, so a limit of 4.5 MB would
    // also be shown as 4.
    return QStringLiteral("最大 %1 MB").arg(maxWordListBytes / (1024 * 1024));
}

const QStringList& DictionaryOperations::wordListExtensions() {
    // Built on the first call and kept, which is what makes returning a reference valid.
    static const QStringList list{QStringLiteral("txt"), QStringLiteral("tsv"),
                                  QStringLiteral("csv"), QStringLiteral("md")};
    return list;
}

QString DictionaryOperations::tooLongMessage() {
    return QStringLiteral("词太长了，最多 %1 个字。").arg(maxTermCharacters);
}

bool DictionaryOperations::termFits(const QString& typed) {
    return withinLimit(storedTerm(typed));
}

DictionaryOperations::DictionaryOperations(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent),
      ports_(ports),
      callbacks_(std::move(callbacks)),
      settled_(ports.scheduler, kSettle, [&scheduler = ports.scheduler] {
          // Captures the scheduler and not this object, so work already handed to the worker
          // touches nothing that the destructor takes away.
          scheduler.runOffMain([] { returnFreedMemory(); });
      }) {}

DictionaryOperations::~DictionaryOperations() {
    // The worker rolls back what it wrote; nothing waits for it here.
    if (importing_) importing_->cancel();
    // The poll's callback holds a bare `this`, so the timer must not outlive the object.
    if (importPoll_ != 0) ports_.scheduler.cancel(importPoll_);
}

void DictionaryOperations::refreshLexicon() {
    // Asked before the early returns below, so the message comes out even when a read is already
    // under way.
    if (ports_.lexicon.rolledBackImport() && !toldRolledBack_) {
        // The words seem simply gone otherwise: the last import never finished.
        toldRolledBack_ = true;
        callbacks_.setStatus(rolledBackText());
    }
    if (readingLexicon_) {
        // A flag, not a count: three edits during one read cost one more read, not three.
        readLexiconAgain_ = true;
        return;
    }
    if (!ports_.lexicon.isOpen()) return;
    readingLexicon_ = true;
    // Plain callbacks rather than a coroutine: a read still out when the model goes is dropped
    // with the scheduler's queue.
    QPointer<DictionaryOperations> self(this);
    // The worker gets the scheduler and the path as captures, because ports_ goes with this object
    // and must not be reached from another thread.
    Scheduler& scheduler = ports_.scheduler;
    scheduler.runOffMain([self, &scheduler, path = ports_.lexicon.database()->path(),
                          appliedBefore = lexiconsApplied_] {
        // Held by a shared pointer so that copying the posted callback does not copy the snapshot
        // with it.
        auto read = std::make_shared<std::optional<LexiconSnapshot>>(LexiconSnapshot::load(path));
        scheduler.post([self, read, appliedBefore] {
            // The pointer is tested on the main thread, where this object lives and is destroyed,
            // so it cannot go between the test and the call.
            if (self) self->lexiconRead(std::move(*read), appliedBefore);
        });
    });
}

void DictionaryOperations::lexiconRead(std::optional<LexiconSnapshot> snapshot,
                                       quint64 appliedBefore) {
    // Cleared before the possible refreshLexicon() below, which would otherwise take this read for
    // a running one, set the flag and start nothing.
    readingLexicon_ = false;
    // A dictionary published meanwhile may be older or newer than this one, and an edit since
    // the read began is not in it: read once more rather than guess.
    const bool overtaken = lexiconsApplied_ != appliedBefore;
    // Taken and reset in one step, so the repeated read starts with a clear flag and does not
    // repeat itself for the same request.
    const bool again = std::exchange(readLexiconAgain_, false);
    // The aliases are the model's to read: an alias added since the read began is not in it.
    if (snapshot && !overtaken && !again) publishKeywords(*snapshot);
    // Example: the read began at count 4 and an import published meanwhile, making it 5; the
    // snapshot is dropped and a new read starts from 5. A read that failed without being overtaken
    // is not repeated, and the keywords shown before stay.
    if (overtaken || again) refreshLexicon();
}

void DictionaryOperations::applyLexicon(LexiconSnapshot snapshot) {
    // Both publishing calls raise their counters, so a keyword or alias read still out is found
    // overtaken when it returns. The signal comes last and carries the whole snapshot, so the
    // aliases are passed on without being moved out of it.
    publishKeywords(snapshot);
    publishAliases(snapshot.aliases);
    emit lexiconApplied(snapshot);
}

void DictionaryOperations::refreshAliases() {
    if (readingAliases_) {
        readAliasesAgain_ = true;
        return;
    }
    // A closed store publishes an empty alias list, while refreshLexicon() in the same case leaves
    // the last keywords standing.
    if (!ports_.aliases.isOpen()) {
        publishAliases({});
        return;
    }
    readingAliases_ = true;
    // As refreshLexicon: a read still out when the model goes is dropped.
    QPointer<DictionaryOperations> self(this);
    Scheduler& scheduler = ports_.scheduler;
    scheduler.runOffMain([self, &scheduler, path = ports_.aliases.database()->path(),
                          publishedBefore = aliasListsPublished_] {
        auto read = std::make_shared<std::optional<QList<TermAlias>>>();
        // A database that does not open leaves the optional empty, which aliasesRead() treats as a
        // failed read: the list handed on before stays. An alias table without rows, by contrast,
        // is a list and is published.
        if (const std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path))
            *read = AliasStore::readAll(*db);
        scheduler.post([self, read, publishedBefore] {
            if (self) self->aliasesRead(std::move(*read), publishedBefore);
        });
    });
}

void DictionaryOperations::aliasesRead(std::optional<QList<TermAlias>> list,
                                       quint64 publishedBefore) {
    readingAliases_ = false;
    // A list published meanwhile may be newer than this one, and an edit since the read began
    // is not in it: read once more.
    const bool overtaken = aliasListsPublished_ != publishedBefore;
    const bool again = std::exchange(readAliasesAgain_, false);
    if (list && !overtaken && !again) publishAliases(std::move(*list));
    if (overtaken || again) refreshAliases();
}

void DictionaryOperations::publishAliases(QList<TermAlias> list) {
    // Raised before the callback runs, so a read that the callback starts already carries the new
    // number and is not taken for an overtaken one.
    ++aliasListsPublished_;
    callbacks_.setAliasList(std::move(list));
}

void DictionaryOperations::publishKeywords(const LexiconSnapshot& snapshot) {
    ++lexiconsApplied_;
    // A slot on one of the count signals still finds the previous keywords_. keywordsChanged comes
    // after every field is set, the e-mail count included, which has no signal of its own.
    publish(keywordCount_, snapshot.keywordCount, &DictionaryOperations::keywordCountChanged);
    publish(chineseKeywordCount_, snapshot.chineseCount,
            &DictionaryOperations::chineseKeywordCountChanged);
    publish(englishKeywordCount_, snapshot.englishCount,
            &DictionaryOperations::englishKeywordCountChanged);
    emailKeywordCount_ = snapshot.emailCount;
    // Shared, not copied; a comparison would walk the whole list.
    keywords_ = snapshot.keywords;
    emit keywordsChanged();
    settled_.arm();
}

void DictionaryOperations::refreshFolderName() {
    const std::optional<QString> folder = SettingsStore(ports_.settings).documentsFolder();
    // An unset folder and an empty one both show the placeholder; "/data/Notes" shows "Notes".
    publish(documentsFolderName_,
            folder && !folder->isEmpty() ? QFileInfo(*folder).fileName() : QStringLiteral("未选择"),
            &DictionaryOperations::documentsFolderNameChanged);
}

bool DictionaryOperations::writeTermWithinLimit(const QString& term,
                                                const std::function<void()>& write,
                                                const QString& freed) {
    return writeWithinLimit(Key::term, term, write, freed);
}

bool DictionaryOperations::writeAliasWithinLimit(const QString& wrong,
                                                 const std::function<void()>& write) {
    return writeWithinLimit(Key::alias, wrong, write);
}

bool DictionaryOperations::writeWithinLimit(Key kind, const QString& key,
                                            const std::function<void()>& write,
                                            const QString& freed) {
    const bool alias = kind == Key::alias;
    // Each kind runs its transaction on its own store's connection, and the room is counted on
    // that same connection, so the check and the write belong to one transaction.
    SqliteDatabase* db = alias ? ports_.aliases.database() : ports_.lexicon.database();
    if (!db) {
        write();  // without a connection the store writes nothing
        // True here means that no limit stood in the way, so the caller goes on to its refresh and
        // status line as after a write.
        return true;
    }
    bool full = false;
    const std::function<bool()> body = [&] {
        DictionaryLimit::Room room(*db);
        room.begin();
        // The old name is given back before the new one is taken: in a dictionary full at N
        // entries this leaves N - 1, and the new name fits. A name that stays the same gives
        // nothing back.
        if (!freed.isEmpty() && freed != key) room.giveTerm(freed);
        full = !(alias ? room.takeAlias(key) : room.takeTerm(key));
        // The write has not run yet, so a refusal leaves nothing of the edit to undo.
        if (full) return false;
        write();
        return true;
    };
    alias ? ports_.aliases.transaction(body) : ports_.lexicon.transaction(body);
    // Told after the transaction has ended, so the callback does not run while the database is
    // held for writing.
    if (full) callbacks_.setStatus(DictionaryLimit::refusal());
    return !full;
}

void DictionaryOperations::finishEdit(const QString& status) {
    refreshLexicon();
    callbacks_.scheduleLexiconSync();
    // A null string means "leave the status line as it is", which ignoreKeyword() relies on. An
    // empty string that is not null would still be set.
    if (!status.isNull()) callbacks_.setStatus(status);
}

bool DictionaryOperations::addManualKeyword(const QString& term, const QString& kind) {
    if (!termFits(term)) {
        callbacks_.setStatus(tooLongMessage());
        return false;
    }
    const EmailWhitelist::Declaration parsed = EmailWhitelist::declared(term);
    const bool email = kind == QLatin1String("email") || parsed.kind == QLatin1String("email");
    const QString stored = storedTerm(term);
    const QString storedKind = email ? QStringLiteral("email") : QStringLiteral("word");
    // When this refuses, the reason is already in the status, so returning before finishEdit()
    // keeps it there and starts neither a read nor a sync.
    if (!writeTermWithinLimit(stored.trimmed(),
                              [&] { ports_.lexicon.addManual(stored, storedKind); }))
        return false;
    QString status;
    if (email) {
        status = QStringLiteral("已加入邮箱白名单：") + stored.trimmed();
    } else {
        // The script decides the wording alone; the stored kind is "word" either way.
        status = QStringLiteral("已加入") +
                 (hasHan(stored) ? QStringLiteral("中文词典") : QStringLiteral("英文词典"));
    }
    finishEdit(status);
    return true;
}

void DictionaryOperations::setKeywordKind(const QString& kind, const QString& term) {
    // An address is approved too: it may join what counts.
    const auto write = [&] { ports_.lexicon.setKind(kind, term); };
    // Taking the e-mail mark away is not checked for room, so it goes through in a full dictionary
    // too.
    if (kind != QLatin1String("email")) {
        write();
    } else if (!writeTermWithinLimit(term, write)) {
        return;
    }
    finishEdit(kind == QLatin1String("email") ? QStringLiteral("已标成邮箱：") + term
                                              : QStringLiteral("已移出邮箱：") + term);
}

void DictionaryOperations::setKeywordProtected(bool on, const QString& term) {
    // Protection approves: the term may join what counts.
    const auto write = [&] { ports_.lexicon.setProtected(on, term); };
    // As with the e-mail mark: switching protection off skips the room check, switching it on may
    // be refused.
    if (!on) {
        write();
    } else if (!writeTermWithinLimit(term, write)) {
        return;
    }
    finishEdit(on ? QStringLiteral("已设为铁律词：") + term
                  : QStringLiteral("已取消铁律：") + term);
}

bool DictionaryOperations::editKeyword(const QString& from, const QString& to,
                                       const QString& kind) {
    // Measured as typed, not through termFits(): rename() receives the text itself, so an e-mail
    // declaration is not reduced to its address here.
    if (!withinLimit(to)) {
        callbacks_.setStatus(tooLongMessage());
        return false;
    }
    // A rename deletes the old name: it costs one entry, the new one.
    if (!writeTermWithinLimit(
            to.trimmed(), [&] { ports_.lexicon.rename(from, to); }, from))
        return false;
    finishEdit(QStringLiteral("已修改词典"));
    // Comes after the rename because the kind is set under the new name. Its status line replaces
    // the one just set, and its refresh finds the first read still out and asks for one more, so
    // the published list has both changes.
    setKeywordKind(kind, to.trimmed());
    return true;
}

void DictionaryOperations::approveKeyword(const QString& term) {
    // Approval can bring a waiting term into what the limit counts, so it passes the same check as
    // a new term.
    if (!writeTermWithinLimit(term, [&] { ports_.lexicon.approve(term); })) return;
    finishEdit(QStringLiteral("已批准 ") + term);
}

void DictionaryOperations::ignoreKeyword(const QString& term) {
    ports_.lexicon.deleteTerm(term);
    finishEdit(QString());
}

bool DictionaryOperations::addManualAlias(const QString& wrong, const QString& right) {
    const bool fits = termFits(wrong) && termFits(right);
    bool ok = false;
    // The order of the tests picks the message. A pair that acceptsManual() turns down skips the
    // write, leaves `ok` false and gets the last message below, even in a full dictionary. An
    // acceptable pair that finds no room returns at once, so the refusal in the status is not
    // overwritten.
    if (fits && AliasStore::acceptsManual(wrong, right) &&
        !writeAliasWithinLimit(wrong.trimmed(),
                               [&] { ok = ports_.aliases.addManual(wrong, right); }))
        return false;
    refreshAliases();
    callbacks_.scheduleLexiconSync();
    if (!fits) {
        callbacks_.setStatus(tooLongMessage());
    } else {
        callbacks_.setStatus(ok ? QStringLiteral("已加别名：") + wrong + QStringLiteral(" → ") +
                                      right
                                : QStringLiteral("别名没加成，检查是不是空的或两边一样"));
    }
    return ok;
}

void DictionaryOperations::approveAlias(const TermAlias& alias) {
    if (!writeAliasWithinLimit(alias.wrong, [&] { ports_.aliases.approve(alias.wrong); })) return;
    refreshAliases();
    callbacks_.scheduleLexiconSync();
    callbacks_.setStatus(QStringLiteral("已启用：") + alias.wrong + QStringLiteral(" → ") +
                         alias.right);
}

void DictionaryOperations::deleteAlias(const QString& wrong) {
    ports_.aliases.deleteAlias(wrong);
    refreshAliases();
    callbacks_.scheduleLexiconSync();
}

QString DictionaryOperations::inboxFolder() const {
    return InboxFolder::inbox(ports_.root);
}

QStringList DictionaryOperations::protectedAndApprovedTerms() const {
    return ports_.lexicon.confirmedTerms();
}

QSet<QString> DictionaryOperations::knownTermSet() const {
    QSet<QString> known;
    // Spellings that differ in case fall together: "Qt" and "QT" give the single entry "qt". A
    // lookup must lower-case its word as well.
    for (const QString& term : protectedAndApprovedTerms()) known.insert(term.toLower());
    return known;
}

void DictionaryOperations::setIndexing(bool on) {
    if (indexing_ == on) return;
    indexing_ = on;
    emit isIndexingChanged();
}

void DictionaryOperations::pickDocumentsFolder() {
    if (!ports_.picker) return;
    if (ports_.shell) ports_.shell->activate();
    QPointer<DictionaryOperations> self(this);
    ports_.picker->pick({.kind = FilePicker::Request::Kind::folder,
                         .acceptLabel = QStringLiteral("用作学习目录"),
                         .message = QStringLiteral("只在本机抽关键词。原文不会发给 Grok。"),
                         .extensions = {}},
                        [self](std::optional<QString> path) {
                            // The answer may come after this object has gone, or without a path;
                            // in both cases the folder setting stays as it was.
                            if (self && path) self->useDocumentsFolder(*path);
                        });
}

void DictionaryOperations::useDocumentsFolder(const QString& path) {
    ports_.settings.setValue(SettingsKey::documentsFolder, path);
    refreshFolderName();
    emit documentsFolderChanged();
    // Starts at once and is not awaited: a QCoro task runs without being asked for, and its
    // coroutine goes on after the Task object is destroyed.
    QCoro::Task<void> scan = reindex();
    Q_UNUSED(scan);
}

namespace {

// A scan and, when its terms were written, the dictionary read back after the write.
struct Indexed {
    DocumentIndexer::Scan scan;
    // Empty when there was no database to open; reindex() then asks for an ordinary read instead.
    std::optional<LexiconSnapshot> dictionary;
};

// Scans first, then replaces the waiting 'docs' terms in one short transaction on a connection
// of its own, then reads the dictionary back for the model.
Indexed indexOffMain(const std::optional<QString>& folder, const QStringList& recent,
                     const NameTagger& tagger, const QString& databasePath, Date now) {
    // The slow reading of files is over before the connection is opened, so it does not hold up
    // edits made meanwhile on the main thread.
    Indexed done{DocumentIndexer::scan(folder, recent, tagger), std::nullopt};
    const std::unique_ptr<SqliteDatabase> db =
        databasePath.isEmpty() ? nullptr : SqliteDatabase::open(databasePath);
    if (!db) return done;
    db->transaction([&] { return LexiconStore::writeDocuments(*db, done.scan.terms, now); });
    done.dictionary = LexiconSnapshot::read(*db);
    return done;
}

QString indexedStatus(int count, const DocumentIndexer::Scan& scan) {
    QString status = count != 0 ? QStringLiteral("已抽出 %1 个词").arg(count)
                                : QStringLiteral("没有抽出词，换一个文档目录试试");
    // With 1200 files found and 500 taken, the line adds that 500 of 1200 were read; when the two
    // are equal nothing is added.
    if (scan.filesFound > scan.filesTaken) {
        status += QStringLiteral("（文件太多，只读了 %1 个，共 %2 个）")
                      .arg(scan.filesTaken)
                      .arg(scan.filesFound);
    }
    return status;
}

}  // namespace

QCoro::Task<void> DictionaryOperations::reindex() {
    if (indexing_) {
        // Refused: the running extraction replaces the terms; the line says it still runs.
        callbacks_.setStatus(QStringLiteral("正在抽词"));
        co_return;
    }
    QPointer<DictionaryOperations> self(this);
    // Set before the coroutine first suspends, so a second call finds it and is refused above.
    setIndexing(true);
    callbacks_.setStatus(QStringLiteral("正在抽词"));
    callbacks_.setLastError(std::nullopt);

    // What the worker needs is gathered here, on the main thread, and passed by value, apart from
    // the tagger, which must outlive the work. A closed dictionary gives an empty path: the folder
    // is still scanned, but nothing is written.
    const std::optional<QString> folder = SettingsStore(ports_.settings).documentsFolder();
    const QStringList recent = ports_.corpus.recentTexts(200);
    const NameTagger* tagger = ports_.tagger ? ports_.tagger : &kNoNames;
    const QString path = ports_.lexicon.isOpen() ? ports_.lexicon.database()->path() : QString();
    std::function<Indexed()> work = [folder, recent, tagger, path, now = ports_.scheduler.now()] {
        return indexOffMain(folder, recent, *tagger, path, now);
    };
    auto scanning = ports_.scheduler.offMain<Indexed>(std::move(work));
    Indexed indexed = co_await std::move(scanning);
    // The object may have been destroyed during the wait. No member may be used between the
    // co_await and this test.
    if (!self) co_return;

    int count = 0;
    if (indexed.dictionary) {
        // Taken before the snapshot is moved away on the next line.
        count = indexed.dictionary->keywordCount;
        applyLexicon(std::move(*indexed.dictionary));
    } else {
        refreshLexicon();
        // The read just asked for answers later, so this is the count published last.
        count = keywordCount_;
    }
    setIndexing(false);
    callbacks_.setStatus(indexedStatus(count, indexed.scan));
}

void DictionaryOperations::clearDocumentsFolder() {
    ports_.settings.remove(SettingsKey::documentsFolder);
    ports_.lexicon.replaceDocuments({});
    refreshFolderName();
    emit documentsFolderChanged();
    refreshLexicon();
    callbacks_.setStatus(QStringLiteral("已清掉学习目录"));
}

void DictionaryOperations::pickWordList(FilePicker::Done done) {
    // Without a picker `done` is dropped uncalled: it gets neither a path nor a cancel.
    if (!ports_.picker) return;
    ports_.picker->pick({.kind = FilePicker::Request::Kind::file,
                         .acceptLabel = QStringLiteral("导入"),
                         .message = {},
                         .extensions = wordListExtensions()},
                        std::move(done));
}

QCoro::Task<DictionaryOperations::ImportOutcome> DictionaryOperations::importWordList(
    QString path, bool asIronclad) {
    using Kind = ImportOutcome::Kind;
    // Ends through endImport() like any other, so it is counted and its line is kept, but the
    // running import's control, timer and progress stay untouched.
    if (importing_) {
        co_return endImport({.kind = Kind::refused,
                             .result = {},
                             .message = QStringLiteral("正在导入词表，等这一次导完再试")});
    }
    const SqliteDatabase* db = ports_.lexicon.database();
    if (!db) {
        co_return endImport({.kind = Kind::refused,
                             .result = {},
                             .message = QStringLiteral("导入没成功，词典没有改动")});
    }
    QPointer<DictionaryOperations> self(this);
    // Shared with the worker, which may run on after this object: the destructor's cancel still
    // reaches it, and the control lives until the last holder lets go.
    auto job = std::make_shared<WordListImport::Control>();
    importing_ = job;
    progress_ = {};
    importPoll_ = ports_.scheduler.every(kImportPoll, [this] { pollImport(); });
    emit importChanged();

    const WordListImport::Request request{.file = path,
                                          .database = db->path(),
                                          .asIronclad = asIronclad,
                                          .at = ports_.scheduler.now()};
    std::function<WordListImport::Result()> work = [request, job] {
        return WordListImport::run(request, *job);
    };
    auto running = ports_.scheduler.offMain<WordListImport::Result>(std::move(work));
    WordListImport::Result run = co_await std::move(running);
    ImportOutcome outcome;
    // The destructor has already cancelled the job and the timer. The outcome is returned without
    // endImport(), which would write to members that no longer exist.
    if (!self) {
        outcome.kind = Kind::cancelled;
        co_return outcome;
    }
    switch (run.status) {
        case WordListImport::Status::imported: {
            outcome.kind = Kind::imported;
            outcome.result = {run.counts, run.tooLong, run.overLimit};
            outcome.message = WordList::report(run.counts, asIronclad);
            // Example: with 5 lines skipped and 3 of them for want of room, the report names the
            // 3. With 3 skipped and all 3 for want of room, it goes straight to the limit's
            // sentence.
            if (run.overLimit > 0) {
                // Every line skipped for want of room: the sentence alone says why. Lines are
                // taken in file order, so the report says where the room ran out.
                outcome.message +=
                    (run.overLimit == run.counts.skipped
                         ? QStringLiteral("；")
                         : QStringLiteral("；其中 %1 行放不下：").arg(run.overLimit)) +
                    DictionaryLimit::sentence() + takenThroughText(run.firstOverLimitLine);
            }
            if (run.tooLong > 0) {
                outcome.message +=
                    QStringLiteral("；其中 %1 行").arg(run.tooLong) + tooLongMessage();
            }
            // Published before endImport() signals the end, so a screen that reacts to the end
            // already finds the new keywords. It also marks reads begun earlier as overtaken.
            if (run.snapshot) applyLexicon(std::move(*run.snapshot));
            callbacks_.scheduleLexiconSync();
            callbacks_.setStatus(outcome.message);
            break;
        }
        // From here on the cases change neither the lists nor the status line and schedule no
        // sync; their message reaches the screen through the outcome and lastImportMessage().
        case WordListImport::Status::cancelled:
            outcome.kind = Kind::cancelled;
            outcome.message = QStringLiteral("已取消导入，词典没有改动");
            break;
        case WordListImport::Status::refused:
            outcome.message = run.nothing == WordListImport::Nothing::onlyComments
                                  ? QStringLiteral("没有导入：文件里只有空行和 # 开头的行，没有词")
                                  : refusalMessage(run.refusal);
            break;
        // Keeps the outcome's default kind, refused, as the case above does; the message alone
        // tells the two apart.
        case WordListImport::Status::failed:
            outcome.message = QStringLiteral("导入没成功，词典没有改动");
            break;
    }
    // The timer and the control are cleared before endImport() signals, so a slot that asks
    // isImporting() gets false and can start the next import.
    ports_.scheduler.cancel(importPoll_);
    importPoll_ = 0;
    importing_.reset();
    progress_ = {};
    co_return endImport(std::move(outcome));
}

DictionaryOperations::ImportOutcome DictionaryOperations::endImport(ImportOutcome outcome) {
    // The count and the line are set before the signal, so a slot that reads them gets this
    // import's values.
    ++importsEnded_;
    lastImportMessage_ = outcome.message;
    emit importChanged();
    return outcome;
}

void DictionaryOperations::cancelImport() {
    if (importing_) importing_->cancel();
    // Polls at once, so the screen learns that a cancel is no longer possible without waiting up
    // to 100 ms for the next tick. With no import running this does nothing.
    pollImport();
}

void DictionaryOperations::pollImport() {
    if (!importing_) return;
    // The values are loaded one after another while the worker goes on, so they may belong to
    // slightly different moments; the next tick catches up.
    const ImportProgress now{importing_->done.load(), importing_->total.load(),
                             importing_->cancellable()};
    // A tick without change stays silent: 40 of 200 lines seen twice in a row gives one signal,
    // not two.
    if (now == progress_) return;
    progress_ = now;
    emit importChanged();
}

}  // namespace orvel
