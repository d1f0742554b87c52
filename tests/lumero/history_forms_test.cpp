// The progress form of the scan and the selection dialog over a data folder
// made by our own library.
#include <QTest>
#include <fstream>

#include "forms/data_file_forms.h"
#include "forms/history_forms.h"
#include "history_folder.h"
#include "test_seams.h"

namespace lumero {
namespace {

using HistoryForms = HistoryFolder;

// Shortcuts reach only the active window; on an X server without a window
// manager a shown window is not made active by itself.
void ShowActive(QWidget& form) {
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

TEST_F(HistoryForms, TheSelectionTicksEveryRowAndItsKeysTickAndUntickTheTableRows) {
  Scan();
  TfrmSelectUpdateItems form;
  form.Fill(table_);
  EXPECT_EQ(form.windowTitle(), "Select Update Items");
  EXPECT_TRUE(form.ui.table->isColumnHidden(HistoryTable::kView));
  EXPECT_TRUE(form.ui.table->isColumnHidden(HistoryTable::kDelete));
  EXPECT_FALSE(form.ui.table->isColumnHidden(HistoryTable::kStatus));
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(table_.Row(row).ticked) << row;

  ShowActive(form);
  QTest::keyClick(&form, Qt::Key_Minus, Qt::KeypadModifier);
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(table_.Row(row).ticked) << row;
  QTest::keyClick(&form, Qt::Key_Plus, Qt::KeypadModifier);
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(table_.Row(row).ticked) << row;
  // A tick in the dialog is the row's own.
  form.ui.table->model()->setData(form.ui.table->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(table_.Row(1).ticked);
  EXPECT_EQ(table_.BuildRequests(form.ui.cbxReloadAllHistory->isChecked(), 500).size(), 2u);
  EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/select_update_items.png")));
}

// Exposes the option a cell is drawn with.
struct StatusDelegate : HistoryStatusDelegate {
  using HistoryStatusDelegate::initStyleOption;
};

TEST_F(HistoryForms, AFailedRowShowsTheQuestionPictureAndALockedOneNone) {
  {
    std::ofstream damage(folder_ + "/F2.DAT", std::ios::binary | std::ios::trunc);
    damage << "xx";
  }
  Scan();
  ASSERT_EQ(table_.Row(1).state, kHistoryFailed);
  // A folder the library could not open shows as a row of its own.
  table_.AddFolderProblem("/data/MetaStock/Old", "File read or write error - -122");
  StatusDelegate delegate;
  for (int row = 0; row < 4; ++row) {
    QStyleOptionViewItem option;
    delegate.initStyleOption(&option, table_.index(row, HistoryTable::kStatus));
    EXPECT_EQ(!option.icon.isNull(), row == 1 || row == 3) << row;
  }
  TfrmSelectUpdateItems form;
  form.Fill(table_);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/select_update_items_failed.png")));
}

TEST(HistoryFormsResults, OkAcceptsAndCancelRefuses) {
  for (bool ok : {true, false}) {
    TfrmSelectUpdateItems form;
    ShowActive(form);
    if (ok) {
      form.ui.cmdOk->click();
    } else {
      QTest::keyClick(&form, Qt::Key_Escape);
    }
    EXPECT_EQ(form.result(), ok ? 1 : 2);
  }
  TfrmSelectUpdateItems form;
  QStringList zones;
  for (int i = 0; i < form.ui.cbxTimezone->count(); ++i) zones << form.ui.cbxTimezone->itemText(i);
  EXPECT_EQ(zones, (QStringList{"Биржевом", "Московском", "Локальном", "GMT"}));
}

TEST(HistoryFormsResults, TheLoadingBarShowsItsProgress) {
  TfrmLoadingBar bar;
  EXPECT_EQ(bar.windowTitle(), "Reading MetaStock Data Files");
  EXPECT_TRUE(bar.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(bar.windowFlags() & Qt::WindowStaysOnTopHint);
  bar.Progress(3, 12, QStringLiteral("Checking ABC - I-60"));
  EXPECT_EQ(bar.ui.prb1->maximum(), 12);
  EXPECT_EQ(bar.ui.prb1->value(), 3);
  EXPECT_EQ(bar.ui.lblLoad->text(), "Checking ABC - I-60");
  EXPECT_TRUE(bar.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/loading_bar.png")));
}

TEST(CreateFileForm, BrowseStartsInTheFolderOfTheBoxWhenItExists) {
  QTemporaryDir existing;
  ASSERT_TRUE(existing.isValid());
  test::ScriptedDialogs dialogs;
  TfrmCreateMSFile form(nullptr, dialogs);
  const struct {
    QString box, choice;
    QString start, after;
  } cases[] = {
      {"", "/data/one", "", "/data/one"},
      {existing.path(), "", existing.path(), existing.path()},  // cancelled: the box keeps its folder
      {existing.path() + "/missing", "/data/two", "", "/data/two"},
  };
  for (const auto& c : cases) {
    form.ui.txtPath->setText(c.box);
    dialogs.choices = {c.choice};
    form.ui.cmdBrowse->click();
    ASSERT_FALSE(dialogs.startFolders.empty());
    EXPECT_EQ(dialogs.startFolders.back(), c.start) << c.box.toStdString();
    EXPECT_EQ(dialogs.parents.back(), nullptr) << "no owner window";
    EXPECT_EQ(form.ui.txtPath->text(), c.after) << c.box.toStdString();
  }
  EXPECT_EQ(dialogs.captions.front(), QStringLiteral("Select Metastock Data folder"));
}

}  // namespace
}  // namespace lumero
