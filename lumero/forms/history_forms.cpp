#include "forms/history_forms.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "forms/cell_balloon.h"
#include "forms/plain_text.h"
#include "forms/screen_fit.h"

namespace lumero {

namespace {

QIcon QuestionPicture(const QWidget* widget) {
  return (widget != nullptr ? widget->style() : QApplication::style())->standardIcon(QStyle::SP_MessageBoxQuestion);
}

// The width of the status cell with the widest state text; a failed row also shows the question picture.
int StatusColumnWidth(const QTableView& view) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.font = view.font();
  option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  option.icon = QuestionPicture(&view);
  const int side = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
  option.decorationSize = QSize(side, side);
  int width = 0;
  for (int state : {kHistoryAwaitingRequest, kHistoryAwaitingAnswer, kHistoryNotFound, kHistorySkipped, kHistoryDone,
                    kHistoryFailed, kHistoryLocked, kHistoryStopped}) {
    option.text = HistoryStateText(state);
    // Only a failed row shows the question picture.
    option.features.setFlag(QStyleOptionViewItem::HasDecoration, state == kHistoryFailed);
    width = std::max(width, view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width());
  }
  return width + (view.showGrid() ? 1 : 0);
}

}  // namespace

void HistoryStatusDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!index.data(HistoryTable::kQuestionRole).toBool()) return;
  option->icon = QuestionPicture(option->widget);
  option->features |= QStyleOptionViewItem::HasDecoration;
}

HistoryButtonDelegate::HistoryButtonDelegate(QIcon picture, QObject* parent)
    : QStyledItemDelegate(parent), picture_(std::move(picture)) {}

QRect HistoryButtonDelegate::ButtonRect(const QRect& cell) {
  QRect button(0, 0, std::min(cell.width() - 2, 20), std::min(cell.height() - 2, 20));
  button.moveCenter(cell.center());
  return button;
}

void HistoryButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // The cell as any other (a selected row's colour), then its button.
  QStyledItemDelegate::paint(painter, option, index);
  if (!index.data(HistoryTable::kButtonRole).toBool()) return;
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  // Held down only while the button that took the press still is (a release elsewhere never reaches it).
  const bool down = pressed_ == index && QApplication::mouseButtons().testFlag(Qt::LeftButton);
  QStyleOptionToolButton button;
  button.palette = option.palette;
  button.direction = option.direction;
  button.fontMetrics = option.fontMetrics;
  button.rect = ButtonRect(option.rect);
  button.state = QStyle::State_Enabled | (down ? QStyle::State_Sunken : QStyle::State_Raised);
  button.subControls = QStyle::SC_ToolButton;
  button.activeSubControls = down ? QStyle::SC_ToolButton : QStyle::SC_None;
  button.toolButtonStyle = Qt::ToolButtonIconOnly;
  button.icon = picture_;
  const int side = std::min({style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, widget), button.rect.width() - 4,
                             button.rect.height() - 4});
  button.iconSize = QSize(side, side);
  style->drawComplexControl(QStyle::CC_ToolButton, &button, painter, widget);
}

bool HistoryButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if (!press && !release) return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const bool onButton = mouse->button() == Qt::LeftButton && index.data(HistoryTable::kButtonRole).toBool() &&
                        ButtonRect(option.rect).contains(mouse->position().toPoint());
  if (press) {
    if (!onButton) return false;
    pressed_ = index;
    return true;
  }
  // Released: a click when on the button that was pressed.
  const QPersistentModelIndex was = pressed_;
  pressed_ = QPersistentModelIndex();
  if (was.isValid() && was != index)
    if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget))) view->update(was);
  if (!onButton || was != index) return false;
  emit clicked(index);
  return true;
}

HistoryHeader::HistoryHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // As a table view's own header.
  setSectionsClickable(true);
  setHighlightSections(true);
  connect(this, &QHeaderView::sortIndicatorChanged, this, [this](int section) {
    if (section >= 0 && sectionSize(section) < sectionSizeHint(section)) resizeSection(section, sectionSizeHint(section));
  });
}

QSize HistoryHeader::sectionSizeFromContents(int section) const {
  // As Qt's own header measures a section, but with the arrow's room in the sorted one only.
  if (model() == nullptr) return {};
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.section = section;
  QFont bold = font();
  bold.setBold(true);
  option.fontMetrics = QFontMetrics(bold);
  option.text = model()->headerData(section, orientation(), Qt::DisplayRole).toString();
  if (isSortIndicatorShown() && section == sortIndicatorSection()) option.sortIndicator = QStyleOptionHeader::SortDown;
  return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}

