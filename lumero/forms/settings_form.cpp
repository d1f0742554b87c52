#include "settings_form.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QValidator>
#include <QTreeWidgetItem>

#include "dialogs.h"
#include "forms/plain_text.h"
#include "forms/screen_fit.h"
#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "logic/prompts/prompt.h"
#include "logic/settings/settings_controls.h"

namespace lumero {

namespace {

constexpr int kPageRole = Qt::UserRole;

// Takes only what the settings file's code page holds: anything else would
// be stored as '?' and never come back.
class AnsiValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override { return FitsAnsi(input) ? Acceptable : Invalid; }
};

bool Inside(const QObject* object, const QObject* root) {
  for (; object != nullptr; object = object->parent())
    if (object == root) return true;
  return false;
}

}  // namespace

TfrmSettings::TfrmSettings(QWidget* owner, pugi::xml_node settings, PasswordSettings& passwords, IDialogs& dialogs,
                           IPrompt& prompt)
    : QDialog(owner), settings_(settings), passwords_(passwords), dialogs_(dialogs), prompt_(prompt) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  // The spin box's own edit is the interval's edit box, stored under its own name.
  ui.updownUpdateTimerInterval->findChild<QLineEdit*>()->setObjectName(QStringLiteral("txtUpdateTimerInterval"));

  // Esc and the close box reach the action through reject.
  actCancel_ = new QAction(QStringLiteral("Cancel"), this);
  actCancel_->setObjectName(QStringLiteral("actCancel"));
  connect(actCancel_, &QAction::triggered, this, &TfrmSettings::actCancelExecute);
  connect(ui.cmdCancel, &QPushButton::clicked, actCancel_, &QAction::trigger);
  connect(ui.cmdOk, &QPushButton::clicked, this, &TfrmSettings::cmdOkClick);
  connect(ui.tree, &QTreeWidget::currentItemChanged, this, &TfrmSettings::treeChange);
  // Like a click, a change by code (a load) also updates the proxy fields.
  connect(ui.chkUseProxyAuth, &QCheckBox::toggled, this, &TfrmSettings::chkUseProxyAuthClick);
  connect(ui.cmdAddMetastockDataDir, &QPushButton::clicked, this, &TfrmSettings::cmdAddMetastockDataDirClick);
  connect(ui.cmdRemoveMetastockDataDir, &QPushButton::clicked, this, &TfrmSettings::cmdRemoveMetastockDataDirClick);
  connect(ui.cmdBrowseMetastock, &QPushButton::clicked, this, &TfrmSettings::cmdBrowseMetastockClick);
  // A path longer than the box still reads whole when the pointer rests on it.
  connect(ui.txtMetastockPath, &QLineEdit::textChanged, ui.txtMetastockPath,
          [this](const QString& path) { SetPlainToolTip(*ui.txtMetastockPath, OutsideText(path)); });
  // So does a folder longer than the list, however it came in (loaded, added, put back by a Cancel).
  ShowCellsPlain(*ui.lbMetatockDataDir);
  connect(ui.lbMetatockDataDir->model(), &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row)
              if (QListWidgetItem* item = ui.lbMetatockDataDir->item(row)) item->setToolTip(OutsideText(item->text()));
          });
  connect(ui.lbMetatockDataDir, &QListWidget::itemSelectionChanged, this, &TfrmSettings::lbMetatockDataDirClick);
  ui.txtDownloadCandlesCount->installEventFilter(this);
  auto* ansiOnly = new AnsiValidator(this);
  for (QLineEdit* edit : {ui.txtLogin, ui.txtPassword, ui.txtProxyAuthUser, ui.txtProxyAuthPasswd})
    edit->setValidator(ansiOnly);

  FormCreate();
}

TfrmSettings::~TfrmSettings() = default;

void TfrmSettings::FormCreate() {
  for (int i = 0; i < ui.pctrlSettings->count(); ++i) {
    auto* node = new QTreeWidgetItem(ui.tree, QStringList(ui.pctrlSettings->tabText(i)));
    node->setData(0, kPageRole, QVariant::fromValue(static_cast<QObject*>(ui.pctrlSettings->widget(i))));
  }
  ui.pctrlSettings->tabBar()->hide();
  ui.pctrlSettings->setCurrentIndex(0);
  LoadControls(this);
}

void TfrmSettings::SetSettingsNode(pugi::xml_node settings) { settings_.set_node(settings); }

template <typename Visit>
void TfrmSettings::ForEachStored(QObject* root, Visit visit) {
  for (const StoredControl& control : StoredSettingsControls()) {
    QObject* widget = findChild<QObject*>(QString::fromLatin1(control.name));
    if (widget != nullptr && Inside(widget, root)) visit(control, widget);
  }
}

