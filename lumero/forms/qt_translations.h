#pragma once
// Qt's own texts (standard buttons, file dialogs) in the desktop's language,
// as other desktop programs show them. The program's own texts stay as they are.

class QLocale;
class QTranslator;

namespace lumero {

// Installs Qt's catalog for locale from Qt's translations folder; the
// application owns it. Null when there is none for that locale: Qt's texts
// then stay English.
QTranslator* InstallQtTranslations(const QLocale& locale);

}  // namespace lumero
