#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "learn/Keyword.h"
#include "learn/KeywordScript.h"
#include "learn/TermAlias.h"

namespace orvel {

// What the dictionary screen lists and says, without widgets.
namespace DictionaryRules {

// The state pills; declared in this order, shown as pillOrder().
enum class Filter { pending, approved, manual, ironclad };

QString rawValue(Filter filter);
std::optional<Filter> filterFromRaw(const QString& raw);
QString label(Filter filter);
QList<Filter> pillOrder();

// The screen's choice of list.
struct View {
    Filter filter = Filter::approved;
    KeywordScript script = KeywordScript::english;
    bool showEmails = false;
    QString query;  // as typed
};

bool keeps(const View& view, const Keyword& keyword);
QList<Keyword> visible(const View& view, const QList<Keyword>& keywords);
QString emptyText(const View& view);
QString title(const View& view);
QString dictionaryName(KeywordScript script);
// Every e-mail entry, approved or not.
int emailCount(const QList<Keyword>& keywords);
// The heard forms that the aliases turn into the term, each once ignoring case, joined with
// "、"; nothing when there are none.
std::optional<QString> aliasRoots(const Keyword& keyword, const QList<TermAlias>& aliases);

// The example address of hints and placeholders.
inline constexpr const char* exampleAddress = "name@example.com";

}  // namespace DictionaryRules

}  // namespace orvel
