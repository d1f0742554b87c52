/*
 * Exercises the settings dialog TfrmSettings against an in-memory pugixml document whose
 * <SETTINGS> children hold the stored values. A fake secret store, scripted file choosers and a
 * recording prompt are injected in their place. Each test builds the form through the fixture's
 * Open, drives its widgets with clicks and synthetic key and focus events, then checks the widgets
 * and what was left in the document or the secret store. The constructor loads the controls.
 * SaveControls and OK store them, while Cancel, Esc and the close box put back the controls as
 * they were shown. Passwords pass through PasswordSettings, which can answer later than the form
 * asks and keeps a state per element name.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "forms/settings_form.h"
#include "logic/settings/password_settings.h"
#include "pump_until.h"
#include "logic/settings/secret_store.h"
#include "logic/text/outside_text.h"
#include "test_seams.h"
#include "tooltip_shown.h"
#include "window_seams.h"

namespace lumero {
namespace {

// Members are destroyed in reverse order of declaration, so form_ goes first, while the document,
// passwords, dialogs and prompt it was given still exist. secrets_ is declared before passwords_
// because passwords_ is built with its address.
class SettingsForm : public ::testing::Test {
 protected:
  // The document holds <SETTINGS> with the given children.
  TfrmSettings& Open(const std::string& children = "") {
    // The children string is pasted in unescaped, so callers must pass well-formed XML. A parse
    // failure is only reported, and the test goes on with whatever the document then holds.
    const std::string text = "<?xml version=\"1.0\"?><SETTINGS>" + children + "</SETTINGS>";
    EXPECT_TRUE(document_.load_string(text.c_str()));
    // A second Open in one test replaces form_, so a reference returned by the earlier Open then
    // names a destroyed form. Tests that reopen go through form_ or rebind their reference.
    form_ = std::make_unique<TfrmSettings>(nullptr, document_.child("SETTINGS"), passwords_, dialogs_, prompt_);
    return *form_;
  }
  // A missing element gives "", the same as an empty one, so tests that must tell the two apart
  // use Has instead.
  std::string Stored(const char* name) const { return document_.child("SETTINGS").child(name).text().get(); }
  bool Has(const char* name) const { return bool(document_.child("SETTINGS").child(name)); }
  // Names come back in document order, which lets tests check the storing order and that elements
  // the form does not know keep their place.
  std::vector<std::string> ElementNames() const {
    std::vector<std::string> names;
    for (const pugi::xml_node child : document_.child("SETTINGS").children()) names.push_back(child.name());
    return names;
  }
  // The FocusOut event is delivered straight to the widget, so the form's focus-out handling runs
  // without a shown window or a real change of focus.
  static void LeaveFocus(QWidget* widget) {
    QFocusEvent event(QEvent::FocusOut);
    QApplication::sendEvent(widget, &event);
  }

  pugi::xml_document document_;
  test::MemorySecretStore secrets_;
  // The prefix given here shows up in the store's keys, as "test#txtPassword" in the later tests.
  PasswordSettings passwords_{&secrets_, QStringLiteral("test")};
  // Each chooser the form opens takes the next entry of choices, and its caption is appended to
  // captions. Tests count captions to see whether a chooser was opened.
  test::ScriptedDialogs dialogs_;
  // Records every box the form shows through the prompt, with its text, kind and parent, for the
  // code-page test to check.
  test::RecordingPrompt prompt_;
  std::unique_ptr<TfrmSettings> form_;
};

TEST_F(SettingsForm, FileWithoutChildrenGivesTheDefaults) {
  TfrmSettings& form = Open();
  const Ui::TfrmSettings& ui = form.ui;
  // The candle-count box is empty after construction as well. It gets its value only when shown,
  // as checked below.
  for (const QLineEdit* edit : {ui.txtProxyAuthUser, ui.txtProxyAuthPasswd, ui.txtLogin, ui.txtPassword,
                                ui.txtMetastockPath, ui.txtDownloadCandlesCount})
    EXPECT_EQ(edit->text(), QString()) << edit->objectName().toStdString();
  // 10 is the default interval, and both the spin value and its displayed text are checked because
  // they could disagree.
  EXPECT_EQ(ui.updownUpdateTimerInterval->value(), 10);
  EXPECT_EQ(ui.updownUpdateTimerInterval->text(), QStringLiteral("10"));
  for (const QCheckBox* box : {ui.chkAutoConnect, ui.chkUseProxyAuth, ui.chkUseMSFL, ui.chkUpdateTimer,
                               ui.cbxShowAlertAfterDownloadHistory, ui.chkOnlineDataExport})
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  // This is the only check box whose resource state is ticked, so an empty file leaves it on.
  EXPECT_TRUE(ui.chkAutoRefreshMSGraphics->isChecked());
  EXPECT_EQ(ui.cbxCandleTimeType->currentText(), QStringLiteral("Close"));
  EXPECT_EQ(ui.cbxTimezone->currentText(), QStringLiteral("Биржевое"));
  EXPECT_EQ(ui.cbxUpdateAction->currentText(), QStringLiteral("Спрашивать меня об обновлении"));
  EXPECT_EQ(ui.lbMetatockDataDir->count(), 0);
  EXPECT_FALSE(ui.cmdRemoveMetastockDataDir->isEnabled());
  // The MSFL box exists but is hidden, so it is checked against the form rather than the screen.
  EXPECT_FALSE(ui.chkUseMSFL->isVisibleTo(&form));

  form.show();
  EXPECT_EQ(ui.txtDownloadCandlesCount->text(), QStringLiteral("500")) << "filled only once shown";
  // The proxy user box follows the unticked proxy check box.
  EXPECT_FALSE(ui.txtProxyAuthUser->isEnabled());
  form.hide();
}

// The table gives the rule for stored check-box values. A positive number ticks and zero or text
// clears. A negative number leaves the box in its resource state: "-1" gives auto_connect false
// (resource clear) and auto_refresh true (resource ticked).
TEST_F(SettingsForm, CheckBoxValues) {
  struct Case {
    const char* stored;
    bool auto_connect;   // resource state: clear
    bool auto_refresh;   // resource state: ticked
  };
  const Case cases[] = {
      {"-1", false, true}, {"-5", false, true}, {"0", false, false},
      {"1", true, true},   {"2", true, true},   {"abc", false, false},
  };
  for (const Case& c : cases) {
    const std::string value = c.stored;
    // Each case reopens the document, so every row starts from a fresh form and the resource
    // states.
    TfrmSettings& form = Open("<chkAutoConnect>" + value + "</chkAutoConnect><chkAutoRefreshMSGraphics>" + value +
                              "</chkAutoRefreshMSGraphics>");
    EXPECT_EQ(form.ui.chkAutoConnect->isChecked(), c.auto_connect) << c.stored;
    EXPECT_EQ(form.ui.chkAutoRefreshMSGraphics->isChecked(), c.auto_refresh) << c.stored;
  }
}

TEST_F(SettingsForm, ComboBoxAndUpDownValues) {
  TfrmSettings& form = Open(
      "<cbxTimezone>3</cbxTimezone><cbxCandleTimeType>7</cbxCandleTimeType><cbxUpdateAction>x</cbxUpdateAction>"
      "<txtUpdateTimerInterval>25</txtUpdateTimerInterval><updownUpdateTimerInterval>30</updownUpdateTimerInterval>");
  // Index 3 selects the fourth time-zone item, GMT.
  EXPECT_EQ(form.ui.cbxTimezone->currentText(), QStringLiteral("GMT"));
  // A stored index of 7, beyond the items, leaves no item selected rather than being clamped.
  EXPECT_EQ(form.ui.cbxCandleTimeType->currentIndex(), -1) << "an index beyond the items selects nothing";
  // The text "x" is not a number and selects the first item.
  EXPECT_EQ(form.ui.cbxUpdateAction->currentIndex(), 0);
  // The up-down is loaded after its edit box and wins.
  EXPECT_EQ(form.ui.updownUpdateTimerInterval->value(), 30);
  EXPECT_EQ(form.ui.updownUpdateTimerInterval->text(), QStringLiteral("30"));

  // "abc" in the edit box is overridden by the up-down's 5000, which the range 1 to 1440 then
  // clamps.
  Open("<txtUpdateTimerInterval>abc</txtUpdateTimerInterval><updownUpdateTimerInterval>5000</updownUpdateTimerInterval>");
  EXPECT_EQ(form_->ui.updownUpdateTimerInterval->value(), 1440) << "kept within 1 to 1440";
  EXPECT_EQ(form_->ui.updownUpdateTimerInterval->text(), QStringLiteral("1440"));
  // Both elements are written from the one clamped value, so the file comes out consistent even
  // though it was read with 5000.
  form_->SaveControls(form_.get());
  EXPECT_EQ(Stored("txtUpdateTimerInterval"), "1440");
  EXPECT_EQ(Stored("updownUpdateTimerInterval"), "1440");
}

TEST_F(SettingsForm, FolderListStopsAtTheFirstEmptyItem) {
  // The count says 3, but the empty Item1 ends the list, so Item2 is never read.
  TfrmSettings& form = Open(
      "<lbMetatockDataDir_Count>3</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>/data/a</lbMetatockDataDir_Item0>"
      "<lbMetatockDataDir_Item1></lbMetatockDataDir_Item1><lbMetatockDataDir_Item2>/data/c</lbMetatockDataDir_Item2>");
  ASSERT_EQ(form.ui.lbMetatockDataDir->count(), 1);
  EXPECT_EQ(form.ui.lbMetatockDataDir->item(0)->text(), QStringLiteral("/data/a"));

  // A count that is not a number gives an empty list, even with Item0 present.
  Open("<lbMetatockDataDir_Count>abc</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>/x</lbMetatockDataDir_Item0>");
  EXPECT_EQ(form_->ui.lbMetatockDataDir->count(), 0);
}

TEST_F(SettingsForm, ShorterFolderListLeavesOldItemsInTheFile) {
  TfrmSettings& form = Open(
      "<lbMetatockDataDir_Count>3</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>/a</lbMetatockDataDir_Item0>"
      "<lbMetatockDataDir_Item1>/b</lbMetatockDataDir_Item1><lbMetatockDataDir_Item2>/c</lbMetatockDataDir_Item2>");
  ASSERT_EQ(form.ui.lbMetatockDataDir->count(), 3);
  // Deleting item 0 shifts the rest, so the second delete removes the original /c and leaves /b
  // alone.
  delete form.ui.lbMetatockDataDir->item(0);
  delete form.ui.lbMetatockDataDir->item(1);
  // Saving rewrites the count and only as many items as the list holds. Item1 and Item2 keep their
  // old text, and the count is all that limits the next load.
  form.SaveControls(&form);
  EXPECT_EQ(Stored("lbMetatockDataDir_Count"), "1");
  EXPECT_EQ(Stored("lbMetatockDataDir_Item0"), "/b");
  EXPECT_EQ(Stored("lbMetatockDataDir_Item1"), "/b");
  EXPECT_EQ(Stored("lbMetatockDataDir_Item2"), "/c");
  form.LoadControls(&form);
  EXPECT_EQ(form.ui.lbMetatockDataDir->count(), 1);
}

TEST_F(SettingsForm, CandleCountRuleRunsWhenFocusLeaves) {
  // The rule is not applied at load, so 70000 shows even though it lies above the rule's upper
  // bound.
  TfrmSettings& form = Open("<txtDownloadCandlesCount>70000</txtDownloadCandlesCount>");
  QLineEdit* count = form.ui.txtDownloadCandlesCount;
  EXPECT_EQ(count->text(), QStringLiteral("70000")) << "a loaded count stays until the box is left";
  // Traced rule: empty, non-numeric, negative or below-10 text becomes 10, values from 10 to 65000
  // stay, and anything above becomes 64000, even a value too large for an integer. Leading digits
  // are taken, so " 700x" gives 700.
  const std::pair<QString, QString> cases[] = {
      {"5", "10"},         {"abc", "10"},       {"", "10"},          {"-20", "10"},  {"10", "10"},
      {"65000", "65000"},  {"65001", "64000"},  {"70000", "64000"},  {"64500", "64500"},
      {"99999999999999999999", "64000"},        {" 700x", "700"},
  };
  for (const auto& [typed, expected] : cases) {
    count->setText(typed);
    LeaveFocus(count);
    EXPECT_EQ(count->text(), expected) << typed.toStdString();
  }
}

TEST_F(SettingsForm, NewFileListsElementsInStoringOrder) {
  TfrmSettings& form = Open();
  // A document with no children is filled in the order the form stores its controls, and each
  // control appends its element.
  form.SaveControls(&form);
  const std::vector<std::string> expected = {
      "chkAutoConnect",       "chkUseProxyAuth",          "txtProxyAuthUser",
      "txtProxyAuthPasswd",   "txtLogin",                 "txtPassword",
      "chkUseMSFL",           "lbMetatockDataDir_Count",  "txtMetastockPath",
      "txtDownloadCandlesCount", "chkUpdateTimer",        "txtUpdateTimerInterval",
      "updownUpdateTimerInterval", "cbxShowAlertAfterDownloadHistory", "cbxCandleTimeType",
      "cbxTimezone",          "chkAutoRefreshMSGraphics", "chkOnlineDataExport",
      "cbxUpdateAction",
  };
  EXPECT_EQ(ElementNames(), expected);
  // Check boxes are stored as "1" or "0", combo boxes as their index, and the empty folder list
  // writes a count of 0 and no items.
  EXPECT_EQ(Stored("chkAutoRefreshMSGraphics"), "1");
  EXPECT_EQ(Stored("chkAutoConnect"), "0");
  EXPECT_EQ(Stored("cbxTimezone"), "0");
  EXPECT_EQ(Stored("lbMetatockDataDir_Count"), "0");
}

TEST_F(SettingsForm, SavingOneControlStoresOnlyIt) {
  TfrmSettings& form = Open("<txtLogin>user</txtLogin>");
  form.ui.cbxTimezone->setCurrentIndex(2);
  form.ui.txtLogin->setText(QStringLiteral("changed"));
  // Passing one widget stores that control alone. txtLogin keeps the file's "user" despite the
  // edit, and the new cbxTimezone element goes after it.
  form.SaveControls(form.ui.cbxTimezone);
  EXPECT_EQ(ElementNames(), (std::vector<std::string>{"txtLogin", "cbxTimezone"}));
  EXPECT_EQ(Stored("cbxTimezone"), "2");
  EXPECT_EQ(Stored("txtLogin"), "user");
}

TEST_F(SettingsForm, UnknownElementsSurviveAStore) {
  // None of these elements belongs to a control, so a full store must leave them untouched and in
  // front of the elements it updates.
  TfrmSettings& form = Open(
      "<strAutoUpdate>1</strAutoUpdate><txtLogin>user</txtLogin><txtUpdateUrl>http://u/</txtUpdateUrl>"
      "<ShowLogTab>1</ShowLogTab>");
  form.ui.txtLogin->setText(QStringLiteral("other"));
  form.SaveControls(&form);
  EXPECT_EQ(Stored("strAutoUpdate"), "1");
  EXPECT_EQ(Stored("txtUpdateUrl"), "http://u/");
  EXPECT_EQ(Stored("ShowLogTab"), "1");
  EXPECT_EQ(Stored("txtLogin"), "other");
  EXPECT_EQ(ElementNames().front(), "strAutoUpdate");
}

TEST_F(SettingsForm, CancelRestoresTheLastStore) {
  TfrmSettings& form = Open("<txtLogin>from-file</txtLogin><chkAutoConnect>0</chkAutoConnect>");
  form.show();
  form.ui.txtLogin->setText(QStringLiteral("confirmed"));
  // OK stores the controls into the document, so the later Cancels restore "confirmed" and not the
  // file's original login.
  form.ui.cmdOk->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Stored("txtLogin"), "confirmed");

  form.show();
  form.ui.txtLogin->setText(QStringLiteral("abandoned"));
  form.ui.chkAutoConnect->setChecked(true);
  // Cancel undoes both the typed login and the ticked check box, and the document keeps the value
  // OK stored.
  form.ui.cmdCancel->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(form.ui.txtLogin->text(), QStringLiteral("confirmed"));
  EXPECT_FALSE(form.ui.chkAutoConnect->isChecked());
  EXPECT_EQ(Stored("txtLogin"), "confirmed");

  // Esc and the close box are the same Cancel.
  form.show();
  form.ui.txtLogin->setText(QStringLiteral("escaped"));
  // Esc is sent to the login box, not the dialog, and must still reach the dialog and cancel it.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form.ui.txtLogin, &escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.ui.txtLogin->text(), QStringLiteral("confirmed"));

  form.show();
  form.ui.txtLogin->setText(QStringLiteral("closed"));
  // close() counts as a rejection, so the edit is dropped the same way.
  form.close();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(form.ui.txtLogin->text(), QStringLiteral("confirmed"));
}

// Controls whose element the file lacks keep their state at a load, so a
// Cancel that loaded the file would keep their edits: it puts back every
// control as it was shown, however each of them was closed.
TEST_F(SettingsForm, CancelEscAndTheCloseBoxPutBackEveryControlAsItWasShown) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto cancelByButton = [](TfrmSettings& form) { form.ui.cmdCancel->click(); };
  const auto cancelByEscape = [](TfrmSettings& form) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // A spin box's focus sits in its inner line edit, so Esc is sent there to cancel from a child
    // that does not handle it itself.
    QApplication::sendEvent(form.ui.updownUpdateTimerInterval->findChild<QLineEdit*>(), &escape);
  };
  const auto cancelByCloseBox = [](TfrmSettings& form) { form.close(); };
  const std::pair<const char*, std::function<void(TfrmSettings&)>> cancels[] = {
      {"Cancel", cancelByButton}, {"Esc", cancelByEscape}, {"close box", cancelByCloseBox}};
  for (const auto& [way, cancel] : cancels) {
    SCOPED_TRACE(way);
    TfrmSettings& form = Open("<txtLogin>client</txtLogin><txtDownloadCandlesCount>700</txtDownloadCandlesCount>"
                              "<lbMetatockDataDir_Count>1</lbMetatockDataDir_Count>"
                              "<lbMetatockDataDir_Item0>/data/a</lbMetatockDataDir_Item0>");
    const Ui::TfrmSettings& ui = form.ui;
    form.show();
    std::ostringstream before;
    // The document is saved right after show, before any edit, so the end of the test can compare
    // it byte for byte.
    document_.save(before);
    ui.chkUpdateTimer->setChecked(true);
    ui.updownUpdateTimerInterval->setValue(1);
    ui.cbxShowAlertAfterDownloadHistory->setChecked(true);
    ui.chkUseProxyAuth->setChecked(true);
    // "5" would become 10 under the candle-count rule. Cancel must instead put back the 700 that
    // was shown.
    ui.txtDownloadCandlesCount->setText(QStringLiteral("5"));
    ui.txtLogin->setText(QStringLiteral("other"));
    // This typed password must never reach the secret store, as the last check of the loop
    // requires.
    ui.txtPassword->setText(QStringLiteral("typed"));
    ui.cbxTimezone->setCurrentIndex(3);
    ui.cbxCandleTimeType->setCurrentIndex(1);
    // The temporary folder exists, so Add accepts it and the list grows to two items before the
    // Cancel.
    dialogs_.choices = {folder.path()};
    ui.cmdAddMetastockDataDir->click();
    // Selecting a row enables Remove, so the later check that Remove is disabled shows that the
    // selection was cleared too.
    ui.lbMetatockDataDir->setCurrentRow(0);
    cancel(form);

    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(ui.chkUpdateTimer->isChecked());
    // The file has no interval element, so 10 here comes from the state at show and not from
    // reloading the file.
    EXPECT_EQ(ui.updownUpdateTimerInterval->value(), 10);
    EXPECT_EQ(ui.updownUpdateTimerInterval->text(), QStringLiteral("10"));
    EXPECT_FALSE(ui.cbxShowAlertAfterDownloadHistory->isChecked());
    EXPECT_FALSE(ui.chkUseProxyAuth->isChecked());
    EXPECT_FALSE(ui.txtProxyAuthUser->isEnabled());
    EXPECT_EQ(ui.txtDownloadCandlesCount->text(), QStringLiteral("700"));
    EXPECT_EQ(ui.txtLogin->text(), QStringLiteral("client"));
    EXPECT_EQ(ui.txtPassword->text(), QString());
    EXPECT_EQ(ui.cbxTimezone->currentIndex(), 0);
    EXPECT_EQ(ui.cbxCandleTimeType->currentIndex(), 0);
    ASSERT_EQ(ui.lbMetatockDataDir->count(), 1);
    EXPECT_EQ(ui.lbMetatockDataDir->item(0)->text(), QStringLiteral("/data/a"));
    EXPECT_FALSE(ui.cmdRemoveMetastockDataDir->isEnabled());
    std::ostringstream after;
    document_.save(after);
    EXPECT_EQ(after.str(), before.str()) << "nothing was stored";
    EXPECT_TRUE(secrets_.secrets.isEmpty());
  }
}

// Enter means OK wherever focus is on every page, also once a button was
// used; only a button that has the focus itself takes Enter as its click.
TEST_F(SettingsForm, EnterIsOkOnEveryPage) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TfrmSettings& form = Open();
  // Enter carries no text and is sent to a field, so the dialog sees it only if the field passes
  // it on.
  const auto pressEnter = [](QWidget* widget) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
  };
  // A button that was clicked with the mouse had the focus.
  const auto clickWithMouse = [](QAbstractButton* button) {
    // Focus-in, click and focus-out are replayed in that order to leave the button as a real mouse
    // click would, once it has had the focus.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(button, &in);
    button->click();
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(button, &out);
  };
  for (int page = 0; page < form.ui.pctrlSettings->count(); ++page) {
    QWidget* shown = form.ui.pctrlSettings->widget(page);
    form.ui.tree->setCurrentItem(form.ui.tree->topLevelItem(page));
    std::vector<QWidget*> fields = {form.ui.tree};
    // Only focusable, visible inputs of the shown page count. Push buttons are left out because
    // Enter on a focused button is its click, checked separately at the end.
    for (QWidget* child : shown->findChildren<QWidget*>())
      if ((qobject_cast<QLineEdit*>(child) || qobject_cast<QAbstractButton*>(child) ||
           qobject_cast<QComboBox*>(child) || qobject_cast<QAbstractItemView*>(child)) &&
          !qobject_cast<QPushButton*>(child) && child->isVisibleTo(&form) && child->focusPolicy() != Qt::NoFocus)
        fields.push_back(child);
    // The second round repeats every field after Add was used, because a push button that had the
    // focus in a dialog can become the default and take Enter from OK.
    for (const bool afterAdd : {false, true}) {
      for (QWidget* field : fields) {
        SCOPED_TRACE(shown->objectName().toStdString() + " " + field->objectName().toStdString() +
                     (afterAdd ? " after Добавить" : ""));
        form.ui.tree->setCurrentItem(form.ui.tree->topLevelItem(page));
        // A result of -1 makes sure a stale Accepted from the previous round cannot satisfy the
        // check.
        form.setResult(-1);
        form.show();
        if (afterAdd) {
          form.ui.tree->setCurrentItem(form.ui.tree->topLevelItem(1));
          dialogs_.choices = {folder.path()};
          clickWithMouse(form.ui.cmdAddMetastockDataDir);
          form.ui.tree->setCurrentItem(form.ui.tree->topLevelItem(page));
        }
        // The number of captions before Enter shows whether Enter opened a chooser instead of
        // confirming.
        const std::size_t choosers = dialogs_.captions.size();
        pressEnter(field);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(dialogs_.captions.size(), choosers) << "Enter opened a chooser";
        form.hide();
      }
    }
  }
  // A button with the focus: Enter is its click.
  form.ui.tree->setCurrentItem(form.ui.tree->topLevelItem(1));
  form.setResult(-1);
  form.show();
  // Tab focus gives the Add button the focus itself, so Enter is its click: the folder chooser
  // opens and the dialog stays open.
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(form.ui.cmdAddMetastockDataDir, &in);
  pressEnter(form.ui.cmdAddMetastockDataDir);
  EXPECT_EQ(dialogs_.captions.back(), QStringLiteral("Select directory with Metastock Data"));
  EXPECT_TRUE(form.isVisible());
  form.hide();
}

// OK by Enter in the candle-count box stores what leaving it for OK would.
TEST_F(SettingsForm, EnterInTheCandleCountBoxAppliesItsRule) {
  TfrmSettings& form = Open("<txtDownloadCandlesCount>70000</txtDownloadCandlesCount>");
  form.show();
  QLineEdit* count = form.ui.txtDownloadCandlesCount;
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Enter confirms without the box losing focus, and an unedited count stays at 70000 because the
  // rule runs only on edited text.
  QApplication::sendEvent(count, &enter);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Stored("txtDownloadCandlesCount"), "70000") << "a count nobody edited stays as it was read";

  form.show();
  count->selectAll();
  // Typing over the full selection leaves just "5".
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
  QApplication::sendEvent(count, &typed);
  ASSERT_EQ(count->text(), QStringLiteral("5"));
  // Enter applies the rule before OK stores, so 5 becomes 10 both in the document and in the box.
  QApplication::sendEvent(count, &enter);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Stored("txtDownloadCandlesCount"), "10");
  EXPECT_EQ(count->text(), QStringLiteral("10"));
}

// The store answers after the dialog is made (a keyring being unlocked): the
// box fills then, unless the user typed meanwhile, and a Cancel keeps it.
TEST_F(SettingsForm, PasswordBoxesFillWhenTheStoreAnswers) {
  // Keys are the fixture's prefix, '#', and the element name.
  secrets_.secrets = {{"test#txtPassword", QStringLiteral("real")}, {"test#txtProxyAuthPasswd", QStringLiteral("proxy")}};
  // Held reads wait until AnswerHeldReads, which stands for a keyring answering after the dialog
  // was built.
  secrets_.holdReads = true;
  // The proxy is ticked, so both passwords are asked for while the form loads.
  TfrmSettings& form = Open("<chkUseProxyAuth>1</chkUseProxyAuth><txtPassword/><txtProxyAuthPasswd/>");
  int answered = 0;
  QObject::connect(&form, &TfrmSettings::PasswordAnswered, [&] { ++answered; });
  EXPECT_EQ(form.ui.txtPassword->text(), QString());
  EXPECT_EQ(passwords_.StateOf("txtPassword"), PasswordSettings::State::loading);
  form.show();
  // Typing into the proxy box before the answer means the answer must not overwrite it.
  form.ui.txtProxyAuthPasswd->setText(QStringLiteral("typed"));
  secrets_.AnswerHeldReads();
  // The signal fires once per answered read, whether or not the answer was put into its box.
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(form.ui.txtPassword->text(), QStringLiteral("real"));
  EXPECT_EQ(form.ui.txtProxyAuthPasswd->text(), QStringLiteral("typed"));
  EXPECT_EQ(passwords_.StateOf("txtPassword"), PasswordSettings::State::known);
  // Cancel drops the typed proxy text and shows the proxy password the store gave, while the login
  // password keeps the store's value.
  form.ui.cmdCancel->click();
  EXPECT_EQ(form.ui.txtPassword->text(), QStringLiteral("real"));
  EXPECT_EQ(form.ui.txtProxyAuthPasswd->text(), QStringLiteral("proxy")) << "typed before the store answered";

  // Not answered in time: overdue, and nothing of it is stored; asked for
  // again meanwhile, the store is not asked (it owes the answer). The answer
  // that comes at last fills the box.
  form.LoadPassword("txtPassword");
  // A timed-out answer marks the password overdue and leaves its box empty. The signal still
  // fires, which takes the count to 3.
  secrets_.AnswerHeldReads(ISecretStore::Result::timed_out);
  EXPECT_EQ(passwords_.StateOf("txtPassword"), PasswordSettings::State::overdue);
  EXPECT_EQ(form.ui.txtPassword->text(), QString());
  EXPECT_EQ(answered, 3);
  // Because the login password is overdue, OK does not write its empty box over the "real" value
  // in the store.
  form.ui.cmdOk->click();
  EXPECT_EQ(secrets_.secrets.value("test#txtPassword"), QStringLiteral("real"));
  // Asking again while a read is owed starts no new read, so exactly one read is still held, yet
  // the signal fires at once, giving 4.
  form.LoadPassword("txtPassword");
  EXPECT_EQ(secrets_.HeldReads(), 1u) << "only the read that is owed its answer";
  EXPECT_EQ(answered, 4);
  // The late answer to the owed read fills the box and makes the state known, which is the fifth
  // answer.
  secrets_.AnswerHeldReads();
  EXPECT_EQ(passwords_.StateOf("txtPassword"), PasswordSettings::State::known);
  EXPECT_EQ(form.ui.txtPassword->text(), QStringLiteral("real"));
  EXPECT_EQ(answered, 5);
  EXPECT_EQ(secrets_.HeldReads(), 0u);
}

// Asking the store may bring up the desktop's unlock prompt: the proxy's
// password is asked for only while the proxy is used, and kept meanwhile.
TEST_F(SettingsForm, TheProxysPasswordIsAskedOfTheStoreOnlyWhileTheProxyIsUsed) {
  const QMap<QString, QString> held{{"test#txtPassword", QStringLiteral("real")},
                                    {"test#txtProxyAuthPasswd", QStringLiteral("proxy")}};
  secrets_.secrets = held;
  secrets_.holdReads = true;
  TfrmSettings& form = Open("<txtPassword/><txtProxyAuthPasswd/>");
  // The proxy check box is clear, so only the login password is read, and the proxy password stays
  // unknown.
  EXPECT_EQ(secrets_.HeldReads(), 1u) << "the login's password only";
  EXPECT_EQ(passwords_.StateOf("txtProxyAuthPasswd"), PasswordSettings::State::unknown);
  secrets_.AnswerHeldReads();
  form.show();
  form.ui.cmdOk->click();
  SettingsNode settings(document_.child("SETTINGS"));
  // StoreNow writes what is pending and waits up to two seconds. The proxy password, never read,
  // is left exactly as the store holds it.
  passwords_.StoreNow(settings, std::chrono::seconds(2));
  EXPECT_EQ(secrets_.secrets, held) << "the password not asked for stays as the store holds it";

  // Switched on in the open dialog, the box shows what the store holds; asked once.
  form.show();
  // Ticking the proxy in the open dialog starts the one read of its password.
  form.ui.chkUseProxyAuth->click();
  EXPECT_EQ(secrets_.HeldReads(), 1u);
  secrets_.AnswerHeldReads();
  EXPECT_EQ(form.ui.txtProxyAuthPasswd->text(), QStringLiteral("proxy"));
  // Unticking and ticking again starts no new read, and the box keeps the password it was given.
  form.ui.chkUseProxyAuth->click();
  form.ui.chkUseProxyAuth->click();
  EXPECT_EQ(secrets_.HeldReads(), 0u);
  EXPECT_EQ(form.ui.txtProxyAuthPasswd->text(), QStringLiteral("proxy"));
}

TEST_F(SettingsForm, ProxyFieldsFollowTheirCheckBox) {
  TfrmSettings& form = Open("<chkUseProxyAuth>1</chkUseProxyAuth>");
  form.show();
  // The labels follow the check box along with the edit boxes.
  const std::vector<QWidget*> fields = {form.ui.txtProxyAuthUser, form.ui.txtProxyAuthPasswd, form.ui.lblProxyLogin,
                                        form.ui.lblProxyPasswd};
  for (QWidget* field : fields) EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
  form.ui.chkUseProxyAuth->click();
  for (QWidget* field : fields) EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
  form.ui.chkUseProxyAuth->click();
  for (QWidget* field : fields) EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
  // Cancel loads the stored tick back, and the fields follow it.
  form.ui.chkUseProxyAuth->click();
  form.ui.cmdCancel->click();
  EXPECT_TRUE(form.ui.chkUseProxyAuth->isChecked());
  for (QWidget* field : fields) EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
}

TEST_F(SettingsForm, FoldersAreAddedOnlyWhenTheyExistAndRemovedBySelection) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TfrmSettings& form = Open();
  QListWidget* list = form.ui.lbMetatockDataDir;
  // The four clicks take, in order, a real folder, a folder that does not exist, an empty answer
  // that stands for a cancelled chooser, and the real folder again.
  dialogs_.choices = {folder.path(), folder.path() + "/missing", QString(), folder.path()};
  for (int i = 0; i < 4; ++i) form.ui.cmdAddMetastockDataDir->click();
  EXPECT_EQ(dialogs_.captions.front(), QStringLiteral("Select directory with Metastock Data"));
  ASSERT_EQ(list->count(), 2) << "duplicates are allowed, missing folders and cancels add nothing";
  EXPECT_EQ(list->item(0)->text(), folder.path());
  EXPECT_FALSE(form.ui.cmdRemoveMetastockDataDir->isEnabled());

  // Selecting the second copy enables Remove. Removing it leaves no selection, so Remove turns off
  // again.
  list->setCurrentRow(1);
  EXPECT_TRUE(form.ui.cmdRemoveMetastockDataDir->isEnabled());
  form.ui.cmdRemoveMetastockDataDir->click();
  EXPECT_EQ(list->count(), 1);
  EXPECT_TRUE(list->selectedItems().isEmpty());
  EXPECT_FALSE(form.ui.cmdRemoveMetastockDataDir->isEnabled());
}

// What the settings file's code page cannot hold never gets into the
// controls, so a save never writes a '?' in its place: typed characters are
// not taken, a chosen path is refused and the user told.
TEST_F(SettingsForm, TextTheCodePageCannotHoldIsNeitherTakenNorSaved) {
  TfrmSettings& form = Open();
  for (QLineEdit* edit : {form.ui.txtLogin, form.ui.txtPassword, form.ui.txtProxyAuthUser, form.ui.txtProxyAuthPasswd}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    // The proxy boxes start disabled because the proxy is off, and a disabled edit would ignore
    // the keys.
    edit->setEnabled(true);
    // Each character goes in as its own key press. Of "Müllerш€" only the ü is refused, while the
    // Cyrillic letter and the euro sign are kept.
    for (const QChar c : QStringLiteral("Müllerш€")) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &key);
    }
    EXPECT_EQ(edit->text(), QStringLiteral("Mllerш€"));
  }

  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString foreign = root.filePath(QStringLiteral("Müller"));
  const QString russian = root.filePath(QStringLiteral("Данные"));
  ASSERT_TRUE(QDir().mkpath(foreign) && QDir().mkpath(russian));
  // Chooser answers in order: a folder whose name has the refused character, a Cyrillic-named
  // folder, and a program path inside the first folder.
  dialogs_.choices = {foreign, russian, foreign + QStringLiteral("/mswin")};
  // Told over the dialog while it is open, as the dialog's own boxes.
  prompt_.OpenNow(&form, [&] {
    form.ui.cmdAddMetastockDataDir->click();
    form.ui.cmdAddMetastockDataDir->click();
    form.ui.cmdBrowseMetastock->click();
  });
  const QString text = QStringLiteral("\nсодержит символы, которых нет в кодовой странице программы: его нельзя ни "
                                      "сохранить в настройках, ни передать библиотеке MetaStock.");
  QStringList told;
  for (const auto& box : prompt_.told) {
    told << box.text;
    EXPECT_EQ(box.kind, IPrompt::Kind::warning);
    EXPECT_EQ(box.over, &form);
  }
  // Only the two paths with the refused character produce warnings, each made of "Путь", the path
  // as OutsideText renders it, and the shared explanation.
  EXPECT_EQ(told, (QStringList{QStringLiteral("Путь\n") + OutsideText(foreign) + text,
                               QStringLiteral("Путь\n") + OutsideText(foreign + QStringLiteral("/mswin")) + text}));
  ASSERT_EQ(form.ui.lbMetatockDataDir->count(), 1);
  EXPECT_EQ(form.ui.lbMetatockDataDir->item(0)->text(), russian);
  // The refused program path leaves the path box empty rather than putting in a partial value.
  EXPECT_TRUE(form.ui.txtMetastockPath->text().isEmpty());

  form.ui.cmdOk->click();
  // With refused text kept out of the controls, no stored value contains the '?' a failed
  // conversion would write.
  for (const char* name : {"txtLogin", "txtProxyAuthUser", "lbMetatockDataDir_Item0"})
    EXPECT_EQ(Stored(name).find('?'), std::string::npos) << name;
  SettingsNode settings(document_.child("SETTINGS"));
  passwords_.StoreNow(settings, std::chrono::seconds(2));
  // The password reaches the store with the characters the box kept.
  EXPECT_EQ(secrets_.secrets.value(QStringLiteral("test#txtPassword")), QStringLiteral("Mllerш€"));
}

TEST_F(SettingsForm, MetaStockProgramIsChosenFromAFileDialog) {
  TfrmSettings& form = Open("<txtMetastockPath>/old/mswin.exe</txtMetastockPath>");
  // The first answer is empty, which stands for a cancelled chooser, and the second is the new
  // program path.
  dialogs_.choices = {QString(), QStringLiteral("/opt/ms/mswin.exe")};
  form.ui.cmdBrowseMetastock->click();
  EXPECT_EQ(form.ui.txtMetastockPath->text(), QStringLiteral("/old/mswin.exe")) << "a cancel changes nothing";
  form.ui.cmdBrowseMetastock->click();
  EXPECT_EQ(form.ui.txtMetastockPath->text(), QStringLiteral("/opt/ms/mswin.exe"));
  // The recorded caption holds the title, then '|', then the file filter that the last test in
  // this file takes apart.
  EXPECT_TRUE(dialogs_.captions.front().startsWith(QStringLiteral("Set MetaStock Application|Metastock (")));
}

TEST_F(SettingsForm, TheMetaStockPathTakesThePagesWidthWithTheWholePathAsItsTooltip) {
  const QString path = QStringLiteral("/home/trader/.wine/drive_c/Program Files/Equis/MetaStock/mswin.exe");
  TfrmSettings& form = Open("<txtMetastockPath>" + path.toStdString() + "</txtMetastockPath>");
  // A fixed size makes the width comparisons and the saved pictures repeatable.
  form.resize(551, 568);
  form.show();
  form.ui.tree->setCurrentItem(form.ui.tree->topLevelItem(form.ui.pctrlSettings->indexOf(form.ui.tsMetastock)));
  // Processing events lets the layout settle after the page switch, before the widths are read.
  QCoreApplication::processEvents();
  const QLineEdit* box = form.ui.txtMetastockPath;
  EXPECT_EQ(box->width(), form.ui.lbMetatockDataDir->width()) << "as wide as the folder list above it";
  EXPECT_GT(box->width(), form.ui.grpOffline->width() * 2 / 3);
  // The tooltip holds the whole path even where the box cuts it.
  EXPECT_EQ(test::ToolTipReads(*box), path);
  dialogs_.choices = {QStringLiteral("/opt/ms/mswin.exe")};
  // A browsed path replaces the tooltip along with the text.
  form.ui.cmdBrowseMetastock->click();
  EXPECT_EQ(test::ToolTipReads(*box), QStringLiteral("/opt/ms/mswin.exe"));
  form.hide();
}

// The chooser's filter in Qt's own file dialog, over a folder of the program's files.
// A data folder longer than the list reads whole where the pointer rests on
// it, however it came into the list: loaded, added, or put back by a Cancel.
TEST_F(SettingsForm, AFolderLongerThanTheListReadsWholeInItsTooltip) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // The path is built past 200 characters out of Cyrillic folder names and then created, because
  // Add accepts only existing folders.
  QString added = root.path();
  while (added.size() < 200) added += QStringLiteral("/Данные MetaStock");
  ASSERT_TRUE(QDir().mkpath(added));
  // The loaded folder need not exist: loading does no such check.
  std::string loaded = "/home/trader";
  while (loaded.size() < 200) loaded += "/MetaStock Data";
  TfrmSettings& form =
      Open("<lbMetatockDataDir_Count>1</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>" + loaded +
           "</lbMetatockDataDir_Item0>");
  form.resize(551, 568);
  form.show();
  form.ui.tree->setCurrentItem(form.ui.tree->topLevelItem(form.ui.pctrlSettings->indexOf(form.ui.tsMetastock)));
  QListWidget* list = form.ui.lbMetatockDataDir;
  dialogs_.choices = {added};
  form.ui.cmdAddMetastockDataDir->click();
  ASSERT_EQ(list->count(), 2);
  QCoreApplication::processEvents();
  // If the text fitted the viewport, a tooltip showing it would prove nothing, so the test stops
  // here.
  ASSERT_LT(list->viewport()->width(), list->fontMetrics().horizontalAdvance(added)) << "the folder is cut";

  // Rests the pointer on the row's centre and returns the tooltip shown there, saving a picture of
  // it under the given name.
  const auto tip = [&](int row, const char* picture) {
    return test::ToolTipShown(list->viewport(), list->visualItemRect(list->item(row)).center(),
                              QStringLiteral(LUMERO_TEST_PICTURES "/%1.png").arg(QLatin1String(picture)));
  };
  EXPECT_EQ(tip(0, "settings_long_folder_loaded"), QString::fromStdString(loaded));
  EXPECT_EQ(tip(1, "settings_long_folder_added"), added);
  EXPECT_TRUE(form.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/settings_long_folders.png")));

  // After Cancel and a new show, the list is back to the one loaded folder, and its tooltip must
  // still read whole.
  form.ui.cmdCancel->click();
  form.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(tip(0, "settings_long_folder_put_back"), QString::fromStdString(loaded));
  form.hide();
}

TEST_F(SettingsForm, TheProgramChooserShowsTheProgramFileOfThisPlatformAndOfWindows) {
  TfrmSettings& form = Open();
  form.ui.cmdBrowseMetastock->click();
  ASSERT_EQ(dialogs_.captions.size(), 1u);
  // The filter is the part of the caption after the first '|'.
  const QString filter = dialogs_.captions.front().section(QLatin1Char('|'), 1);

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Creates empty files: two program names that should be offered, and two that should not.
  for (const char* name : {"mswin", "mswin.exe", "mswin.ini", "readme.txt"}) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QFileDialog dialog(nullptr, QString(), QString(), filter);
  // Qt's own dialog is forced so that its model and list view exist as child objects the test can
  // find.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* files = dialog.findChild<QFileSystemModel*>();
  auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  ASSERT_TRUE(files != nullptr && list != nullptr);
  bool loaded = false;
  // The folder loads asynchronously, and the wait below is capped at 10000 ms.
  QObject::connect(files, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
    loaded = loaded || path == folder.path();
  });
  dialog.setDirectory(folder.path());
  ASSERT_TRUE(test::PumpUntil([&] { return loaded; }, 10000));
  QCoreApplication::processEvents();
  QStringList offered;
  const QModelIndex root = list->rootIndex();
  for (int row = 0; row < list->model()->rowCount(root); ++row) {
    const QModelIndex index = list->model()->index(row, 0, root);
    // Only enabled rows are counted, because names the filter does not match can still be listed,
    // disabled.
    if (index.flags() & Qt::ItemIsEnabled) offered << index.data().toString();
  }
  offered.sort();
  EXPECT_EQ(offered, (QStringList{"mswin", "mswin.exe"})) << filter.toStdString();
}

TEST_F(SettingsForm, ExecAtPageSelectsThePageThroughTheTree) {
  TfrmSettings& form = Open();
  // Pages change only through the tree, so the tab widget's own bar is hidden.
  EXPECT_FALSE(form.ui.pctrlSettings->tabBar()->isVisibleTo(&form));
  ASSERT_EQ(form.ui.tree->topLevelItemCount(), 3);
  EXPECT_EQ(form.ui.tree->topLevelItem(1)->text(0), QStringLiteral("Metastock"));

  const auto show_and_confirm = [&](QWidget* page) {
    // The zero-delay timer clicks OK once exec's event loop is running, so ExecAtPage returns with
    // the result.
    QTimer::singleShot(0, form.ui.cmdOk, &QPushButton::click);
    return form.ExecAtPage(page);
  };
  EXPECT_EQ(show_and_confirm(form.ui.tsMetastock), QDialog::Accepted);
  EXPECT_EQ(form.ui.pctrlSettings->currentWidget(), form.ui.tsMetastock);
  // A null page opens the Connection page, the first one.
  EXPECT_EQ(show_and_confirm(nullptr), QDialog::Accepted);
  EXPECT_EQ(form.ui.pctrlSettings->currentWidget(), form.ui.tsConnection);
  show_and_confirm(form.ui.tsUpdate);
  EXPECT_EQ(form.ui.pctrlSettings->currentWidget(), form.ui.tsUpdate);
  // The login box is not a page, so the page selected last, Update, stays.
  show_and_confirm(form.ui.txtLogin);
  EXPECT_EQ(form.ui.pctrlSettings->currentWidget(), form.ui.tsUpdate) << "a widget that is no page changes nothing";
}

// The Connection page opens where the user types first: the login a first
// start asks for, else the password (a refused login asks to change it),
// ready to be typed over. Other pages leave the focus to the dialog.
TEST_F(SettingsForm, TheConnectionPageOpensWithTheFocusWhereTheUserTypesFirst) {
  const auto focusWhenShown = [this](QWidget* page) {
    QWidget* focus = nullptr;
    QString selected;
    // Runs when the dialog shows, records where the focus is and what text is selected, then
    // cancels so that ExecAtPage returns.
    test::WhenShown<TfrmSettings>([&](TfrmSettings& settings) {
      focus = settings.focusWidget();
      if (auto* edit = qobject_cast<QLineEdit*>(focus)) selected = edit->selectedText();
      settings.ui.cmdCancel->click();
    });
    form_->ExecAtPage(page);
    return std::make_pair(focus, selected);
  };
  TfrmSettings& first = Open();
  // With an empty file the login is what the user must type first.
  EXPECT_EQ(focusWhenShown(first.ui.tsConnection).first, first.ui.txtLogin);
  EXPECT_EQ(focusWhenShown(nullptr).first, first.ui.txtLogin) << "the first page is the Connection page";

  TfrmSettings& known = Open("<txtLogin>client</txtLogin><txtPassword>cGFzcw==</txtPassword>");
  // With a login stored, the focus goes to the password with all of it selected. The stored base64
  // text is expected to load as "pass".
  const auto [focus, selected] = focusWhenShown(known.ui.tsConnection);
  EXPECT_EQ(focus, known.ui.txtPassword);
  EXPECT_EQ(selected, QStringLiteral("pass"));
  // The Metastock page does not put the focus on either Connection field.
  const QWidget* metastock = focusWhenShown(known.ui.tsMetastock).first;
  EXPECT_NE(metastock, known.ui.txtLogin);
  EXPECT_NE(metastock, known.ui.txtPassword);
}

TEST_F(SettingsForm, ValuesWithoutASettingsElement) {
  pugi::xml_document empty;
  // With a null node, GetValue gives the caller's default, and SetValue and SaveControls have no
  // document to write into.
  TfrmSettings form(nullptr, pugi::xml_node(), passwords_, dialogs_, prompt_);
  EXPECT_EQ(form.GetValue("txtLogin", "d"), "d");
  form.SetValue("txtLogin", "x");
  form.SaveControls(&form);

  TfrmSettings& bound = Open();
  // A true flag is stored as "1".
  bound.SetBoolValue("flag", true);
  bound.SetValue("name", "v");
  EXPECT_EQ(bound.GetValue("flag", ""), "1");
  // After rebinding to an empty document, reads fall back to the default, while the fixture's
  // document keeps the "v" written before.
  bound.SetSettingsNode(empty);
  EXPECT_EQ(bound.GetValue("name", "d"), "d");
  EXPECT_EQ(Stored("name"), "v");
}

TEST_F(SettingsForm, PasswordBoxesGoToTheSecretStore) {
  // An old file holds the login password as base64 in its element, and it loads into the box as
  // the next line expects.
  TfrmSettings& form = Open("<chkUseProxyAuth>1</chkUseProxyAuth><txtPassword>" + std::string("7+Dw7uv8") +
                            "</txtPassword>");
  EXPECT_EQ(form.ui.txtPassword->text(), QStringLiteral("пароль")) << "an old file's base64 password is read";
  form.ui.txtProxyAuthPasswd->setText(QStringLiteral("proxy secret"));
  form.SaveControls(&form);
  SettingsNode settings(document_.child("SETTINGS"));
  // StoreNow moves both passwords into the secret store and leaves their elements in the file, but
  // empty.
  passwords_.StoreNow(settings, std::chrono::seconds(2));
  EXPECT_EQ(Stored("txtPassword"), "");
  EXPECT_EQ(Stored("txtProxyAuthPasswd"), "");
  EXPECT_TRUE(Has("txtPassword"));
  EXPECT_EQ(secrets_.secrets.value("test#txtPassword"), QStringLiteral("пароль"));

  form.ui.txtPassword->clear();
  form.ui.txtProxyAuthPasswd->clear();
  // The boxes were cleared and the elements are empty, so the passwords can come back only from
  // the store.
  form.LoadControls(&form);
  EXPECT_EQ(form.ui.txtPassword->text(), QStringLiteral("пароль"));
  EXPECT_EQ(form.ui.txtProxyAuthPasswd->text(), QStringLiteral("proxy secret"));
}

// The store did not answer while the dialog loaded (a locked keyring): OK
// leaves the passwords it holds, once it answers, except one the user typed.
TEST_F(SettingsForm, OkKeepsThePasswordsTheStoreDidNotGiveUnlessTheUserTypedOne) {
  secrets_.secrets = {{"test#txtPassword", QStringLiteral("real")}, {"test#txtProxyAuthPasswd", QStringLiteral("proxy")}};
  // While the store is unavailable, the reads at load time out, so the boxes load empty and the
  // passwords are overdue.
  secrets_.available = false;
  secrets_.unanswered = ISecretStore::Result::timed_out;
  TfrmSettings& form = Open("<txtPassword/><txtProxyAuthPasswd/>");
  EXPECT_EQ(form.ui.txtPassword->text(), QString());
  // The store is back before OK. The untouched login password keeps the store's "real", and the
  // typed proxy password replaces "proxy".
  secrets_.available = true;
  form.ui.txtProxyAuthPasswd->setText(QStringLiteral("typed"));
  form.ui.cmdOk->click();
  SettingsNode settings(document_.child("SETTINGS"));
  passwords_.StoreNow(settings, std::chrono::seconds(2));
  EXPECT_EQ(secrets_.secrets.value("test#txtPassword"), QStringLiteral("real"));
  EXPECT_EQ(secrets_.secrets.value("test#txtProxyAuthPasswd"), QStringLiteral("typed"));
  EXPECT_EQ(Stored("txtPassword"), "");
  EXPECT_EQ(Stored("txtProxyAuthPasswd"), "");
}

// OK asks the secret store nothing (saves do, without waiting): a store that
// would hold a call (a keyring's prompt) holds up nothing, and the password
// waits in its element, in base64, for a save.
TEST_F(SettingsForm, OkLeavesThePasswordsToTheSave) {
  // Writes are held, as a keyring prompt would hold them, to show that OK waits on none.
  secrets_.holdWrites = true;
  TfrmSettings& form = Open("<txtLogin>before</txtLogin>");
  form.show();
  form.ui.txtLogin->setText(QStringLiteral("edited"));
  form.ui.txtPassword->setText(QStringLiteral("пароль"));
  form.ui.cmdOk->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // OK made no write to the store.
  EXPECT_EQ(secrets_.writes, 0);
  EXPECT_EQ(Stored("txtLogin"), "edited");
  // The password waits in its element as base64 until a save hands it to the store, and the form
  // counts it as known meanwhile.
  EXPECT_EQ(Stored("txtPassword"), "7+Dw7uv8");
  EXPECT_EQ(passwords_.StateOf("txtPassword"), PasswordSettings::State::known);
}

TEST_F(SettingsForm, Picture) {
  // The data fills every page, so each picture shows real content.
  TfrmSettings& form = Open(
      "<chkUseProxyAuth>1</chkUseProxyAuth><txtLogin>client</txtLogin><txtPassword>cGFzcw==</txtPassword>"
      "<lbMetatockDataDir_Count>2</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>/data/ms1</lbMetatockDataDir_Item0>"
      "<lbMetatockDataDir_Item1>/data/ms2</lbMetatockDataDir_Item1>"
      "<txtMetastockPath>/home/trader/.wine/drive_c/Program Files/Equis/MetaStock/mswin.exe</txtMetastockPath>");
  form.show();
  const std::pair<QWidget*, const char*> pages[] = {
      {form.ui.tsConnection, "connection"}, {form.ui.tsMetastock, "metastock"}, {form.ui.tsUpdate, "update"}};
  for (const auto& [page, name] : pages) {
    // Each page is chosen through the tree, as a user would, and checked before its picture is
    // taken.
    form.ui.tree->setCurrentItem(form.ui.tree->topLevelItem(form.ui.pctrlSettings->indexOf(page)));
    ASSERT_EQ(form.ui.pctrlSettings->currentWidget(), page);
    const QString file = QStringLiteral(LUMERO_TEST_PICTURES "/settings_%1.png").arg(QLatin1String(name));
    EXPECT_TRUE(form.grab().save(file)) << file.toStdString();
  }
  form.hide();
}

}  // namespace
}  // namespace lumero
