#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace orvel {

// What one read of an application's focused element gives.
struct FocusedElement {
    qint64 pid = 0;
    // The role in the application's common vocabulary ("AXTextField", "AXTextArea",
    // "AXComboBox", "AXStaticText", "AXButton", ...), or the toolkit's own role name when it has
    // no counterpart there; empty when unreadable.
    QString role;
    QString subrole;              // "AXSecureTextField" for a password field
    std::optional<bool> focused;  // absent when the focus state cannot be read
    bool isPassword = false;
    bool singleLine = false;  // known to hold one line: Return there sends or submits
    // The Tab key types a tab there (a text editor's view) instead of moving the focus.
    bool takesTab = false;
    // Tells this element from every other one of its application while it lives; empty when
    // unknown.
    QString id;
};

// A range of UTF-16 offsets.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const TextRange&) const = default;
};

// The text of a focused field. Line breaks of every kind (U+2028, U+2029, CR LF, CR) read as
// "\n", and the selection (the caret when nothing is selected) is given in UTF-16 offsets of
// that text.
struct TextSnapshot {
    std::optional<QString> value;
    std::optional<TextRange> selection;
    QString element;  // the id of the element read (FocusedElement::id); empty when unknown
    // The application is on the accessibility bus but named no focused element, or gave no
    // answer in time: a busy one. Unlike an application off the bus, no sign that it has no
    // field, nor that it has read what it was sent before.
    bool busy = false;
};

// Reads other applications' focused elements. Called on the main thread, and every read
// resumes there; the main thread never waits on another application. Every read is bounded in
// time, so an application that hangs yields "unreadable" instead of a hang.
class Accessibility {
  public:
    virtual ~Accessibility() = default;

    // The process whose window holds the focus as the accessibility tree sees it; 0 when unknown.
    virtual QCoro::Task<qint64> focusedApplicationPid() = 0;
    // The focused element of the application with this process id.
    virtual QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 pid) = 0;
    // The text and selection of that element. A password field is never read: both absent.
    virtual QCoro::Task<TextSnapshot> focusedText(qint64 pid) = 0;
};

}  // namespace orvel
