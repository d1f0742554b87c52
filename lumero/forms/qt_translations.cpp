#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace lumero {

namespace {

// Qt's catalogs keep the file dialog's kinds of entries ("Folder", "File",
// "Drive") under the file dialog's name, while Qt 6 asks for them under the
// icon provider's: those are looked up where the catalog has them.
class QtCatalog final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    if (text.isEmpty() && context != nullptr && std::strcmp(context, "QAbstractFileIconProvider") == 0)
      text = QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
    return text;
  }
};

// Only Qt Base is used; its catalog alone does not depend on others being installed.
bool LoadCatalog(QTranslator& translator, const QLocale& locale) {
  // Qt's texts are English: its English catalog holds none, and the C locale has none.
  if (locale.language() == QLocale::C || locale.language() == QLocale::English) return false;
  return translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
         !translator.isEmpty();
}

}  // namespace

QTranslator* InstallQtTranslations(const QLocale& locale) {
  auto* translator = new QtCatalog(QCoreApplication::instance());
  if ((!LoadCatalog(*translator, locale) && !LoadCatalog(*translator, QLocale(QLocale::Russian, QLocale::Russia))) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace lumero
