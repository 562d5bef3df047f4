#include "TextFit.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QSplitter>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cmath>
#include <numeric>

int FitWidth(const QFontMetrics &fm, const QStringList &texts, int extra, int least)
{
    // Fractions of a pixel count: a text a fraction wider than its room is cut.
    const QFontMetricsF metrics(fm);
    int width = least;
    for (const QString &text : texts) {
        const int ink = fm.boundingRect(text).width(); // a glyph may reach past its advance
        width = qMax(width, qMax(int(std::ceil(metrics.horizontalAdvance(text))), ink) + extra);
    }
    return width;
}

int CellTextExtra(const QWidget *view)
{
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

int IconCellTextExtra(const QAbstractItemView *view)
{
    const QSize icon = view->iconSize().isValid()
                           ? view->iconSize()
                           : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view), 0);
    return icon.width() + 2 * CellTextExtra(view);
}

int ComboTextExtra(const QWidget *view)
{
    QStyleOptionComboBox opt;
    opt.initFrom(view);
    opt.editable = false;
    opt.frame = true;
    const QSize text(0, qMax(view->fontMetrics().height(), 14) + 2);
    return view->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, nullptr).width();
}

namespace {

QHeaderView *columnHeader(QAbstractItemView *view)
{
    if (auto *table = qobject_cast<QTableView *>(view))
        return table->horizontalHeader();
    if (auto *tree = qobject_cast<QTreeView *>(view))
        return tree->header();
    return nullptr;
}

// Keeps a column as wide as the room its view's other columns leave, and at
// least as wide as it was fitted.
class TColumnStretch : public QObject {
public:
    TColumnStretch(QAbstractItemView *view, QHeaderView *header, int column)
        : QObject(header), m_view(view), m_header(header), m_column(column),
          m_least(header->sectionSize(column))
    {
        setObjectName(QLatin1String(Name));
        view->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int section) {
            if (section != m_column)
                apply();
        });
        connect(header, &QHeaderView::sectionCountChanged, this, [this] { apply(); });
    }

    static constexpr const char *Name = "ColumnStretch";

    static TColumnStretch *of(QHeaderView *header)
    {
        return header->findChild<TColumnStretch *>(QLatin1String(Name), Qt::FindDirectChildrenOnly);
    }

    int column() const { return m_column; }

    void raiseLeast(int least)
    {
        m_least = qMax(m_least, least);
        apply();
    }

    void apply()
    {
        if (m_applying || m_column >= m_header->count())
            return;
        m_applying = true;
        const int others = m_header->length() - m_header->sectionSize(m_column);
        const int room = m_view->viewport()->width() - others;
        const int width = qMax(m_least, room);
        if (m_header->sectionSize(m_column) != width)
            m_header->resizeSection(m_column, width);
        m_applying = false;
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply();
        return QObject::eventFilter(object, event);
    }

private:
    QAbstractItemView *m_view;
    QHeaderView *m_header;
    int m_column;
    int m_least;
    bool m_applying = false;
};

} // namespace

void StretchColumn(QAbstractItemView *view, int column)
{
    QHeaderView *header = columnHeader(view);
    if (!header || TColumnStretch::of(header))
        return;
    header->setStretchLastSection(false);
    (new TColumnStretch(view, header, column))->apply();
}

namespace {

// Measures a wrapped cell at its column's width: the tree asks its delegate
// for a row's height without telling it how wide the cell is.
class TWrapDelegate : public QStyledItemDelegate {
public:
    TWrapDelegate(QTreeView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem cell = option;
        cell.rect.setWidth(m_view->header()->sectionSize(index.column()));
        cell.rect.setHeight(qMax(cell.rect.height(), 1));
        return QStyledItemDelegate::sizeHint(cell, index);
    }

private:
    QTreeView *m_view;
};

} // namespace

void WrapColumns(QTreeView *view, const QList<int> &columns, int least)
{
    auto *delegate = new TWrapDelegate(view);
    view->setWordWrap(true);
    view->setUniformRowHeights(false);
    view->setTextElideMode(Qt::ElideNone);
    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(qMin(header->minimumSectionSize(), least));
    for (const int c : columns) {
        header->setSectionResizeMode(c, QHeaderView::Stretch);
        view->setItemDelegateForColumn(c, delegate);
    }
    // A wrapped text's lines depend on its column's width: the rows are laid
    // out again when a column changes.
    QObject::connect(header, &QHeaderView::sectionResized, view, [view] {
        QMetaObject::invokeMethod(view, [view] { view->doItemsLayout(); }, Qt::QueuedConnection);
    });
}

void FitColumn(QAbstractItemView *view, int column, const QStringList &texts, int extra)
{
    QHeaderView *header = columnHeader(view);
    if (!header || column < 0 || column >= header->count())
        return;
    if (header->stretchLastSection() && header->visualIndex(column) == header->count() - 1)
        return;
    // A table's cell ends a grid line short of its column.
    const auto *table = qobject_cast<const QTableView *>(view);
    const int grid = table && table->showGrid() ? 1 : 0;
    const int title = header->isHidden() ? 0 : header->sectionSizeHint(column);
    const int need = FitWidth(view->fontMetrics(), texts, extra + grid, title);
    if (TColumnStretch *stretch = TColumnStretch::of(header); stretch && stretch->column() == column) {
        stretch->raiseLeast(need);
        return;
    }
    if (header->sectionSize(column) < need)
        header->resizeSection(column, need);
}

