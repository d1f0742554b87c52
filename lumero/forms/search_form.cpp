/*
 * A modal search for instruments by code or by name. The typed text becomes a query, a
 * SearchRequest sends it to the web host, and its outcome is queued back to the form's thread. A
 * data answer is kept and parsed on Timer1's next tick, which fills the three-column table. An
 * error puts a fixed text in the status and keeps its own text for a double click there. Copy and
 * Create act on the selected row's code, which Create hands to the owner's callback; both are
 * disabled from each search's start until an answer with rows comes.
 */
#include "search_form.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

#include "forms/plain_text.h"
#include "forms/screen_fit.h"
#include "logic/text/ansi_text.h"
#include "logic/prompts/prompt.h"
#include "logic/search/search_answer.h"

namespace lumero {

namespace {

// A button that stands for an action: it runs it and follows its enabled state.
void BindButton(QPushButton* button, QAction* action) {
  // The button takes the action's state now and on each later change, so disabling the action
  // disables both.
  button->setEnabled(action->isEnabled());
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}

}  // namespace

TfrmSearchInstrument::TfrmSearchInstrument(QWidget* owner, IPrompt& prompt, WebHost host, CreateFile createFile)
    : QDialog(owner), prompt_(prompt), host_(std::move(host)), createFile_(std::move(createFile)) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  // A double click shows why the search failed, which may name the web host as the settings file gives it.
  MakePlain(*ui.lblStatus);
  // As the dialog's own actions, their shortcuts work anywhere in it, not only in the context
  // menu.
  addAction(ui.actCopy);
  addAction(ui.actCreateMSFile);
  addAction(ui.actClose);
  BindButton(ui.cmdCopy, ui.actCopy);
  BindButton(ui.cmdCreateMSFile, ui.actCreateMSFile);
  BindButton(ui.cmdClose, ui.actClose);

  ui.table->setColumnCount(3);
  ui.table->setHorizontalHeaderLabels({QStringLiteral("Market"), QStringLiteral("Code"), QStringLiteral("Name")});
  const int widths[3] = {139, 129, 156};
  for (int column = 0; column < 3; ++column) ui.table->setColumnWidth(column, widths[column]);
  ui.table->verticalHeader()->hide();
  ui.table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Single selection leaves SelectedCode at most one range to read.
  ui.table->setSelectionMode(QAbstractItemView::SingleSelection);
  ui.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ShowCellsPlain(*ui.table);
  ui.table->setContextMenuPolicy(Qt::CustomContextMenu);
  ppmTable = new QMenu(this);
  ppmTable->setObjectName(QStringLiteral("ppmTable"));
  ppmTable->addAction(ui.actCopy);
  ppmTable->addAction(ui.actCreateMSFile);
  connect(ui.table, &QWidget::customContextMenuRequested, this, &TfrmSearchInstrument::tableMouseDown);

  // Not started here: OnHttpData starts it and Timer1Timer stops it on its first tick, so it fires
  // once per answer, 100 ms after the data.
  Timer1.setInterval(100);
  connect(&Timer1, &QTimer::timeout, this, &TfrmSearchInstrument::Timer1Timer);
  connect(ui.cmdSearch, &QPushButton::clicked, this, &TfrmSearchInstrument::cmdSearchClick);
  // Typing in a box chooses its kind of search.
  connect(ui.txtByCode, &QLineEdit::textChanged, ui.rbtnSearchByCode, [this] { ui.rbtnSearchByCode->setChecked(true); });
  connect(ui.txtByName, &QLineEdit::textChanged, ui.rbtnSearchByName, [this] { ui.rbtnSearchByName->setChecked(true); });
  connect(ui.actCopy, &QAction::triggered, this, &TfrmSearchInstrument::actCopyExecute);
  connect(ui.actCreateMSFile, &QAction::triggered, this, &TfrmSearchInstrument::actCreateMSFileExecute);
  connect(ui.actClose, &QAction::triggered, this, &QDialog::reject);
  ui.lblStatus->installEventFilter(this);
  ui.txtByCode->installEventFilter(this);
  ui.txtByName->installEventFilter(this);
}

TfrmSearchInstrument::~TfrmSearchInstrument() = default;

void TfrmSearchInstrument::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // What the user types at once is the search text of the kind chosen; an old one is typed over.
  QLineEdit* text = ui.rbtnSearchByName->isChecked() ? ui.txtByName : ui.txtByCode;
  text->setFocus();
  text->selectAll();
}

