#pragma once
// Text the program did not write (a server's answer, a folder path, a
// security's name or symbol, a library's message) shown as itself. Qt reads
// the text of a label, a box or a tooltip as markup when it looks like some,
// and markup fetches the files its images name: every surface that can show
// such text is made plain here. Such text stands among the program's words as
// OutsideText makes it (logic/text/outside_text.h); a plain surface lays its
// paragraphs out left to right, as the program's words read, whatever the
// outside text in them begins with.

#include <QMessageBox>
#include <QString>

class QAbstractItemView;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace lumero {

// The label shows its text as plain text, whatever it holds.
void MakePlain(QLabel& label);
// The text box lays each of its lines out left to right.
void MakePlain(QPlainTextEdit& edit);

// A message box whose text and details show as plain text and whose title as
// it stands; no details for empty ones.
QMessageBox* NewPlainBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QWidget* owner, const QString& details = {});

// A tooltip that shows text as it stands: its blanks and line breaks kept, a
// long line wrapped. Empty for an empty text (no tooltip).
QString PlainToolTip(const QString& text);
void SetPlainToolTip(QWidget& widget, const QString& text);

// A window title that shows as it stands (Qt reads "[*]" as the mark of a
// changed document).
QString PlainTitle(const QString& title);

// The view's cells show their texts as outside text (OutsideText; the
// model's own texts stay as they are, to be copied) and their tooltips as
// plain text, and a cell whose text is cut shows it whole as its tooltip. A
// column with a delegate of its own keeps it. A view with balloons
// (CellBalloons) has these for its cells without one.
void ShowCellsPlain(QAbstractItemView& view);

}  // namespace lumero
