#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

// The desktop's chooser of one folder or one existing file. Main thread only.
class FilePicker {
  public:
    struct Request {
        enum class Kind { folder, file };
        Kind kind = Kind::file;
        QString acceptLabel;     // the confirming button's text
        QString message;         // a line shown above the list; may be empty
        QStringList extensions;  // files only: the offered extensions, lower case, no dot
    };
    // The chosen path, or nothing when the user cancelled.
    using Done = std::function<void(std::optional<QString>)>;

    virtual ~FilePicker() = default;

    // Shows the chooser without holding up the caller; `done` runs once, later, on the main
    // thread.
    virtual void pick(const Request& request, Done done) = 0;
};

}  // namespace orvel
