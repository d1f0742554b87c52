// The progress form of the scan and the selection dialog over a data folder
// made by our own library.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <vector>

#include "forms/cell_balloon.h"
#include "forms/data_file_forms.h"
#include "forms/history_forms.h"
#include "history_folder.h"
#include "history_view.h"
#include "logic/text/ansi_text.h"
#include "test_seams.h"
#include "tooltip_shown.h"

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

// Three rows come from the scan, and the ticks checked after each step are read from `table_`
// itself, so the dialog must change the table's rows rather than rows of its own.
TEST_F(HistoryForms, TheSelectionTicksEveryRowAndItsKeysTickAndUntickTheTableRows) {
  Scan();
  TfrmSelectUpdateItems form;
  // Filling hides the view and delete columns and ticks every row; a cell set later in the dialog
  // shows up in `table_.Row()`.
  form.Fill(table_);
  EXPECT_EQ(form.windowTitle(), "Select Update Items");
  EXPECT_TRUE(form.ui.table->isColumnHidden(HistoryTable::kView));
  EXPECT_TRUE(form.ui.table->isColumnHidden(HistoryTable::kDelete));
  EXPECT_FALSE(form.ui.table->isColumnHidden(HistoryTable::kStatus));
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(table_.Row(row).ticked) << row;

  // Shortcuts reach only the active window, so the keys below would do nothing unless the form is
  // made active first.
  ShowActive(form);
  // The keypad modifier marks the key as the number pad's minus, which unticks every row; the
  // keypad plus at the next step ticks them all again.
  QTest::keyClick(&form, Qt::Key_Minus, Qt::KeypadModifier);
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(table_.Row(row).ticked) << row;
  QTest::keyClick(&form, Qt::Key_Plus, Qt::KeypadModifier);
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(table_.Row(row).ticked) << row;
  // A tick in the dialog is the row's own.
  form.ui.table->model()->setData(form.ui.table->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(table_.Row(1).ticked);
  // With row 1 unticked, the request holds one entry for each ticked row, so 3 rows less 1 gives
  // 2.
  EXPECT_EQ(Request(form.ui.cbxReloadAllHistory->isChecked()).size(), 2u);
  EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/select_update_items.png")));
}

// Exposes the option a cell is drawn with.
struct StatusDelegate : HistoryStatusDelegate {
  using HistoryStatusDelegate::initStyleOption;
};

TEST_F(HistoryForms, AFailedRowShowsTheQuestionPictureAndALockedOneNone) {
  {
    // Truncating the second security's price file to two bytes makes the scan fail that security,
    // which is row 1.
    std::ofstream damage(folder_ + "/F2.DAT", std::ios::binary | std::ios::trunc);
    damage << "xx";
  }
  Scan();
  ASSERT_EQ(table_.Row(1).State(), kHistoryFailed);
  // A folder the library could not open shows as a row of its own.
  table_.AddFolderProblem("/data/MetaStock/Old", QStringLiteral("File read or write error - -122"));
  StatusDelegate delegate;
  for (int row = 0; row < 4; ++row) {
    QStyleOptionViewItem option;
    // `initStyleOption` is reachable through the using-declaration in `StatusDelegate`; the icon
    // in the option is the picture the cell would be drawn with.
    delegate.initStyleOption(&option, table_.index(row, HistoryTable::kStatus));
    // Only the failed row 1 and the folder-problem row 3 may carry a picture; rows 0 and 2 must
    // have none.
    EXPECT_EQ(!option.icon.isNull(), row == 1 || row == 3) << row;
  }
  TfrmSelectUpdateItems form;
  form.Fill(table_);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/select_update_items_failed.png")));
  // The same balloon as the main window's table.
  QTableView& view = *form.ui.table;
  test::RestOn(view, table_.index(1, HistoryTable::kStatus));
  // The balloon is looked up among the view's children, so it must be created with the view as an
  // ancestor.
  const CellBalloon* balloon = view.findChild<CellBalloon*>();
  ASSERT_NE(balloon, nullptr);
  EXPECT_TRUE(balloon->isVisible());
  EXPECT_EQ(balloon->title->text(), QStringLiteral("Failed"));
  // The balloon repeats the row's own error text, the same text the table keeps for that row.
  EXPECT_EQ(balloon->text->text(), table_.Row(1).errorText);
  EXPECT_FALSE(balloon->icon->pixmap().isNull());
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
    // Ok must leave 1 and Escape must leave 2; 2 is not QDialog's Rejected value of 0, so the form
    // sets its own result on cancel.
    EXPECT_EQ(form.result(), ok ? 1 : 2);
  }
  TfrmSelectUpdateItems form;
  QStringList zones;
  // The whole list is compared, so the count of time-zone entries and their order both matter.
  for (int i = 0; i < form.ui.cbxTimezone->count(); ++i) zones << form.ui.cbxTimezone->itemText(i);
  EXPECT_EQ(zones, (QStringList{"Биржевом", "Московском", "Локальном", "GMT"}));
}