void TfrmSettings::SaveControls(QObject* root) {
  ForEachStored(root, [this](const StoredControl& control, QObject* widget) {
    const std::string name = control.name;
    switch (control.kind) {
      case ControlKind::edit:
        StoreEdit(settings_, name, static_cast<QLineEdit*>(widget)->text());
        break;
      case ControlKind::password_edit:
        passwords_.Store(settings_, name, static_cast<QLineEdit*>(widget)->text());
        break;
      case ControlKind::check_box:
        settings_.SetBoolValue(name, static_cast<QCheckBox*>(widget)->isChecked());
        break;
      case ControlKind::combo_box:
        settings_.SetValue(name, std::to_string(static_cast<QComboBox*>(widget)->currentIndex()));
        break;
      case ControlKind::up_down:
        settings_.SetValue(name, std::to_string(static_cast<QSpinBox*>(widget)->value()));
        break;
      case ControlKind::list_box: {
        QStringList items;
        const auto* list = static_cast<QListWidget*>(widget);
        for (int i = 0; i < list->count(); ++i) items.append(list->item(i)->text());
        StoreList(settings_, name, items);
        break;
      }
    }
  });
}

void TfrmSettings::LoadControls(QObject* root) {
  ForEachStored(root, [this](const StoredControl& control, QObject* widget) {
    const std::string name = control.name;
    switch (control.kind) {
      case ControlKind::edit:
        static_cast<QLineEdit*>(widget)->setText(LoadEdit(settings_, name));
        break;
      case ControlKind::password_edit:
        LoadPassword(name);
        break;
      case ControlKind::check_box:
        if (const std::optional<bool> checked = LoadCheckBox(settings_, name))
          static_cast<QCheckBox*>(widget)->setChecked(*checked);
        break;
      case ControlKind::combo_box: {
        auto* box = static_cast<QComboBox*>(widget);
        const int index = LoadComboIndex(settings_, name);
        box->setCurrentIndex(index >= -1 && index < box->count() ? index : -1);
        break;
      }
      case ControlKind::up_down: {
        auto* box = static_cast<QSpinBox*>(widget);
        box->setValue(LoadUpDownPosition(settings_, name, box->value()));
        // The edit box, loaded just before, may hold other text: the position wins.
        box->findChild<QLineEdit*>()->setText(QString::number(box->value()));
        break;
      }
      case ControlKind::list_box: {
        auto* list = static_cast<QListWidget*>(widget);
        list->clear();
        list->addItems(LoadList(settings_, name));
        break;
      }
    }
  });
}

void TfrmSettings::LoadPassword(const std::string& name) {
  auto* box = findChild<QLineEdit*>(QString::fromStdString(name));
  // The proxy's password only while the proxy is used: asking the store may bring up the desktop's unlock prompt.
  if (box == nullptr || (box == ui.txtProxyAuthPasswd && !ui.chkUseProxyAuth->isChecked())) return;
  box->clear();
  const auto answered = [this, box](const QString& password) {
    if (!password.isEmpty()) {
      // A box typed into meanwhile keeps what was typed; a Cancel of the dialog shown meanwhile puts back what
      // the store gave.
      if (box->text().isEmpty()) box->setText(password);
      for (auto& [control, value] : shownValues_)
        if (control == box && value.toString().isEmpty()) value = password;
    }
    emit PasswordAnswered();
  };
  // Also what the store gives past its wait: a keyring unlocked late still fills the box, and the login goes.
  passwords_.LoadLater(settings_, name, this, answered, answered);
}

QVariant TfrmSettings::ValueOf(QObject* control) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  if (auto* box = qobject_cast<QCheckBox*>(control)) return box->isChecked();
  if (auto* box = qobject_cast<QComboBox*>(control)) return box->currentIndex();
  if (auto* box = qobject_cast<QSpinBox*>(control)) return box->value();
  if (auto* list = qobject_cast<QListWidget*>(control)) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items.append(list->item(i)->text());
    return items;
  }
  return {};
}

void TfrmSettings::SetValueOf(QObject* control, const QVariant& value) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(value.toString());
  if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(value.toBool());
  if (auto* box = qobject_cast<QComboBox*>(control)) box->setCurrentIndex(value.toInt());
  if (auto* box = qobject_cast<QSpinBox*>(control)) box->setValue(value.toInt());
  if (auto* list = qobject_cast<QListWidget*>(control)) {
    list->clear();
    list->addItems(value.toStringList());
  }
}

void TfrmSettings::TakeShownValues() {
  shownValues_.clear();
  ForEachStored(this, [this](const StoredControl&, QObject* control) {
    shownValues_.emplace_back(control, ValueOf(control));
  });
}

void TfrmSettings::PutBackShownValues() {
  for (const auto& [control, value] : shownValues_) SetValueOf(control, value);
  lbMetatockDataDirClick();
}

int TfrmSettings::ExecAtPage(QWidget* page) {
  QTreeWidgetItem* node = page == nullptr ? ui.tree->topLevelItem(0) : nullptr;
  for (int i = 0; node == nullptr && i < ui.tree->topLevelItemCount(); ++i)
    if (ui.tree->topLevelItem(i)->data(0, kPageRole).value<QObject*>() == page) node = ui.tree->topLevelItem(i);
  if (node != nullptr) ui.tree->setCurrentItem(node);
  return exec();
}

std::string TfrmSettings::GetValue(const std::string& name, const std::string& defaultValue) const {
  return settings_.GetValue(name, defaultValue);
}

