#include "DocumentIndexer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "KeywordExtractor.h"
#include "RegularTextFile.h"

namespace orvel {

namespace {

constexpr int kMaxThreads = 4;
constexpr int kFilesPerThread = 16;  // fewer files are not worth a thread

void merge(DocumentIndexer::ScoredTerms& into, const QHash<QString, double>& found, double weight) {
    for (auto it = found.cbegin(); it != found.cend(); ++it) into[it.key()] += weight * it.value();
}

// The visible entries of one folder, sorted by name; empty when it cannot be listed.
QStringList entriesOf(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([](const QString& name) { return name.startsWith(u'.'); });
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return names;
}

}  // namespace

const QStringList& DocumentIndexer::allowedExtensions() {
    static const QStringList list{
        QStringLiteral("md"),    QStringLiteral("markdown"), QStringLiteral("txt"),
        QStringLiteral("rst"),   QStringLiteral("csv"),      QStringLiteral("tsv"),
        QStringLiteral("json"),  QStringLiteral("yml"),      QStringLiteral("yaml"),
        QStringLiteral("swift"), QStringLiteral("py"),       QStringLiteral("ts"),
        QStringLiteral("tsx"),   QStringLiteral("js"),       QStringLiteral("go"),
        QStringLiteral("rb"),    QStringLiteral("rs"),       QStringLiteral("java"),
        QStringLiteral("kt"),    QStringLiteral("html"),     QStringLiteral("xml"),
        QStringLiteral("css"),   QStringLiteral("sh")};
    return list;
}

const QStringList& DocumentIndexer::skippedDirectories() {
    static const QStringList list{
        QStringLiteral(".git"),        QStringLiteral("node_modules"), QStringLiteral(".build"),
        QStringLiteral("DerivedData"), QStringLiteral("build"),        QStringLiteral("Pods"),
        QStringLiteral(".venv"),       QStringLiteral("vendor"),       QStringLiteral("xcuserdata"),
        QStringLiteral(".next"),       QStringLiteral("dist"),         QStringLiteral("Carthage"),
        QStringLiteral(".gradle"),     QStringLiteral("__pycache__")};
    return list;
}

namespace {

// The files the walk reads, in walk order: depth first in name order, a stack of the folders
// still to list, each with the entries it has left. `found` counts every candidate.
QStringList filesToRead(const QString& root, int& found) {
    struct Level {
        QString folder;
        QStringList names;
        qsizetype next = 0;
    };
    QStringList files;
    QList<Level> stack{{root, entriesOf(root), 0}};
    found = 0;
    while (!stack.isEmpty()) {
        Level& level = stack.last();
        if (level.next >= level.names.size()) {
            stack.removeLast();
            continue;
        }
        const QString name = level.names[level.next++];
        const QString path = level.folder + u'/' + name;
        struct stat st {};
        // lstat: a link is looked at, never followed, so a link loop is one entry.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (!DocumentIndexer::skippedDirectories().contains(name))
                stack.append({path, entriesOf(path), 0});
            continue;
        }
        if (!DocumentIndexer::allowedExtensions().contains(QFileInfo(name).suffix().toLower()))
            continue;
        if (++found <= DocumentIndexer::maxFiles) files.append(path);
    }
    return files;
}

// Reads and extracts the files on a few threads, each file's terms apart; merged afterwards in
// walk order, so the sums come out as from one thread.
QList<QHash<QString, double>> extractAll(const QStringList& files, const NameTagger& tagger) {
    QList<QHash<QString, double>> found(files.size());
    // Each thread writes only its own files' places, through a pointer taken once, before any
    // thread starts.
    QHash<QString, double>* const into = found.data();
    std::atomic<qsizetype> next = 0;
    const auto work = [&] {
        for (qsizetype i = next++; i < files.size(); i = next++) {
            const std::optional<QString> text = RegularTextFile::read(
                files[i], {.minBytes = 1, .maxBytes = DocumentIndexer::maxFileBytes});
            if (text && !text->isEmpty()) into[i] = KeywordExtractor::extract(*text, tagger);
        }
    };
    const int helpers =
        int(std::min<qsizetype>(std::clamp(QThread::idealThreadCount(), 1, kMaxThreads) - 1,
                                files.size() / kFilesPerThread));
    std::vector<std::thread> threads;
    threads.reserve(size_t(std::max(helpers, 0)));
    for (int t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return found;
}

}  // namespace

DocumentIndexer::ScoredTerms DocumentIndexer::index(const std::optional<QString>& root,
                                                    const QStringList& extraTexts,
                                                    const NameTagger& tagger) {
    return scan(root, extraTexts, tagger).terms;
}

DocumentIndexer::Scan DocumentIndexer::scan(const std::optional<QString>& root,
                                            const QStringList& extraTexts,
                                            const NameTagger& tagger) {
    Scan result;
    ScoredTerms totals;
    if (root && !root->isEmpty()) {
        const QStringList files = filesToRead(*root, result.filesFound);
        result.filesTaken = int(files.size());
        for (const QHash<QString, double>& terms : extractAll(files, tagger))
            merge(totals, terms, documentWeight);
    }
    for (const QString& text : extraTexts)
        merge(totals, KeywordExtractor::extract(text, tagger), dictationWeight);

    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        if (it.value() >= minimumScore && KeywordExtractor::isUseful(it.key()))
            result.terms.insert(it.key(), it.value());
    }
    return result;
}

}  // namespace orvel
