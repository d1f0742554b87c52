#include "forms/plain_text.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>

#include "logic/text/outside_text.h"

namespace lumero {

namespace {

const QString kItemToolTipsName = QStringLiteral("plainItemToolTips");

void LeftToRight(QTextDocument& document) {
  QTextOption option = document.defaultTextOption();
  option.setTextDirection(Qt::LeftToRight);
  document.setDefaultTextOption(option);
}

// A cell's text, which comes from outside, as it shows among its neighbours.
class OutsideTextDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    return OutsideText(QStyledItemDelegate::displayText(value, locale));
  }
};

// Whether the view cuts the cell's text: the cell asks for more room than it has.
bool IsCut(const QAbstractItemView& view, const QModelIndex& index) {
  const QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
  if (delegate == nullptr) return false;
  QStyleOptionViewItem option;
  option.initFrom(view.viewport());
  option.font = view.font();
  option.fontMetrics = view.fontMetrics();
  option.widget = &view;
  option.rect = view.visualRect(index);
  return delegate->sizeHint(option, index).width() > option.rect.width();
}

class PlainItemToolTips final : public QObject {
 public:
  explicit PlainItemToolTips(QAbstractItemView& view) : QObject(&view), view_(view), viewport_(view.viewport()) {
    setObjectName(kItemToolTipsName);
    viewport_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the pointer's rest asks the view: the viewport's last events come while it is half destroyed.
    if (watched != viewport_ || event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view_.indexAt(help->pos());
    QString text = index.data(Qt::ToolTipRole).toString();
    if (text.isEmpty() && index.isValid() && IsCut(view_, index))
      text = OutsideText(index.data(Qt::DisplayRole).toString());
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), PlainToolTip(text), viewport_, view_.visualRect(index));
    return true;
  }

 private:
  QAbstractItemView& view_;
  QWidget* viewport_;
};

}  // namespace

void MakePlain(QLabel& label) { label.setTextFormat(Qt::PlainText); }

void MakePlain(QPlainTextEdit& edit) { LeftToRight(*edit.document()); }

QMessageBox* NewPlainBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QWidget* owner, const QString& details) {
  auto* box = new QMessageBox(icon, PlainTitle(title), QString(), buttons, owner);
  // The format first: the text is never read as markup, not even once.
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  if (!details.isEmpty()) {
    box->setDetailedText(details);
    // The details are a text box of their own, which would take each line's direction from its first letter.
    if (auto* shown = box->findChild<QTextEdit*>()) LeftToRight(*shown->document());
  }
  return box;
}

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  // Escaped inside a paragraph: rich text whose only markup is the program's own.
  return QStringLiteral("<p dir='ltr' style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void SetPlainToolTip(QWidget& widget, const QString& text) { widget.setToolTip(PlainToolTip(text)); }

QString PlainTitle(const QString& title) {
  // Doubled, each placeholder shows as itself.
  QString shown = title;
  return shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

void ShowCellsPlain(QAbstractItemView& view) {
  if (view.findChild<QObject*>(kItemToolTipsName, Qt::FindDirectChildrenOnly) != nullptr) return;
  new PlainItemToolTips(view);
  view.setItemDelegate(new OutsideTextDelegate(&view));
}

}  // namespace lumero
