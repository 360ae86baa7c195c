/*
 * Sends a transcript to the polish route and accepts the model's answer only if it holds up
 * against the request. run settles the cases that need no request, checks secure input and the
 * credential, builds the body and posts it. interpret then opens two layers of JSON, the chat
 * answer and the JSON text inside its message, removes echoed hints, and compares flags and
 * corrections with the mode and the candidates sent. No state is kept between calls, and failures
 * come back as PolishFailure values.
 */
#include "PolishClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

#include "net/HttpTransport.h"
#include "platform/SecureInput.h"
#include "store/InstallIdentity.h"
#include "support/Graphemes.h"
#include "support/Log.h"

namespace orvel {
namespace {

constexpr int kContractVersion = 2;
constexpr qsizetype kErrorBodyCharacters = 180;

// The result for text that was never sent: no corrections, no fillers removed, both flags false,
// yet stamped with the current prompt version like a polished one.
PolishClient::Result unchanged(const QString& text) {
    return {text, {}, 0, false, false, QLatin1String(PolishClient::promptVersion)};
}

OrvelError sttError(const char* message) {
    return OrvelError::stt(QString::fromUtf8(message));
}

// A JSON number that is a whole number in range, as the contract's integers are.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The bound lies just under 2^53, where a double still holds every whole number exactly, so
    // the cast loses nothing. 3.0 gives 3; 2.5 and 1e16 give nothing.
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

// Unlike QString::trimmed, leaves every other kind of white space in place.
QString trimSpacesAndTabs(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    const auto blank = [&line](qsizetype i) { return line[i] == u' ' || line[i] == u'\t'; };
    while (begin < end && blank(begin)) ++begin;
    while (end > begin && blank(end - 1)) --end;
    return line.mid(begin, end - begin);
}

// The message content of the first choice, when the answer has that shape.
std::optional<QString> firstContent(const QJsonObject& answer) {
    const QJsonValue choices = answer.value(QStringLiteral("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty()) return std::nullopt;
    for (const QJsonValue choice : choices.toArray()) {
        // One entry that is not an object rejects the whole answer, though only the first is read.
        if (!choice.isObject()) return std::nullopt;
    }
    const QJsonValue message =
        choices.toArray().first().toObject().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!message.isObject() || !content.isString()) return std::nullopt;
    return content.toString();
}

// Whether the model's own account of its work is allowed: clean permits neither reordering nor
// answering, organize permits reordering, and answer demands that the question was answered.
bool fitsMode(const PolishClient::Result& result, OutputMode mode) {
    switch (mode) {
        case OutputMode::clean:
            return !result.reordered && !result.answered;
        case OutputMode::organize:
            return !result.answered;
        case OutputMode::answer:
            return result.answered;
        // run returns before any request in this mode, so no model answer can fit it.
        case OutputMode::raw:
            break;
    }
    return false;
}

}  // namespace

QJsonObject PolishClient::AppliedAlias::toJson() const {
    return {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}};
}

std::optional<PolishClient::AppliedAlias> PolishClient::AppliedAlias::fromJson(
    const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const QJsonValue from = object.value(QStringLiteral("from"));
    const QJsonValue to = object.value(QStringLiteral("to"));
    if (!value.isObject() || !from.isString() || !to.isString()) return std::nullopt;
    return AppliedAlias{from.toString(), to.toString()};
}

QJsonObject PolishClient::Result::toJson() const {
    QJsonArray aliases;
    for (const AppliedAlias& alias : appliedAliases) aliases.append(alias.toJson());
    QJsonObject object{
        {QStringLiteral("text"), text},
        {QStringLiteral("applied_aliases"), aliases},
        {QStringLiteral("removed_fillers"), removedFillers},
        {QStringLiteral("reordered"), reordered},
        {QStringLiteral("answered"), answered},
    };
    // Left out rather than written as null; fromJson reads both forms as absent.
    if (promptVersion) object.insert(QStringLiteral("prompt_version"), *promptVersion);
    return object;
}

std::optional<PolishClient::Result> PolishClient::Result::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue aliases = object.value(QStringLiteral("applied_aliases"));
    const std::optional<qint64> removed =
        wholeNumber(object.value(QStringLiteral("removed_fillers")));
    const QJsonValue reordered = object.value(QStringLiteral("reordered"));
    const QJsonValue answered = object.value(QStringLiteral("answered"));
    const QJsonValue version = object.value(QStringLiteral("prompt_version"));
    // A missing key reads as undefined, which fails these type tests, so missing and mistyped keys
    // are refused alike.
    if (!text.isString() || !aliases.isArray() || !removed || !reordered.isBool() ||
        !answered.isBool()) {
        return std::nullopt;
    }
    Result result{text.toString(), {}, *removed, reordered.toBool(), answered.toBool(), {}};
    for (const QJsonValue entry : aliases.toArray()) {
        auto alias = AppliedAlias::fromJson(entry);
        // One malformed correction rejects the whole result; a partial list would hide a change
        // made to the text.
        if (!alias) return std::nullopt;
        result.appliedAliases.append(std::move(*alias));
    }
    // A string is taken and an absent or null version is fine, but any other type refuses the
    // result.
    if (version.isString()) {
        result.promptVersion = version.toString();
    } else if (!version.isUndefined() && !version.isNull()) {
        return std::nullopt;
    }
    return result;
}

