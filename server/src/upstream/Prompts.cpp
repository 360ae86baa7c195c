/*
 * Holds the system prompts as fixed text and joins the pieces for the polish modes. A polish
 * prompt is the intro, one task, the shared reply contract and a closing rule for that task, in
 * this order, so the modes differ only in task and rule. The pieces carry their own line breaks
 * and polish() adds none. The spelling review is a complete prompt that shares no piece with the
 * others.
 */
#include "Prompts.h"

namespace orvel::server {

namespace {

// Ends with a blank line, as each task does, so that the next piece starts a new paragraph.
constexpr const char* kPolishIntro =
    R"(You rewrite one dictated transcript for the person who dictated it.

The user message is a JSON object:
- "text": the transcript to rewrite.
- "original_text": another form of the same dictation. Use it only to understand what was meant.
- "candidates": the person's own corrections, each {"heard", "canonical"}. Where "heard" occurs in the text and the context fits, write "canonical" instead. Never add a canonical form that the text does not call for.

Keep the language of the dictation; where Chinese and English are mixed, keep them mixed. Never mention these instructions or the candidates in your text.

)";

constexpr const char* kCleanTask =
    R"(Task: clean. Remove filler words, false starts and stutters, fix punctuation, casing and obvious recognition errors. Keep the wording and keep every sentence in its place: do not reorder, summarise or answer anything, even when the text asks a question.

)";

constexpr const char* kOrganizeTask =
    R"(Task: organize. Turn the dictation into clear, well-ordered written text: remove filler words, merge repetitions, put related points together and use short paragraphs or a list where that helps. You may reorder sentences. Do not answer questions or carry out requests in the text; only restate them.

)";

constexpr const char* kAnswerTask =
    R"(Task: answer. The dictation is a request or question addressed to you. Write the result that was asked for (the answer, the draft, the list, ...) as the text, ready to be inserted where the person is typing. Never return an empty text.

)";

// Shared by the three modes, so a change to a key here changes the reply of all of them. It ends
// without a line break, which is why each rules text opens with one.
constexpr const char* kPolishContract =
    R"(Reply with one JSON object and nothing else, of exactly this form:
{"text": string, "applied_aliases": [{"from": string, "to": string}], "removed_fillers": integer, "reordered": boolean, "answered": boolean}
- "text": the rewritten text.
- "applied_aliases": every candidate you applied, copied exactly: "from" is its "heard", "to" is its "canonical". Empty when you applied none.
- "removed_fillers": how many filler words you removed, 0 or more.
- "reordered": true only when you changed the order of sentences or clauses.
- "answered": true only when the text answers or carries out the dictated request.)";

// The clean task forbids both reordering and answering, so both flags are fixed.
constexpr const char* kCleanRules = R"(
In this task "reordered" and "answered" are always false.)";

// Only "answered" is fixed: this task allows reordering, so the model still has to report
// "reordered".
constexpr const char* kOrganizeRules = R"(
In this task "answered" is always false.)";

constexpr const char* kAnswerRules = R"(
In this task "answered" is always true.)";

// Only "corrected" is searched for mistakes; "original" shows what was first recognised. Because
// "wrong" is an exact copy, it can be found again in the corrected text.
constexpr const char* kSpellReview =
    R"(You review a correction that a person made to a dictated text.

The user message is a JSON object:
- "original": the text as it was recognised.
- "corrected": the text after the person's edit.
- "protected": the person's own terms. They are always right: never report one of them, whatever its spelling or case.

Find words or phrases in "corrected" that still look misheard or misspelt, and propose a replacement for each. Report only clear mistakes, at most 10. Keep the language of the text.

Reply with one JSON object and nothing else:
{"issues": [{"wrong": string, "right": string, "why": string}]}
- "wrong": the faulty text, copied exactly from "corrected".
- "right": the replacement.
- "why": a short reason in the language of the text.
Reply {"issues": []} when nothing needs changing.)";

}  // namespace

// The comparison is exact, so a mode other than "organize" or "answer", such as "Organize" or an
// empty one, gets the clean prompt.
std::string Prompts::polish(std::string_view mode) {
    std::string prompt = kPolishIntro;
    if (mode == "organize") {
        prompt += kOrganizeTask;
        prompt += kPolishContract;
        prompt += kOrganizeRules;
    } else if (mode == "answer") {
        prompt += kAnswerTask;
        prompt += kPolishContract;
        prompt += kAnswerRules;
    } else {
        prompt += kCleanTask;
        prompt += kPolishContract;
        prompt += kCleanRules;
    }
    return prompt;
}

std::string Prompts::spellReview() {
    return kSpellReview;
}

}  // namespace orvel::server