namespace {

// The Name column of a folder's row holds its path: the column takes no more
// than the room the other columns leave in the view (at least its header's
// width), and a path or name cut there loses its middle, on one line.
void BoundNameColumn(QTableView& view) {
  int others = 0;
  for (int column = 0; column < HistoryTable::kColumnCount; ++column)
    if (column != HistoryTable::kName && !view.isColumnHidden(column)) others += view.columnWidth(column);
  const int header = view.horizontalHeader()->sectionSizeHint(HistoryTable::kName);
  const int contents = std::max(static_cast<const QAbstractItemView&>(view).sizeHintForColumn(HistoryTable::kName), header);
  const int width = std::max(header, std::min(contents, view.viewport()->width() - others));
  if (view.columnWidth(HistoryTable::kName) != width) view.setColumnWidth(HistoryTable::kName, width);
}

// Bounds the Name column again whenever the view's room changes: a dialog
// filled before it is shown, a window fitted to its screen.
class NameColumnKeeper final : public QObject {
 public:
  static constexpr const char* kName = "nameColumnKeeper";
  explicit NameColumnKeeper(QTableView& view) : QObject(&view), view_(view) {
    setObjectName(QString::fromLatin1(kName));
    view.viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) BoundNameColumn(view_);
    return false;
  }

 private:
  QTableView& view_;
};

}  // namespace

void FitHistoryColumns(QTableView& view) {
  for (int column = HistoryTable::kId; column <= HistoryTable::kStatus; ++column) view.resizeColumnToContents(column);
  view.setColumnWidth(HistoryTable::kStatus, std::max(view.columnWidth(HistoryTable::kStatus), StatusColumnWidth(view)));
  view.setColumnWidth(HistoryTable::kView, 35);
  view.setColumnWidth(HistoryTable::kDelete, 35);
  view.setWordWrap(false);
  view.setTextElideMode(Qt::ElideMiddle);
  // The room as the rows just added leave it (their header, a scroll bar), not as it was before them.
  view.doItemsLayout();
  BoundNameColumn(view);
  if (view.findChild<QObject*>(QString::fromLatin1(NameColumnKeeper::kName), Qt::FindDirectChildrenOnly) == nullptr)
    new NameColumnKeeper(view);
}

TfrmLoadingBar::TfrmLoadingBar(QWidget* owner) : QDialog(owner) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  // The label names each security by its symbol in the file.
  MakePlain(*ui.lblLoad);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(false);
}

void TfrmLoadingBar::Progress(int position, int range, const QString& label) {
  ui.prb1->setRange(0, range);
  ui.prb1->setValue(position);
  ui.lblLoad->setText(label);
}

TfrmSelectUpdateItems::TfrmSelectUpdateItems(QWidget* owner) : QDialog(owner) {
  ui.setupUi(this);
  KeepOnScreen(*this);
  // The numeric keypad's plus and minus tick and untick every row.
  ui.actSelectAll->setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
  ui.actDeselectAll->setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Minus));
  addActions({ui.actSelectAll, ui.actDeselectAll, ui.actCancel});
  connect(ui.actSelectAll, &QAction::triggered, this, &TfrmSelectUpdateItems::cmdCheckAllClick);
  connect(ui.actDeselectAll, &QAction::triggered, this, &TfrmSelectUpdateItems::cmdUncheckAllClick);
  connect(ui.cmdCheckAll, &QPushButton::clicked, ui.actSelectAll, &QAction::trigger);
  connect(ui.cmdUncheckAll, &QPushButton::clicked, ui.actDeselectAll, &QAction::trigger);
  connect(ui.actCancel, &QAction::triggered, this, [this] { done(2); });
  connect(ui.cmdCancel, &QPushButton::clicked, ui.actCancel, &QAction::trigger);
  connect(ui.cmdOk, &QPushButton::clicked, this, [this] { done(1); });
  ui.table->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui.table->verticalHeader()->hide();
  new CellBalloons(ui.table, QStyle::SP_MessageBoxCritical);
  ui.cmdOk->setFocus();
}

void TfrmSelectUpdateItems::Fill(HistoryTable& table) {
  table_ = &table;
  ui.table->setModel(&table);
  ui.table->setColumnHidden(HistoryTable::kView, true);
  ui.table->setColumnHidden(HistoryTable::kDelete, true);
  ui.table->setItemDelegateForColumn(HistoryTable::kStatus, new HistoryStatusDelegate(ui.table));
  FitHistoryColumns(*ui.table);
  cmdCheckAllClick();
}

void TfrmSelectUpdateItems::cmdCheckAllClick() {
  if (table_ != nullptr) table_->SetAllTicked(true);
}

void TfrmSelectUpdateItems::cmdUncheckAllClick() {
  if (table_ != nullptr) table_->SetAllTicked(false);
}

}  // namespace lumero
