// Qt's own buttons and file dialogs in the desktop's language, from the
// catalogs that Qt's translations package installs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <memory>

#include "forms/qt_translations.h"

namespace lumero {
namespace {

// Takes the catalog out again, so that the program's other tests see Qt's English.
struct Installed {
  explicit Installed(QTranslator* t) : translator(t) {}
  ~Installed() {
    if (translator == nullptr) return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  QTranslator* translator;
};

QString YesText() {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Do you really want to exit?"),
                  QMessageBox::Yes | QMessageBox::No);
  return box.button(QMessageBox::Yes)->text();
}

QString LookInText() {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  return label != nullptr ? label->text() : QString();
}

TEST(QtTranslations, ARussianDesktopGetsQtsRussianButtonsAndFileDialog) {
  ASSERT_EQ(YesText(), QStringLiteral("&Yes"));
  {
    Installed russian(InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
    ASSERT_NE(russian.translator, nullptr) << "Qt's translations package is missing";
    EXPECT_EQ(YesText(), QStringLiteral("&Да"));
    EXPECT_EQ(LookInText(), QStringLiteral("Перейти к:"));
  }
  EXPECT_EQ(YesText(), QStringLiteral("&Yes"));
  EXPECT_EQ(LookInText(), QStringLiteral("Look in:"));
}

TEST(QtTranslations, ALocaleWithoutACatalogKeepsQtsEnglish) {
  Installed none(InstallQtTranslations(QLocale(QLocale::C)));
  EXPECT_EQ(none.translator, nullptr);
  EXPECT_EQ(YesText(), QStringLiteral("&Yes"));
}

}  // namespace
}  // namespace lumero
