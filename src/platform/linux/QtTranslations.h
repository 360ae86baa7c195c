#pragma once

#include <QLocale>

namespace orvel {

// Qt's own texts (the file chooser's buttons and labels, standard dialog buttons, the editors'
// context menus) in the language of the interface, which is Chinese whatever the desktop's
// locale: Qt's translation catalogue installed on the application.
class QtTranslations {
  public:
    static QLocale interfaceLocale();
    // Loads "qtbase_<locale>" from Qt's translations folder and installs it once; false when
    // the catalogue is missing (Qt's texts then stay English). Needs the application object.
    static bool install(const QLocale& locale = interfaceLocale());
};

}  // namespace orvel
