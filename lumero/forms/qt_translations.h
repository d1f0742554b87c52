#pragma once
// Qt's own texts (standard buttons, file dialogs) in the desktop's language,
// as other desktop programs show them; where Qt has no translation for it
// (an English or C desktop among them), in Russian, the language of the
// program's own texts, so that the two never mix. The program's own texts
// stay as they are.

class QLocale;
class QTranslator;

namespace lumero {

// Installs Qt's catalog for locale, else the Russian one, from Qt's
// translations folder; the application owns it. Null when neither is there:
// Qt's texts then stay English.
QTranslator* InstallQtTranslations(const QLocale& locale);

}  // namespace lumero
