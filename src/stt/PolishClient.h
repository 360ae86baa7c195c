#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <optional>

#include "CloudServices.h"
#include "PolishFailure.h"
#include "learn/PolishCandidate.h"
#include "support/OutputMode.h"

namespace orvel {

// Rewrites one transcript in an output mode through the backend's polish route, under the
// JSON contract of version 2, and checks the answer against the mode and the candidates sent.
class PolishClient {
  public:
    static constexpr const char* promptVersion = "polish-v2.2";
    static constexpr int maxCandidates = 12;

    static QUrl endpoint(const QUrl& base = Brand::siteUrl());  // base + "/api/polish"

    // One correction the model applied: a heard form and what replaced it.
    struct AppliedAlias {
        QString from;
        QString to;

        bool operator==(const AppliedAlias&) const = default;
        QJsonObject toJson() const;
        // "from" and "to" required as strings; other keys are ignored.
        static std::optional<AppliedAlias> fromJson(const QJsonValue& value);
    };

    struct Result {
        QString text;
        QList<AppliedAlias> appliedAliases;
        qint64 removedFillers = 0;
        bool reordered = false;
        bool answered = false;
        std::optional<QString> promptVersion;

        bool operator==(const Result&) const = default;
        QJsonObject toJson() const;
        // Every key but "prompt_version" required with its type (a whole number for
        // "removed_fillers"); other keys are ignored.
        static std::optional<Result> fromJson(const QJsonValue& value);
    };

    // The polished text, or why there is none. Empty text and mode raw answer at once without
    // a request. Main thread.
    static QCoro::Task<tl::expected<Result, PolishFailure>> run(CloudServices services, QString raw,
                                                                QString original,
                                                                QList<PolishCandidate> candidates,
                                                                OutputMode mode);

    // The content without a surrounding Markdown code fence.
    static QString unwrap(const QString& content);
    // The text without the dictionary hints of the prompt that the model may have echoed.
    static QString stripLexiconLeak(const QString& text);
    // Reads a 2xx answer and checks it against what was sent: the trimmed text, the
    // candidates and the mode.
    static tl::expected<Result, PolishFailure> interpret(const QByteArray& body,
                                                         const QString& trimmed,
                                                         const QList<PolishCandidate>& sent,
                                                         OutputMode mode);
};

}  // namespace orvel