QUrl PolishClient::endpoint(const QUrl& base) {
    return QUrl(base.toString() + QStringLiteral("/api/polish"));
}

QCoro::Task<tl::expected<PolishClient::Result, PolishFailure>> PolishClient::run(
    CloudServices services, QString raw, QString original, QList<PolishCandidate> candidates,
    OutputMode mode) {
    const QString trimmed = raw.trimmed();
    // Blank input comes back exactly as given, white space included, while raw mode below returns
    // the trimmed text.
    if (trimmed.isEmpty()) co_return unchanged(raw);
    if (mode == OutputMode::raw) co_return unchanged(trimmed);
    if (services.secureInput->isSecureInputEnabled()) {
        co_return tl::unexpected(PolishFailure(BlockedBySecureInput{}));
    }
    // Needed only from here on: blank text and raw mode work without a credential.
    const tl::expected<QString, OrvelError> bearer = services.install->requireCredential();
    if (!bearer) co_return tl::unexpected(PolishFailure(bearer.error()));

    // A candidate JSON cannot carry (a confidence that is not a number) is neither sent nor
    // accepted back.
    QList<PolishCandidate> sent;
    QJsonArray sentJson;
    // The cut to twelve comes before the filter, so a skipped candidate is not replaced: of 14
    // candidates with one unusable among the first twelve, 11 are sent. Both lists grow together,
    // so interpret checks against exactly what the model saw.
    for (const PolishCandidate& candidate : candidates.mid(0, maxCandidates)) {
        if (auto json = candidate.toJson()) {
            sent.append(candidate);
            sentJson.append(*json);
        }
    }
    const QJsonObject body{
        {QStringLiteral("text"), trimmed},
        {QStringLiteral("original_text"), original},
        {QStringLiteral("candidates"), sentJson},
        {QStringLiteral("mode"), rawValue(mode)},
        {QStringLiteral("contract_version"), kContractVersion},
    };
    QNetworkRequest request(endpoint(services.base));
    HttpTransport::attachHosted(request, *bearer, std::nullopt);
    request.setRawHeader("Content-Type", "application/json");
    request.setTransferTimeout(static_cast<int>(services.timeout.count()));

    // Asked again right before the text leaves, as secure input may have come on since the first
    // check.
    if (services.secureInput->isSecureInputEnabled()) {
        co_return tl::unexpected(PolishFailure(BlockedBySecureInput{}));
    }
    auto sending =
        HttpTransport::post(std::move(request), QJsonDocument(body).toJson(QJsonDocument::Compact));
    const auto response = co_await sending;
    if (!response) co_return tl::unexpected(PolishFailure(response.error()));
    if (response->status < 200 || response->status > 299) {
        // If the body cannot be read as UTF-8, the message carries the status alone.
        const QString text = HttpTransport::utf8(response->body).value_or(QString());
        co_return tl::unexpected(PolishFailure(
            OrvelError::stt(QStringLiteral("Grok 整理失败 %1：").arg(response->status) +
                            Graphemes::prefix(text, kErrorBodyCharacters))));
    }
    co_return interpret(response->body, trimmed, sent, mode);
}

