/*
 * Builds the regular expressions that test for a script, choosing the property syntax the regex
 * library accepts.
 */
#include "ScriptPatterns.h"

namespace orvel::ScriptPatterns {

QString property(const QString& script) {
    // Probed once per process: a library without this syntax reports the pattern as invalid.
    static const bool scriptSyntax = QRegularExpression(QStringLiteral("\\p{sc:Han}")).isValid();
    return scriptSyntax ? QStringLiteral("\\p{sc:%1}").arg(script)
                        : QStringLiteral("\\p{%1}").arg(script);
}

const QRegularExpression& han() {
    static const QRegularExpression re(property(QStringLiteral("Han")));
    return re;
}

const QRegularExpression& latin() {
    static const QRegularExpression re(property(QStringLiteral("Latin")));
    return re;
}

}  // namespace orvel::ScriptPatterns