bool TfrmSearchInstrument::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui.lblStatus && event->type() == QEvent::MouseButtonDblClick) {
    lblStatusDblClick();
    // Consumed: the label gets no double click of its own.
    return true;
  }
  // The kind searched for is the box the user is in, however reached: a click or Tab as well as typing.
  if (event->type() == QEvent::FocusIn) {
    if (watched == ui.txtByCode) ui.rbtnSearchByCode->setChecked(true);
    if (watched == ui.txtByName) ui.rbtnSearchByName->setChecked(true);
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmSearchInstrument::cmdSearchClick() {
  if (Searching()) return;
  const bool byName = ui.rbtnSearchByName->isChecked();
  const auto query = BuildSearchQuery(byName, QStringToAnsi((byName ? ui.txtByName : ui.txtByCode)->text()));
  // Nothing is sent and no control changes; the user is only told.
  if (!query) {
    prompt_.Tell(this, IPrompt::Kind::information, QStringLiteral("Lumero"),
                 QStringLiteral("Ошибка! В строке поиска должно быть не менее 3 символов"));
    return;
  }
  // The table still holds the earlier answer's rows; with both actions off, neither acts on them
  // while this search runs.
  ui.actCopy->setEnabled(false);
  ui.actCreateMSFile->setEnabled(false);
  ui.cmdSearch->setEnabled(false);
  for (QWidget* busy : {static_cast<QWidget*>(ui.table), static_cast<QWidget*>(ui.rgpSearchType),
                        static_cast<QWidget*>(ui.cmdSearch)})
    busy->setCursor(Qt::WaitCursor);
  answer_.clear();
  // The callback runs on the worker; the queued call moves the outcome to the form's thread, the
  // one where Qt widgets may be touched.
  request_ = std::make_unique<SearchRequest>(host_, *query, [this](SearchOutcome outcome) {
    // The form outlives the worker: its destructor joins it.
    QMetaObject::invokeMethod(
        this,
        [this, outcome = std::move(outcome)] {
          if (outcome.failed)
            OnHttpError(outcome.error);
          else
            OnHttpData(outcome.answer);
        },
        Qt::QueuedConnection);
  });
}

void TfrmSearchInstrument::OnHttpData(std::string answer) {
  answer_ = std::move(answer);
  Timer1.start();
}

void TfrmSearchInstrument::OnHttpError(const QString& error) {
  // The error's own text waits in lastError until the status is double-clicked.
  ui.lblStatus->setText(QString::fromUtf16(kSearchErrorText));
  lastError = error;
  ReturnToIdle();
}

void TfrmSearchInstrument::ReturnToIdle() {
  request_.reset();
  ui.cmdSearch->setEnabled(true);
  ui.rgpSearchType->setEnabled(true);
  for (QWidget* busy : {static_cast<QWidget*>(ui.table), static_cast<QWidget*>(ui.rgpSearchType),
                        static_cast<QWidget*>(ui.cmdSearch)})
    busy->unsetCursor();
}

void TfrmSearchInstrument::Timer1Timer() {
  // Idle again before parsing, so even a refused answer leaves the search usable.
  Timer1.stop();
  ReturnToIdle();
  const SearchAnswer answer = ParseSearchAnswer(answer_);
  // Refused: the earlier rows stay and the actions stay disabled.
  if (answer.status == SearchAnswer::Status::refused) {
    ui.lblStatus->setText(QString::fromUtf16(kSearchRefusedText));
    return;
  }
  ui.table->setRowCount(0);
  ui.table->setRowCount(static_cast<int>(answer.rows.size()));
  for (int at = 0; at < ui.table->rowCount(); ++at) {
    const SearchRow& row = answer.rows[static_cast<std::size_t>(at)];
    ui.table->setItem(at, 0, new QTableWidgetItem(row.market));
    ui.table->setItem(at, 1, new QTableWidgetItem(row.code));
    ui.table->setItem(at, 2, new QTableWidgetItem(row.name));
  }
  // A failed answer still shows whatever rows it parsed, but the actions stay disabled.
  if (answer.status == SearchAnswer::Status::failed) {
    ui.lblStatus->setText(QString::fromUtf16(kSearchFailedText));
    return;
  }
  // What the status said of an earlier answer's results is not true of this one's.
  const QString shown = ui.lblStatus->text();
  if (shown == SearchCutText() || shown == QString::fromUtf16(kSearchEmptyText)) ui.lblStatus->clear();
  if (answer.cut) ui.lblStatus->setText(SearchCutText());
  // One blank row stands under the header; with the actions still off, neither Copy nor the
  // context menu offers it.
  if (answer.rows.empty()) {
    ui.lblStatus->setText(QString::fromUtf16(kSearchEmptyText));
    ui.table->setRowCount(1);
    return;
  }
  // Selected at once, so Copy and Create have a code without a click.
  ui.table->selectRow(0);
  ui.actCopy->setEnabled(true);
  ui.actCreateMSFile->setEnabled(true);
}

void TfrmSearchInstrument::lblStatusDblClick() { ui.lblStatus->setText(lastError); }

QString TfrmSearchInstrument::SelectedCode() const {
  // Column 1 is Code; the one range's top row is the selected row.
  const QList<QTableWidgetSelectionRange> ranges = ui.table->selectedRanges();
  if (ranges.isEmpty()) return {};
  const QTableWidgetItem* code = ui.table->item(ranges.first().topRow(), 1);
  // The blank row of an empty answer has no item, hence an empty code.
  return code == nullptr ? QString() : code->text();
}

void TfrmSearchInstrument::actCopyExecute() {
  // With nothing selected, the clipboard keeps what it had.
  if (ui.table->selectedRanges().isEmpty()) return;
  QGuiApplication::clipboard()->setText(SelectedCode());
}

void TfrmSearchInstrument::actCreateMSFileExecute() {
  if (ui.table->selectedRanges().isEmpty()) return;
  // The main window's callback passes the code to CreateMSDataFile together with this form.
  createFile_(SelectedCode());
}

void TfrmSearchInstrument::tableMouseDown(const QPoint& position) {
  // rowAt gives -1 below the last row; the menu opens only on a row, and only once an answer with
  // rows has enabled Copy.
  const int row = ui.table->rowAt(position.y());
  if (row < 0 || !ui.actCopy->isEnabled()) return;
  // The row under the pointer becomes the selection first, so the menu's actions act on it; the
  // viewport position is mapped to the screen.
  ui.table->selectRow(row);
  ppmTable->popup(ui.table->viewport()->mapToGlobal(position));
}

}  // namespace lumero
