#pragma once
// Qt's own texts (file dialogs, standard buttons, context menus of text fields) in German, like
// the rest of the window: the toolkit's "qtbase" catalogue, installed once per process.
#include <QString>

class QTranslator;

namespace brenvoly {

class QtTranslations {
public:
    // Loads and installs Qt's German catalogue from the toolkit's translations folder unless it
    // is installed already. False (with one log line) when the catalogue is missing; Qt's texts
    // then stay English.
    static bool install();
    // The installed catalogue, or null before `install` or when it failed.
    static const QTranslator* installed();
    // The folder searched for the catalogue.
    static QString folder();
};

}  // namespace brenvoly
