// Qt's own buttons and file dialogs in the desktop's language, from the
// catalogs that Qt's translations package installs.
#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <memory>

#include "forms/qt_translations.h"
#include "pump_until.h"

namespace lumero {
namespace {

// Takes the catalog out again, so that the program's other tests see Qt's English.
struct Installed {
  // Takes ownership of the translator that InstallQtTranslations returned; a null pointer is kept
  // too, so a test can assert on it while the destructor stays harmless.
  explicit Installed(QTranslator* t) : translator(t) {}
  ~Installed() {
    // Null when no catalog was found: nothing was installed, so there is nothing to remove or
    // delete.
    if (translator == nullptr) return;
    // Removed before it is deleted, so the application never keeps a pointer to a freed
    // translator, and Qt's texts fall back to English for the next test.
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  QTranslator* translator;
};

// Builds a fresh box each call, so its button text reflects whichever translators are installed at
// that moment.
QString YesText() {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Do you really want to exit?"),
                  QMessageBox::Yes | QMessageBox::No);
  return box.button(QMessageBox::Yes)->text();
}

QString LookInText() {
  QFileDialog dialog;
  // The widget-based dialog is forced so that its child label named "lookInLabel" exists; a
  // platform dialog would have no such child and the text would come back empty.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  return label != nullptr ? label->text() : QString();
}

TEST(QtTranslations, ARussianDesktopGetsQtsRussianButtonsAndFileDialog) {
  // Checks that no earlier test left a catalog installed; otherwise the comparisons after the
  // scope would prove nothing.
  ASSERT_EQ(YesText(), QStringLiteral("&Yes"));
  {
    Installed russian(InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
    ASSERT_NE(russian.translator, nullptr) << "Qt's translations package is missing";
    EXPECT_EQ(YesText(), QStringLiteral("&Да"));
    EXPECT_EQ(LookInText(), QStringLiteral("Перейти к:"));
  }
  // The scope has ended and the catalog has been removed, so both texts must be English again.
  EXPECT_EQ(YesText(), QStringLiteral("&Yes"));
  EXPECT_EQ(LookInText(), QStringLiteral("Look in:"));
}

// What the file dialog's type column says of a folder.
QString FolderType() {
  // The temporary folder exists only while this function runs, which is long enough for the
  // provider to see a real directory.
  QTemporaryDir folder;
  return QAbstractFileIconProvider().type(QFileInfo(folder.path()));
}

TEST(QtTranslations, ADesktopWithoutQtsTranslationGetsQtsRussianBesideTheProgramsRussianTexts) {
  ASSERT_EQ(FolderType(), QStringLiteral("Folder"));
  // Neither locale gets a Qt catalog of its own, so both fall back to the Russian one.
  for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::English, QLocale::UnitedStates)}) {
    SCOPED_TRACE(locale.name().toStdString());
    Installed russian(InstallQtTranslations(locale));
    ASSERT_NE(russian.translator, nullptr) << "Qt's translations package is missing";
    EXPECT_EQ(YesText(), QStringLiteral("&Да"));
    EXPECT_EQ(LookInText(), QStringLiteral("Перейти к:"));
    EXPECT_EQ(FolderType(), QStringLiteral("Папка")) << "the file chooser's type column";
  }
  EXPECT_EQ(YesText(), QStringLiteral("&Yes"));
}

TEST(QtTranslations, AnotherDesktopLanguageThatQtSpeaksKeepsItsOwn) {
  Installed german(InstallQtTranslations(QLocale(QLocale::German, QLocale::Germany)));
  ASSERT_NE(german.translator, nullptr);
  EXPECT_EQ(YesText(), QStringLiteral("&Ja"));
  EXPECT_EQ(FolderType(), QStringLiteral("Verzeichnis"));
}

TEST(QtTranslations, TheFileChoosersPicturesOfFoldersAreRussianOnTheScreen) {
  Installed russian(InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
  ASSERT_NE(russian.translator, nullptr);
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("MetaStock")));
  QFileDialog dialog(nullptr, QStringLiteral("Select directory with Metastock Data"), folder.path());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setViewMode(QFileDialog::Detail);
  dialog.resize(640, 400);
  dialog.show();
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  // Column 2 of the file system model is the type column, the same one whose header is checked
  // below.
  const QModelIndex entry = model->index(folder.path() + QStringLiteral("/MetaStock"), 2);
  // The model fills in its type strings after the view asks for them, so the test keeps Qt's event
  // loop running for up to ten seconds instead of reading the value once.
  ASSERT_TRUE(test::PumpUntil([&] { return model->data(entry).toString() == QStringLiteral("Папка"); }, 10000))
      << model->data(entry).toString().toStdString();
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Тип"));
  // The screenshot goes to the folder given by LUMERO_TEST_PICTURES, so a person can look at the
  // translated chooser.
  EXPECT_TRUE(dialog.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/file_chooser_russian.png")));
}

}  // namespace
}  // namespace lumero
