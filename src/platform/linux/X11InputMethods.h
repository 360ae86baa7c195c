#pragma once

#include <QByteArray>
#include <QtGlobal>

typedef struct _XDisplay Display;

namespace orvel {

// Whether an input method may stand between the keyboard and an application: keys it takes in
// may come out as other characters (a pinyin candidate, a composed letter) or out of order.
class X11InputMethods {
  public:
    // An XIM server is registered on the display, the application pid (or, when its
    // environment cannot be read, this process) is set up for an input method module, or an
    // input method daemon of this user runs for the display. Errs on the side of yes.
    static bool mayCompose(Display* display, qint64 pid);

    // An environment (NUL-separated NAME=value entries) that asks for an input method.
    static bool asksForInputMethod(const QByteArray& environ);
};

}  // namespace orvel