int TreeFitWidth(const QTreeWidget *tree, int least)
{
    const QFontMetrics fm = tree->fontMetrics();
    const int around = 2 * tree->frameWidth() + CellTextExtra(tree);
    int width = least;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it) {
        int depth = tree->rootIsDecorated() ? 1 : 0;
        for (const QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        width = FitWidth(fm, {(*it)->text(0)}, around + depth * tree->indentation(), width);
    }
    return width;
}

int TitleFitWidth(const QString &title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics fm(font);
    // The icon at the left, the buttons at the right: each about as wide as a
    // title bar is high, some two lines of its text.
    const int button = 2 * fm.height();
    return FitWidth(fm, {title}, 4 * button, 0);
}

namespace {

class TTitleFit : public QObject {
public:
    explicit TTitleFit(QWidget *window) : QObject(window)
    {
        setObjectName(QLatin1String(Name));
        window->installEventFilter(this);
    }

    static constexpr const char *Name = "TitleFit";

    void apply(QWidget *window)
    {
        // A title longer than the screen is cut whatever the window does.
        const QScreen *screen = window->screen();
        const int screenWidth = screen ? screen->availableGeometry().width() : QWIDGETSIZE_MAX;
        const int need = qMin(TitleFitWidth(window->windowTitle()), screenWidth);
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            // A message box fixes its size from its layout as it shows: a
            // strut across the layout carries the width there. The box may have
            // rebuilt its layout since the last time.
            auto *grid = qobject_cast<QGridLayout *>(box->layout());
            if (!grid)
                return;
            bool present = false;
            for (int i = 0; i < grid->count() && !present; ++i)
                present = grid->itemAt(i) == m_strut;
            if (!present) {
                m_strut = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
                grid->addItem(m_strut, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
            }
            const QMargins margins = grid->contentsMargins();
            m_strut->changeSize(qMax(0, need - margins.left() - margins.right()), 0, QSizePolicy::Fixed,
                                QSizePolicy::Minimum);
            grid->invalidate();
            return;
        }
        if (window->maximumWidth() < need)
            window->setMaximumWidth(need);
        if (window->minimumWidth() < need)
            window->setMinimumWidth(need);
        if (window->width() < need)
            window->resize(need, window->height());
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Show)
            apply(static_cast<QWidget *>(object));
        return false;
    }

private:
    QSpacerItem *m_strut = nullptr;
};

} // namespace

void FitTitle(QWidget *window)
{
    if (!window || window->findChild<QObject *>(QLatin1String(TTitleFit::Name), Qt::FindDirectChildrenOnly))
        return;
    (new TTitleFit(window))->apply(window);
}

namespace {

// Sizes the panel of places as the dialog shows: its places are listed and
// the dialog's layout is done by then.
class TFileDialogFit : public QObject {
public:
    explicit TFileDialogFit(QFileDialog *dialog) : QObject(dialog)
    {
        setObjectName(QLatin1String(Name));
        dialog->installEventFilter(this);
    }

    static constexpr const char *Name = "FileDialogFit";

    static void apply(QFileDialog *dialog)
    {
        auto *splitter = dialog->findChild<QSplitter *>(QStringLiteral("splitter"));
        auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
        if (!splitter || !places || !places->model() || splitter->count() < 2)
            return;
        QStringList texts;
        for (int row = 0; row < places->model()->rowCount(); ++row)
            texts << places->model()->index(row, 0).data().toString();
        const int scrollBar = places->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, places);
        const int need = FitWidth(places->fontMetrics(), texts,
                                  IconCellTextExtra(places) + 2 * places->frameWidth() + scrollBar, 0);
        QList<int> sizes = splitter->sizes();
        const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
        if (sizes.value(0) >= need || total <= need)
            return;
        const int rest = total - need;
        sizes[0] = need;
        for (int i = 1; i < sizes.size(); ++i)
            sizes[i] = i == 1 ? rest : 0;
        splitter->setSizes(sizes);
    }

    // The file list's columns after the name (size, kind, date) as wide as
    // their texts, once the folder's files are listed; the name takes the rest.
    static void fitColumns(QFileDialog *dialog)
    {
        auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        if (!files || !files->model())
            return;
        for (int column = 1; column < files->model()->columnCount(files->rootIndex()); ++column)
            files->resizeColumnToContents(column);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = static_cast<QFileDialog *>(object);
        apply(dialog);
        fitColumns(dialog);
        if (auto *model = dialog->findChild<QFileSystemModel *>(); model && !m_following) {
            m_following = true;
            connect(model, &QFileSystemModel::directoryLoaded, dialog, [dialog] { fitColumns(dialog); });
        }
        return false;
    }

private:
    bool m_following = false;
};

} // namespace

void FitFileDialog(QFileDialog *dialog)
{
    if (!dialog || dialog->findChild<QObject *>(QLatin1String(TFileDialogFit::Name), Qt::FindDirectChildrenOnly))
        return;
    // Wide enough for the places beside the name, size, kind and date of a file.
    QSize size = dialog->size().expandedTo(QSize(820, 480));
    if (const QScreen *screen = dialog->screen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(8, 31));
    dialog->resize(size);
    new TFileDialogFit(dialog);
}