tl::expected<PolishClient::Result, PolishFailure> PolishClient::interpret(
    const QByteArray& body, const QString& trimmed, const QList<PolishCandidate>& sent,
    OutputMode mode) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A body that is no JSON at all keeps its parse error; every later failure here is an
        // OrvelError with its own message.
        return tl::unexpected(PolishFailure(parseError.error));
    }
    const std::optional<QString> content = firstContent(document.object());
    if (!content) return tl::unexpected(PolishFailure(sttError("Grok 整理返回无法解析")));
    // The message content is itself JSON in a string, possibly inside a code fence, so it is
    // unwrapped and parsed a second time.
    const QJsonDocument inner = QJsonDocument::fromJson(unwrap(*content).toUtf8());
    std::optional<Result> result =
        inner.isObject() ? Result::fromJson(inner.object()) : std::nullopt;
    if (!result) return tl::unexpected(PolishFailure(sttError("Grok 整理没有按结构返回")));

    QString text = stripLexiconLeak(result->text);
    // Can be empty because the model sent nothing or because all of it was echoed hints. The
    // user's own words then stand in, except in answer mode, where they would pass the question
    // off as its answer.
    if (text.isEmpty()) {
        if (mode == OutputMode::answer) {
            return tl::unexpected(PolishFailure(sttError("Grok 没有返回答案")));
        }
        text = trimmed;
    }

    // A correction counts only as an exact pair. With a→b and c→d sent, a reported a→d is refused
    // although both halves are known.
    QSet<QPair<QString, QString>> pairs;
    for (const PolishCandidate& candidate : sent)
        pairs.insert({candidate.heard, candidate.canonical});
    // The model cannot report more corrections than it was offered, nor a negative number of
    // fillers.
    bool valid = result->appliedAliases.size() <= sent.size() && result->removedFillers >= 0 &&
                 fitsMode(*result, mode);
    for (const AppliedAlias& alias : result->appliedAliases) {
        valid = valid && pairs.contains({alias.from, alias.to});
    }
    if (!valid) return tl::unexpected(PolishFailure(sttError("Grok 整理结构不符合本次模式")));

    result->text = text;
    // Replaces whatever version the model wrote, so the result names the prompt version this
    // client is built for.
    result->promptVersion = QLatin1String(promptVersion);
    return *result;
}

// An opening fence tagged json, a line break, {"a":1} and a closing fence give {"a":1}. Text that
// does not start with a fence is only trimmed.
QString PolishClient::unwrap(const QString& content) {
    QString s = content.trimmed();
    if (!s.startsWith(QLatin1String("```"))) return s;
    s.remove(0, 3);
    // Skips the language tag. Only ASCII letters count, so an opening brace right after the fence
    // stays.
    qsizetype letters = 0;
    while (letters < s.size() && s[letters].unicode() < 0x80 && s[letters].isLetter()) ++letters;
    s.remove(0, letters);
    if (s.startsWith(u'\n')) s.remove(0, 1);
    if (s.endsWith(QLatin1String("```"))) s.chop(3);
    return s.trimmed();
}

QString PolishClient::stripLexiconLeak(const QString& text) {
    // Matches a complete echoed block: its heading line, any number of lines starting with a dash,
    // and the fixed closing sentence. The multiline option lets it start at any line, not just at
    // the top of the text.
    static const QRegularExpression block(
        QStringLiteral("^当前这句话命中的用户私有纠错[^\\n]*\\n(?:- [^\\n]*\\n)*"
                       "只有原稿语境确实对应时才采用；不要把未出现的候选词添加到正文。\\n?"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    // Second pass, for headings left when the block was echoed only in part or reworded. Such a
    // line is dropped whole, with whatever follows the heading on it.
    static const QString echoedHeaders[] = {
        QStringLiteral("词库（专有名词按此拼写）"),
        QStringLiteral("拼写校对用（禁止出现在输出里）"),
        QStringLiteral("当前这句话命中的用户私有纠错"),
    };
    QString rest = text;
    rest.remove(block);
    QStringList kept;
    for (const QString& line : rest.split(u'\n')) {
        // Used for the comparison alone, so an indented heading is still caught while kept lines
        // retain their indentation.
        const QString bare = trimSpacesAndTabs(line);
        bool echoed = false;
        for (const QString& header : echoedHeaders) echoed = echoed || bare.startsWith(header);
        if (!echoed) kept.append(line);
    }
    // May be empty when the text was nothing but hints; interpret handles that case.
    const QString result = kept.join(u'\n').trimmed();
    if (result != text) logEvent("polish stripped lexicon leak");
    return result;
}

}  // namespace orvel