TEST(HistoryFormsResults, TheLoadingBarShowsItsProgress) {
  TfrmLoadingBar bar;
  EXPECT_EQ(bar.windowTitle(), "Reading MetaStock Data Files");
  EXPECT_TRUE(bar.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(bar.windowFlags() & Qt::WindowStaysOnTopHint);
  // With a position of 3 and a maximum of 12, the bar's maximum becomes 12 and its value 3, and
  // the text is shown as given.
  bar.Progress(3, 12, QStringLiteral("Checking ABC - I-60"));
  EXPECT_EQ(bar.ui.prb1->maximum(), 12);
  EXPECT_EQ(bar.ui.prb1->value(), 3);
  EXPECT_EQ(bar.ui.lblLoad->text(), "Checking ABC - I-60");
  EXPECT_TRUE(bar.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/loading_bar.png")));
}

TEST(DataViewNumbers, PricesAndVolumesArePlainDecimalNumbers) {
  const std::pair<float, const char*> cases[] = {
      {100000.0f, "100000"}, {1500.0f, "1500"}, {0.0f, "0"}, {0.1f, "0.1"}, {1234567.0f, "1234567"},
      {16777216.0f, "16777216"}, {1e10f, "10000000000"}, {2.5e-5f, "0.000025"},
  };
  // The cases require no exponent form even for 1e10 and 2.5e-5, no trailing zeros, and "0.1" for
  // 0.1f; streaming `text` names the case that fails.
  for (const auto& [value, text] : cases) EXPECT_EQ(PlainNumberText(value), QString::fromLatin1(text)) << text;
}

// A security whose records the test gives; a record may fail to read.
class ListedFile final : public IMetaFile {
 public:
  // `failing` is a record index for `GetRecord` to refuse; the default -1 is already refused as a
  // negative index, so no record in range fails.
  explicit ListedFile(std::vector<PriceRec> records, int failing = -1) : records_(std::move(records)), failing_(failing) {}
  // The other members return fixed values, so only the record list and the failing index change
  // between cases.
  int Load() override { return 1; }
  int Save() override { return 0; }
  int Clear() override { return 1; }
  int GetCount() override { return static_cast<int>(records_.size()); }
  int GetRecord(int index, PriceRec* out) override {
    // A refused index returns 0 and leaves `*out` as it was.
    if (index == failing_ || index < 0 || index >= GetCount()) return 0;
    *out = records_[static_cast<std::size_t>(index)];
    return 1;
  }
  int AddRecord(const PriceRec*) override { return 0; }
  int GetInfo(SecurityRec*) override { return 1; }
  int IsValid() override { return 1; }
  const char* GetLastError() override { return ""; }
  void Release() override {}

 private:
  std::vector<PriceRec> records_;
  int failing_;
};

TEST(DataView, ShowsEveryRecordAndASecondFillLeavesNothingOfTheFirst) {
  TfrmMSDataView view;
  EXPECT_EQ(view.windowTitle(), QStringLiteral("MS Data View"));
  ListedFile many({{20160504, 1000000, 1.5f, 2, 1, 1.75f, 100000, 0, 0},
                   {20160504, 1005000, 1.75f, 2.25f, 1.5f, 2, 2500000, 0, 0},
                   {20160504, 1010000, 2, 2.5f, 1.75f, 2.25f, 0.5f, 0, 0}});
  ASSERT_TRUE(view.Fill(many));
  EXPECT_EQ(view.ui.lblCandlesCount->text(), QStringLiteral("Count of candles 3"));
  QStringList first;
  for (int column = 0; column < 7; ++column) first << view.ui.table->item(0, column)->text();
  // The second column joins the date and time as "2016-05-04 10:00:00", the four prices show four
  // decimals, and the volume shows as a plain number.
  EXPECT_EQ(first, (QStringList{"1", "2016-05-04 10:00:00", "1.5000", "2.0000", "1.0000", "1.7500", "100000"}));
  EXPECT_EQ(view.ui.table->item(1, 6)->text(), QStringLiteral("2500000"));
  // A volume of 0.5 keeps its fraction and is not rounded to a whole number.
  EXPECT_EQ(view.ui.table->item(2, 6)->text(), QStringLiteral("0.5"));
  // The size is raised to at least 640 by 420 so that the saved picture shows every column.
  view.resize(view.sizeHint().expandedTo(QSize(640, 420)));
  view.show();
  EXPECT_TRUE(view.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/ms_data_view_volumes.png")));
  view.hide();

  ListedFile fewer({{20160505, 0, 3, 4, 2, 3, 10, 0, 0}, {20160506, 0, 3, 4, 2, 3, 10, 0, 0}}, 1);
  ASSERT_TRUE(view.Fill(fewer));
  EXPECT_EQ(view.ui.lblCandlesCount->text(), QStringLiteral("Count of candles 2"));
  // The second fill shrinks the table from three rows to two.
  EXPECT_EQ(view.ui.table->rowCount(), 2);
  EXPECT_EQ(view.ui.table->item(0, 1)->text(), QStringLiteral("2016-05-05 00:00:00"));
  // The unreadable record shows "---" in its first column and leaves every other cell empty, not
  // holding the first fill's values.
  EXPECT_EQ(view.ui.table->item(1, 0)->text(), QStringLiteral("---"));
  for (int column = 1; column < 7; ++column)
    EXPECT_EQ(view.ui.table->item(1, column), nullptr) << "an unreadable record shows nothing of the last security";

  ListedFile none({});
  // A file with no records is refused, and the label keeps the count from the last fill.
  EXPECT_FALSE(view.Fill(none));
  EXPECT_EQ(view.ui.lblCandlesCount->text(), QStringLiteral("Count of candles 2")) << "nothing changed";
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
  // The same form is reused for each case, so each case sets both the box and the dialog's answer
  // again before clicking Browse.
  for (const auto& c : cases) {
    form.ui.txtPath->setText(c.box);
    dialogs.choices = {c.choice};
    form.ui.cmdBrowse->click();
    // Checked first so that `back()` is never called on an empty list.
    ASSERT_FALSE(dialogs.startFolders.empty());
    EXPECT_EQ(dialogs.startFolders.back(), c.start) << c.box.toStdString();
    EXPECT_EQ(dialogs.parents.back(), nullptr) << "no owner window";
    EXPECT_EQ(form.ui.txtPath->text(), c.after) << c.box.toStdString();
  }
  // The caption of the first dialog opened.
  EXPECT_EQ(dialogs.captions.front(), QStringLiteral("Select Metastock Data folder"));
}

// A folder longer than the box reads whole where the pointer rests on it,
// whether the form filled it in or the user chose it.
TEST(CreateFileForm, AFolderLongerThanTheBoxReadsWholeInItsTooltip) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  QString chosen = root.path();
  while (chosen.size() < 200) chosen += QStringLiteral("/Данные MetaStock");
  // The chosen folder must exist on disk for the Browse step further down.
  ASSERT_TRUE(QDir().mkpath(chosen));
  QString given = QStringLiteral("/home/trader");
  while (given.size() < 200) given += QStringLiteral("/MetaStock Data");
  test::ScriptedDialogs dialogs;
  TfrmCreateMSFile form(nullptr, dialogs);
  // The default folder is set before `show()`, and the next assertion requires the box to hold it
  // once the form is shown.
  form.defaultFolder = given;
  form.ui.txtSymbol->setText(QStringLiteral("SBER"));
  form.show();
  QLineEdit* box = form.ui.txtPath;
  ASSERT_EQ(box->text(), given);
  // Unless the text is wider than the box, the tooltip checks below would prove nothing about a
  // cut folder.
  ASSERT_LT(box->width(), box->fontMetrics().horizontalAdvance(given)) << "the folder is cut";
  const QPoint middle = box->rect().center();
  EXPECT_EQ(test::ToolTipShown(box, middle, QStringLiteral(LUMERO_TEST_PICTURES "/create_file_long_folder.png")),
            given);

  dialogs.choices = {chosen};
  // The dialog answers with `chosen`, and the tooltip must then follow the new text in the box.
  form.ui.cmdBrowse->click();
  EXPECT_EQ(test::ToolTipShown(box, middle, QStringLiteral(LUMERO_TEST_PICTURES "/create_file_chosen_folder.png")),
            chosen);
  EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/create_file_long_folder_form.png")));
}

}  // namespace
}  // namespace lumero
