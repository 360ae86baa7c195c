#include "DocumentIndexer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <algorithm>

#include "KeywordExtractor.h"
#include "RegularTextFile.h"

namespace orvel {

namespace {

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

DocumentIndexer::ScoredTerms DocumentIndexer::index(const std::optional<QString>& root,
                                                    const QStringList& extraTexts,
                                                    const NameTagger& tagger) {
    ScoredTerms totals;
    if (root && !root->isEmpty()) {
        // Depth first in name order: a stack of the folders still to list, each with the
        // entries it has left.
        struct Level {
            QString folder;
            QStringList names;
            qsizetype next = 0;
        };
        QList<Level> stack{{*root, entriesOf(*root), 0}};
        int counted = 0;
        bool full = false;
        while (!stack.isEmpty() && !full) {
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
                if (!skippedDirectories().contains(name)) stack.append({path, entriesOf(path), 0});
                continue;
            }
            if (!allowedExtensions().contains(QFileInfo(name).suffix().toLower())) continue;
            if (++counted > maxFiles) {
                full = true;
                continue;
            }
            const std::optional<QString> text =
                RegularTextFile::read(path, {.minBytes = 1, .maxBytes = maxFileBytes});
            if (!text || text->isEmpty()) continue;
            merge(totals, KeywordExtractor::extract(*text, tagger), documentWeight);
        }
    }
    for (const QString& text : extraTexts)
        merge(totals, KeywordExtractor::extract(text, tagger), dictationWeight);

    ScoredTerms kept;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        if (it.value() >= minimumScore && KeywordExtractor::isUseful(it.key()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

}  // namespace orvel