void TfrmSettings::SetValue(const std::string& name, const std::string& value) { settings_.SetValue(name, value); }

void TfrmSettings::SetBoolValue(const std::string& name, bool value) { settings_.SetBoolValue(name, value); }

void TfrmSettings::showEvent(QShowEvent* event) {
  if (ui.txtDownloadCandlesCount->text().isEmpty()) ui.txtDownloadCandlesCount->setText(QStringLiteral("500"));
  EnableProxyFields();
  // What a Cancel puts back; a window brought back from minimised is no new showing.
  if (!event->spontaneous()) TakeShownValues();
  QDialog::showEvent(event);
  // Where the user types first: the login of a first start, else the password a refused login asks to change.
  if (!event->spontaneous() && ui.pctrlSettings->currentWidget() == ui.tsConnection) {
    QLineEdit* first = ui.txtLogin->text().isEmpty() ? ui.txtLogin : ui.txtPassword;
    first->setFocus();
    first->selectAll();
  }
}

void TfrmSettings::reject() { actCancel_->trigger(); }

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
  // Focus leaving for another control; not the dialog losing the active window (it closes, or another window
  // comes to the front), which would change a count that a Cancel just put back.
  if (watched == ui.txtDownloadCandlesCount && event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
    txtDownloadCandlesCountExit();
  return QDialog::eventFilter(watched, event);
}

void TfrmSettings::cmdOkClick() {
  // Enter confirms without leaving the count box: its rule applies as a click on OK would apply it.
  if (ui.txtDownloadCandlesCount->isModified()) txtDownloadCandlesCountExit();
  SaveControls(this);
  TakeShownValues();
  done(QDialog::Accepted);
}

void TfrmSettings::actCancelExecute() {
  PutBackShownValues();
  done(QDialog::Rejected);
}

void TfrmSettings::treeChange() {
  const QTreeWidgetItem* node = ui.tree->currentItem();
  if (node == nullptr) return;
  if (auto* page = qobject_cast<QWidget*>(node->data(0, kPageRole).value<QObject*>()))
    ui.pctrlSettings->setCurrentWidget(page);
}

void TfrmSettings::chkUseProxyAuthClick() {
  EnableProxyFields();
  // A proxy switched on in the open dialog shows the password the store holds for it.
  if (isVisible() && ui.txtProxyAuthPasswd->text().isEmpty() &&
      passwords_.StateOf("txtProxyAuthPasswd") == PasswordSettings::State::unknown)
    LoadPassword("txtProxyAuthPasswd");
}

void TfrmSettings::EnableProxyFields() {
  const bool on = ui.chkUseProxyAuth->isChecked();
  ui.txtProxyAuthUser->setEnabled(on);
  ui.txtProxyAuthPasswd->setEnabled(on);
  ui.lblProxyLogin->setEnabled(on);
  ui.lblProxyPasswd->setEnabled(on);
}

void TfrmSettings::cmdAddMetastockDataDirClick() {
  const QString folder = dialogs_.ChooseFolder(this, QStringLiteral("Select directory with Metastock Data"), QString());
  if (!folder.isEmpty() && QFileInfo(folder).isDir() && PathFitsAnsi(folder))
    ui.lbMetatockDataDir->addItem(QDir::toNativeSeparators(folder));
  lbMetatockDataDirClick();
}

bool TfrmSettings::PathFitsAnsi(const QString& path) {
  if (FitsAnsi(path)) return true;
  prompt_.Tell(this, IPrompt::Kind::warning, QStringLiteral("Lumero"),
               QStringLiteral("Путь\n%1\nсодержит символы, которых нет в кодовой странице программы: его нельзя "
                              "ни сохранить в настройках, ни передать библиотеке MetaStock.")
                   .arg(OutsideText(path)));
  return false;
}

void TfrmSettings::cmdRemoveMetastockDataDirClick() {
  if (QListWidgetItem* item = ui.lbMetatockDataDir->currentItem(); item != nullptr && item->isSelected()) {
    delete item;
    ui.lbMetatockDataDir->setCurrentItem(nullptr);
    ui.lbMetatockDataDir->clearSelection();
  }
  ui.cmdRemoveMetastockDataDir->setEnabled(false);
}

void TfrmSettings::cmdBrowseMetastockClick() {
  // The program file is mswin on this platform and mswin.exe where it came from.
  const QString file = dialogs_.ChooseFile(this, QStringLiteral("Set MetaStock Application"),
                                           QStringLiteral("Metastock (mswin mswin.exe)"));
  if (!file.isEmpty() && PathFitsAnsi(file)) ui.txtMetastockPath->setText(file);
}

void TfrmSettings::txtDownloadCandlesCountExit() {
  ui.txtDownloadCandlesCount->setText(ApplyCandleCountRule(ui.txtDownloadCandlesCount->text()));
}

void TfrmSettings::lbMetatockDataDirClick() {
  ui.cmdRemoveMetastockDataDir->setEnabled(!ui.lbMetatockDataDir->selectedItems().isEmpty());
}

}  // namespace lumero
