#pragma once

#include <QString>

namespace orvel {

// The one folder under which every local file of the application lives.
class AppSupport {
  public:
    // "$XDG_DATA_HOME/Orvel" (default "~/.local/share/Orvel"), created on demand. A legacy
    // "Nirel" folder beside it is moved into its place once, while "Orvel" does not exist yet.
    // Computed on every call and never fails: file-system errors are left to the callers that
    // then open files under it.
    static QString root();

    // The directory that holds "Orvel" and "Nirel".
    static QString dataHome();

    // Creates the folder and its missing parents readable by the user alone (0700, whatever
    // the umask); an existing folder at the path loses group and other access. Answers 0 or
    // the errno of the step that failed.
    static int makePrivateFolder(const QString& path);
};

}  // namespace orvel
