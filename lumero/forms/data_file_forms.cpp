/*
 * Two dialogs for single-security work. The first shows one data file's records as a read-only
 * table; Fill reloads it each time it is used. The second collects folder, name, symbol,
 * periodicity and interval for a new file. It enables OK only while name, folder and symbol are
 * all non-empty, and checks this again on each edit and each show. It closes with result 1 for OK
 * and 2 for cancel, after which the caller reads Periodicity and Interval.
 */
#include "forms/data_file_forms.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <charconv>

#include "forms/dialogs.h"
#include "forms/plain_text.h"
#include "forms/screen_fit.h"
#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"

namespace lumero {

QString PlainNumberText(float value) {
  // The shortest text that reads back as the same float, never with an exponent.
  char text[64];
  // The largest float needs 39 digits in fixed form, plus a sign, so 64 chars always hold the
  // result.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  // to_chars writes only ASCII digits, a sign and a point, so Latin-1 decoding is exact; end -
  // text is the length.
  return QString::fromLatin1(text, static_cast<int>(end - text));
}

TfrmMSDataView::TfrmMSDataView(QWidget* owner) : QDialog(owner) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  // Seven columns match the cells 0 to 6 that Fill writes.
  ui.table->setColumnCount(7);
  ui.table->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Time"), QStringLiteral("Open"),
                                       QStringLiteral("High"), QStringLiteral("Low"), QStringLiteral("Close"),
                                       QStringLiteral("Volume")});
  ui.table->verticalHeader()->hide();
  connect(ui.cmdClose, &QPushButton::clicked, this, &QDialog::close);
}

bool TfrmMSDataView::Fill(IMetaFile& file) {
  const int count = file.GetCount();
  // Returning before any clearing leaves the last security's rows on screen for an empty file.
  if (count <= 0) return false;
  // The form is kept between uses: nothing of the last security may stay.
  ui.table->clearContents();
  ui.table->clearSelection();
  ui.table->setRowCount(count);
  ui.table->scrollToTop();
  ui.lblCandlesCount->setText(QStringLiteral("Count of candles %1").arg(count));
  for (int i = 0; i < count; ++i) {
    PriceRec r{};
    const auto cell = [&](int column, const QString& text) { ui.table->setItem(i, column, new QTableWidgetItem(text)); };
    // An unreadable record shows only "---"; its other cells stay empty because clearContents ran
    // above.
    if (!file.GetRecord(i, &r)) {
      cell(0, QStringLiteral("---"));
      continue;
    }
    cell(0, QString::number(i + 1));
    // date is packed as year*10000 + month*100 + day. time keeps hours and minutes above three
    // dropped digits, so 1430000 gives 14:30. Seconds always print as 00.
    cell(1, QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", r.date / 10000, r.date % 10000 / 100, r.date % 100,
                              r.time / 100000, r.time % 100000 / 1000, 0));
    const float prices[] = {r.open, r.high, r.low, r.close};
    // Prices get four decimals; volume uses PlainNumberText instead, so large counts are never
    // rounded or shown with an exponent.
    for (int p = 0; p < 4; ++p) cell(2 + p, QString::asprintf("%.04f", prices[p]));
    cell(6, PlainNumberText(r.volume));
  }
  ui.table->resizeColumnsToContents();
  return true;
}

TfrmCreateMSFile::TfrmCreateMSFile(QWidget* owner, IDialogs& dialogs) : QDialog(owner), dialogs_(dialogs) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  // Index 0 is intraday: Periodicity maps it to 'I', and UpdateControls shows the interval only
  // then.
  ui.cbxPeriodicy->setCurrentIndex(0);
  // If "60" is not listed, findText gives -1, nothing is selected and Interval returns 0.
  ui.cbxInterval->setCurrentIndex(ui.cbxInterval->findText(QStringLiteral("60")));
  addAction(ui.actCancel);
  connect(ui.cmdOk, &QPushButton::clicked, this, [this] { done(1); });
  connect(ui.actCancel, &QAction::triggered, this, [this] { done(2); });
  connect(ui.cmdCancel, &QPushButton::clicked, ui.actCancel, &QAction::trigger);
  // The file holds at most 45 bytes of name in the ANSI code page.
  connect(ui.txtName, &QLineEdit::textChanged, this, [this](const QString& text) {
    // One character is chopped at a time until the ANSI bytes fit. The setText below fires this
    // handler again, which then finds the text fitting and changes nothing.
    QString fitting = text;
    while (QStringToAnsi(fitting).size() > 45) fitting.chop(1);
    if (fitting != text) ui.txtName->setText(fitting);
    UpdateControls();
  });
  connect(ui.txtSymbol, &QLineEdit::textChanged, this, &TfrmCreateMSFile::UpdateControls);
  connect(ui.txtPath, &QLineEdit::textChanged, this, &TfrmCreateMSFile::UpdateControls);
  // A folder longer than the box still reads whole when the pointer rests on it.
  connect(ui.txtPath, &QLineEdit::textChanged, ui.txtPath,
          [this](const QString& folder) { SetPlainToolTip(*ui.txtPath, OutsideText(folder)); });
  connect(ui.cbxPeriodicy, &QComboBox::currentIndexChanged, this, &TfrmCreateMSFile::UpdateControls);
  connect(ui.cmdBrowse, &QPushButton::clicked, this, [this] {
    // The dialog starts in the folder of the box when there is one.
    const QString current = ui.txtPath->text();
    // An empty box or a path that is not a folder leaves the chooser at its own default.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QString();
    const QString folder = dialogs_.ChooseFolder(nullptr, QStringLiteral("Select Metastock Data folder"), start);
    // A cancelled chooser returns empty and the box keeps its folder.
    if (!folder.isEmpty()) ui.txtPath->setText(QDir::toNativeSeparators(folder));
    activateWindow();
  });
  UpdateControls();
}

// Index -1 (no selection) clamps to 0, giving 'I'; % 4 keeps any larger index inside "IDWM".
char TfrmCreateMSFile::Periodicity() const { return "IDWM"[std::max(0, ui.cbxPeriodicy->currentIndex()) % 4]; }

int TfrmCreateMSFile::Interval() const { return ui.cbxInterval->currentText().toInt(); }

void TfrmCreateMSFile::showEvent(QShowEvent* event) {
  // defaultFolder fills only an empty box, so a folder the user chose stays across shows.
  if (ui.txtPath->text().isEmpty() && !defaultFolder.isEmpty()) ui.txtPath->setText(defaultFolder);
  UpdateControls();
  QDialog::showEvent(event);
  // The folder is filled in and the symbol given: the name is what the user types.
  ui.txtName->setFocus();
}

void TfrmCreateMSFile::UpdateControls() {
  const bool intraday = ui.cbxPeriodicy->currentIndex() == 0;
  ui.cbxInterval->setVisible(intraday);
  ui.lblInterval->setVisible(intraday);
  ui.cmdOk->setEnabled(!ui.txtName->text().isEmpty() && !ui.txtPath->text().isEmpty() &&
                       !ui.txtSymbol->text().isEmpty());
}

}  // namespace lumero
