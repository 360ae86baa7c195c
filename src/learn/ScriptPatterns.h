#pragma once

#include <QRegularExpression>
#include <QString>

// Script tests on the Unicode Script property. PCRE2 10.40 and later read "\p{Han}" as the
// Script_Extensions property, which also takes the CJK punctuation 「」、。 and the like for Han;
// "\p{sc:Han}" keeps the Script property, which is what a Han character means here.
namespace orvel::ScriptPatterns {

// The class for one script ("Han", "Latin"): "\p{sc:<name>}" where the library knows that
// syntax, else "\p{<name>}", which then already means the Script property.
QString property(const QString& script);

const QRegularExpression& han();    // one Han character
const QRegularExpression& latin();  // one Latin character

}  // namespace orvel::ScriptPatterns
