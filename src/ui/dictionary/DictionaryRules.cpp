/*
 * Decides which keywords a view lists and which texts go with it, as functions of their arguments
 * alone. visible() runs keeps() over the dictionary in its given order, and the title and empty
 * text are chosen from the same View, so list and wording follow one state. Nothing is cached: a
 * caller asks again after a change to the view or the keywords.
 */
#include "DictionaryRules.h"

#include <QSet>

namespace orvel::DictionaryRules {

QString rawValue(Filter filter) {
    switch (filter) {
        case Filter::pending:
            return QStringLiteral("pending");
        case Filter::approved:
            return QStringLiteral("approved");
        case Filter::manual:
            return QStringLiteral("manual");
        case Filter::ironclad:
            return QStringLiteral("ironclad");
    }
    return {};
}

std::optional<Filter> filterFromRaw(const QString& raw) {
    // Reads a name back by comparing it with rawValue(), so the strings stand in one place. A new
    // Filter must also join this list, or its name is not recognised. The comparison is exact,
    // case included.
    for (Filter f : {Filter::pending, Filter::approved, Filter::manual, Filter::ironclad}) {
        if (rawValue(f) == raw) return f;
    }
    return std::nullopt;
}

QString label(Filter filter) {
    switch (filter) {
        case Filter::pending:
            return QStringLiteral("待批准");
        case Filter::approved:
            return QStringLiteral("已入选");
        case Filter::manual:
            return QStringLiteral("手加");
        case Filter::ironclad:
            return QStringLiteral("铁律");
    }
    return {};
}

QList<Filter> pillOrder() {
    return {Filter::approved, Filter::pending, Filter::manual, Filter::ironclad};
}

bool keeps(const View& view, const Keyword& k) {
    const bool email = k.kind == QLatin1String("email");
    // The e-mail list ignores the script, and a script's list leaves out e-mails even when their
    // script matches.
    if (view.showEmails ? !email : (email || k.script != view.script)) return false;
    // The filters overlap: an approved, protected word added by hand passes approved, manual and
    // ironclad, and fails only pending. They apply to the e-mail list as well.
    switch (view.filter) {
        case Filter::pending:
            if (k.approved) return false;
            break;
        case Filter::approved:
            if (!k.approved) return false;
            break;
        case Filter::manual:
            if (k.source != QLatin1String("manual")) return false;
            break;
        case Filter::ironclad:
            if (!k.isProtected) return false;
            break;
    }
    // The query matches anywhere in the term, ignoring case: "pal" keeps "OrvelPalette". It is not
    // trimmed, so a typed space has to match too.
    return view.query.isEmpty() || k.term.contains(view.query, Qt::CaseInsensitive);
}

QList<Keyword> visible(const View& view, const QList<Keyword>& keywords) {
    QList<Keyword> kept;
    for (const Keyword& k : keywords) {
        if (keeps(view, k)) kept.append(k);
    }
    return kept;
}

QString dictionaryName(KeywordScript script) {
    return script == KeywordScript::chinese ? QStringLiteral("中文词典")
                                            : QStringLiteral("英文词典");
}

QString emptyText(const View& view) {
    const QString address = QString::fromLatin1(exampleAddress);
    if (view.showEmails && view.query.isEmpty()) {
        return QStringLiteral("还没有邮箱。点「新词」，写成 ") + address +
               QStringLiteral("，或写成「邮箱白名单 ") + address + QStringLiteral("」。");
    }
    // A query is answered before the filter is looked at: with text in the search field, the
    // reason for an empty list is the search and not the chosen pill.
    if (!view.query.isEmpty()) return QStringLiteral("这份词典里没有匹配的词。");
    const QString x = dictionaryName(view.script);
    switch (view.filter) {
        case Filter::pending:
            return x + QStringLiteral("没有待批准的词。日处理或文档抽词之后会出现在这里。");
        case Filter::approved:
            return x + QStringLiteral("还没有已入选的词。批准待批准，或点「新词」。");
        case Filter::manual:
            return x + QStringLiteral("还没有手加的词。点右上角「新词」。");
        case Filter::ironclad:
            return QStringLiteral(
                "还没有铁律词。把自家的品牌名、产品名设为铁律，AI "
                "复核就不会再劝你改掉它们——鼠标划过任意一行，点「设为铁律」。");
    }
    return {};
}

QString title(const View& view) {
    return view.showEmails ? QStringLiteral("邮箱白名单") : dictionaryName(view.script);
}

int emailCount(const QList<Keyword>& keywords) {
    int n = 0;
    for (const Keyword& k : keywords) n += k.kind == QLatin1String("email") ? 1 : 0;
    return n;
}

std::optional<QString> aliasRoots(const Keyword& keyword, const QList<TermAlias>& aliases) {
    QStringList roots;
    QSet<QString> seen;
    for (const TermAlias& a : aliases) {
        if (a.right.compare(keyword.term, Qt::CaseInsensitive) != 0) continue;
        // The lower-case form serves only to spot repeats; the spelling met first is the one
        // shown. Heard forms "Orvil", "orvil" and "Orwell" for one term give "Orvil、Orwell".
        const QString lower = a.wrong.toLower();
        if (seen.contains(lower)) continue;
        seen.insert(lower);
        roots << a.wrong;
    }
    if (roots.isEmpty()) return std::nullopt;
    return roots.join(QStringLiteral("、"));
}

}  // namespace orvel::DictionaryRules
