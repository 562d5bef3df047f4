#pragma once
#include <QStringList>

class QAbstractItemView;
class QFileDialog;
class QFontMetrics;
class QTreeView;
class QTreeWidget;
class QWidget;

// Sizes that show their texts whole in the fonts the machine has. The sizes the
// window was drawn with are the least; a column, the page tree or a dialog grows
// where its text, measured in its own font, needs more.

// The width that holds the widest of texts in fm with extra pixels of margins and
// decorations around it, and never less than least.
int FitWidth(const QFontMetrics &fm, const QStringList &texts, int extra, int least);

// What an item view's cell adds around its text: the style's text margin on each side.
int CellTextExtra(const QWidget *view);

// What a cell with a small icon before its text adds: the icon with its margins and the text's margins.
int IconCellTextExtra(const QAbstractItemView *view);

// What a combo box adds around its current text: frame, margins and drop-down arrow.
int ComboTextExtra(const QWidget *view);

// Widens column of view (a table or a tree with a header) so that its title and
// each of texts (with extra around it) show whole; the column keeps its width
// when that is enough. A stretched last column is left to its stretch.
void FitColumn(QAbstractItemView *view, int column, const QStringList &texts, int extra);

// Lets column of view take the room its other columns leave as the view
// grows; it never gets narrower than its fitted width (its width now, raised
// by FitColumn), so the view scrolls sideways rather than cut a text.
void StretchColumn(QAbstractItemView *view, int column);

// Texts of columns wrap onto more lines where they are wider than their
// column; those columns share the room the others leave (each at least
// least wide). The rows grow to hold them.
void WrapColumns(QTreeView *view, const QList<int> &columns, int least);

// Gives Qt's own file dialog a size that shows its side panel's places
// ("Компьютер", the home folder) whole beside the files, within the screen.
// A dialog of the platform's own has no such panel and is left as it is.
void FitFileDialog(QFileDialog *dialog);

// The width a tree needs to show every item whole: its frame, each item's
// indentation and branch decoration, the cell's margins and its text; at least least.
int TreeFitWidth(const QTreeWidget *tree, int least);

// The width a window's title bar needs for title: the title in the application's
// font, bold as title bars mostly draw it, and room for the window's icon and
// buttons. The window manager's own font is unknown to the program.
int TitleFitWidth(const QString &title);

// Keeps window at least as wide as its title needs, also when the title changes
// later. A message box, which sizes itself from its contents, gets the width in
// its layout.
void FitTitle(QWidget *window);
