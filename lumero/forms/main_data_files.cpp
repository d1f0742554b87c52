// The history table as the main window shows it, and the single-security
// actions: View and Delete of a history row, and Create from a found instrument.
#include <QHeaderView>
#include <utility>

#include "forms/data_file_forms.h"
#include "forms/history_forms.h"
#include "forms/plain_text.h"
#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "logic/history/history_offer.h"
#include "logic/history/history_sort.h"
#include "logic/history/history_table.h"
#include "logic/text/log_line.h"
#include "logic/prompts/prompt.h"
#include "main_form.h"
#include "quillon/exports.h"
#include "settings_form.h"

namespace lumero {

void TfrmMain::SetUpDataFiles() {
  dataView = new TfrmMSDataView(this);
  createFileForm = new TfrmCreateMSFile(this, *services_.dialogs);
  createFileForm->setObjectName(QStringLiteral("frmCreateMSFile"));
  // Modal to this window only: the tray works while they are open.
  dataView->setWindowModality(Qt::WindowModal);
  createFileForm->setWindowModality(Qt::WindowModal);
}

void TfrmMain::LayOutHistoryTable() {
  ui.tableHistory->setModel(historyOrder_);
  // Each row's buttons are drawn by their column, with one picture of each kind for every row.
  for (const auto& [column, picture] : {std::pair{int(HistoryTable::kView), QStyle::SP_FileDialogContentsView},
                                        std::pair{int(HistoryTable::kDelete), QStyle::SP_TrashIcon}}) {
    auto* buttons = new HistoryButtonDelegate(style()->standardIcon(picture), ui.tableHistory);
    ui.tableHistory->setItemDelegateForColumn(column, buttons);
    // The view shows the rows in its sort order: the click's row is the one drawn there.
    connect(buttons, &HistoryButtonDelegate::clicked, this, [this, column = column](const QModelIndex& index) {
      tableHistoryButtonClick(column, historyOrder_->mapToSource(index).row());
    });
  }
  FitHistoryColumns(*ui.tableHistory);
}

void TfrmMain::ShowScannedRows() {
  const QHeaderView* header = ui.tableHistory->horizontalHeader();
  historyOrder_->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  FitHistoryColumns(*ui.tableHistory);
}

void TfrmMain::tableHistoryButtonClick(int column, int row) {
  if (row < 0 || row >= historyTable.rowCount() || historyTable.Row(row).IsFolderProblem()) return;
  if (column == HistoryTable::kView) ViewHistoryRow(row);
  if (column == HistoryTable::kDelete) DeleteHistoryRow(row);
}

void TfrmMain::ViewHistoryRow(int row) {
  // The scan walks the open folders; reopening them under it is refused.
  if (portfolioGroup == nullptr || historyRun_->Phase() == RunPhase::scanning) return;
  const HistoryRow query = historyTable.Row(row);
  // A run in progress answers into the folders it opened: they stay as they are.
  if (!historyRun_->InProgress()) OpenDataFolders();
  IMetaStockPortfolio* portfolio = portfolioGroup->GetFirst();
  while (portfolio != nullptr && (portfolio->GetPath() == nullptr || query.folder != portfolio->GetPath()))
    portfolio = portfolio->GetNext();
  if (portfolio == nullptr) return;
  IMetaFile* file = nullptr;
  for (int i = 0; i < portfolio->GetCount() && file == nullptr; ++i) {
    IMetaFile* candidate = portfolio->OpenFile(static_cast<unsigned>(i));
    if (candidate == nullptr) continue;
    SecurityRec info{};
    candidate->GetInfo(&info);
    if (SameSecurity(info, query.security)) {
      file = candidate;
    } else {
      candidate->Release();
    }
  }
  if (file == nullptr) return;
  // No event is let through while the file is open: a run begun there would
  // reopen its folder under it.
  file->Load();
  const bool filled = dataView->Fill(*file);
  file->Release();
  if (!filled) return;
  dataView->setWindowTitle(PlainTitle(
      QStringLiteral("Data View ") +
      OutsideText(AnsiToQString(FieldText(query.security.symbol, sizeof query.security.symbol)))));
  services_.prompt->OpenNow(dataView, [this] { dataView->exec(); });
}

bool TfrmMain::RefuseDuringRun() {
  if (!historyRun_->InProgress()) return false;
  services_.prompt->Tell(IPrompt::Kind::information, QStringLiteral("Lumero"),
                         QStringLiteral("Подождите окончания обновления истории."));
  return true;
}

void TfrmMain::DeleteHistoryRow(int row) {
  if (pDeleteMetastockDataFile == nullptr || RefuseDuringRun()) return;
  const HistoryRow query = historyTable.Row(row);
  const SecurityRec& s = query.security;
  QString what = OutsideText(AnsiToQString(FieldText(s.symbol, sizeof s.symbol))) + QStringLiteral(", ") +
                 QChar::fromLatin1(s.periodicity);
  if (s.periodicity == 'I') what += QStringLiteral(", ") + QString::number(s.interval);
  services_.prompt->Ask(IPrompt::Kind::question, QStringLiteral("Delete MetaStock Data File"),
                        QStringLiteral("Вы действительно хотите удалить '") + what + QStringLiteral("'\nиз папки ") +
                            BoxValue(OutsideText(AnsiToQString(query.folder))) + QStringLiteral("?"),
                        IPrompt::Yes | IPrompt::No, this, [this, query](IPrompt::Button answer) {
                          if (answer == IPrompt::Yes) DeleteSecurity(query);
                        });
}

void TfrmMain::DeleteSecurity(const HistoryRow& query) {
  // A run may have begun while the question was open (the tray, the timer): its folders stay open.
  if (RefuseDuringRun()) return;
  const SecurityRec& s = query.security;
  const std::string symbol = FieldText(s.symbol, sizeof s.symbol);
  // The folders are closed so that the library can change the folder's index.
  if (portfolioGroup != nullptr) CloseDataFolders(*portfolioGroup);
  std::vector<char> error(4096, '\0');
  const auto remove = reinterpret_cast<decltype(&DeleteMetastockDataFile)>(pDeleteMetastockDataFile);
  if (remove(query.folder.c_str(), symbol.c_str(), s.periodicity, s.periodicity == 'I' ? s.interval : 0, error.data(),
             static_cast<unsigned>(error.size())) != 0) {
    // A run that began and ended while the question was open scanned the table anew.
    if (const int now = historyTable.RowOfSecurity(query); now >= 0) historyTable.RemoveRow(now);
    services_.prompt->Tell(IPrompt::Kind::information, QStringLiteral("Info"), QStringLiteral("Инструмент был удален."));
  } else {
    services_.prompt->Tell(IPrompt::Kind::error, QStringLiteral("Error"),
                           QStringLiteral("В процессе удаления возникла ошибка:\n") +
                               OutsideText(AnsiToQString(error.data())) + QStringLiteral("\n."));
  }
}

void TfrmMain::CreateMSDataFile(const QString& symbol, const QObject* asker) {
  IPrompt& prompt = *services_.prompt;
  // The file holds at most 14 bytes of symbol in the ANSI code page.
  if (symbol.size() >= 13 || QStringToAnsi(symbol).size() > 14) {
    prompt.Tell(asker, IPrompt::Kind::information, QStringLiteral("Lumero"),
                QStringLiteral("В MetaStock невозможно создать символ, имя которого содержит больше 12 букв."));
    return;
  }
  TfrmCreateMSFile& form = *createFileForm;
  form.ui.txtSymbol->setText(symbol.toUpper());
  form.ui.txtName->clear();
  form.defaultFolder.clear();
  if (settingsDialog != nullptr && settingsDialog->ui.lbMetatockDataDir->count() > 0)
    form.defaultFolder = settingsDialog->ui.lbMetatockDataDir->item(0)->text();
  int result = 0;
  services_.prompt->OpenNow(&form, [&] { result = form.exec(); });
  if (result != 1) return;
  if (pCreateMetastockDataFile == nullptr) {
    prompt.Tell(asker, IPrompt::Kind::information, QStringLiteral("Lumero"),
                QStringLiteral("Creating of MS Data File is not available!"));
    return;
  }
  // The library serves one thread at a time: a run's end may still be closing its folders.
  if (portfolioGroup != nullptr) portfolioGroup->Wait();
  const auto create = reinterpret_cast<decltype(&CreateMetastockDataFile)>(pCreateMetastockDataFile);
  const std::string folder = QStringToAnsi(form.ui.txtPath->text());
  if (create(folder.c_str(), QStringToAnsi(form.ui.txtName->text()).c_str(),
             QStringToAnsi(form.ui.txtSymbol->text()).c_str(), form.Periodicity(), form.Interval()) != 0) {
    prompt.Tell(asker, IPrompt::Kind::information, QStringLiteral("Lumero"),
                QStringLiteral("MetaStock Data File has been successfully created!"));
    return;
  }
  // The library's own box is off. Of a folder that cannot be used it names only its own failure: why, in the
  // program's words, tells the trader more.
  QString why = UnusableFolder(folder);
  if (why.isEmpty()) why = OutsideText(AnsiToQString(LibraryLastError()));
  prompt.Tell(asker, IPrompt::Kind::error, QStringLiteral("Create Metastock File Failed"), why);
}

}  // namespace lumero
