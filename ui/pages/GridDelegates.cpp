#include "GridDelegates.h"

#include "GridModels.h"
#include "ValueBoxes.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

// --- TCellDelegate ----------------------------------------------------------

namespace {
constexpr char quietFocusOut[] = "tarnQuietFocusOut";
constexpr char cellProperty[] = "tarnCell"; // an editor's cell
} // namespace

TCellDelegate::TQuietFocusOut::TQuietFocusOut(QObject *view) : m_view(view)
{
    m_view->setProperty(quietFocusOut, true);
}

TCellDelegate::TQuietFocusOut::~TQuietFocusOut()
{
    m_view->setProperty(quietFocusOut, false);
}

QWidget *TCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const int kind = index.data(TGridModel::KindRole).toInt();
    if (kind != TGridModel::Integer && kind != TGridModel::Text && kind != TGridModel::Choice)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    const auto *grid = qobject_cast<const TGridModel *>(index.model());
    if (kind == TGridModel::Text)
        LimitText(edit, grid ? grid->column(index.column()).max : -1);
    // A number out of the column's range is refused as it is typed.
    if (kind == TGridModel::Integer && grid) {
        const TGridModel::TColumn &col = grid->column(index.column());
        edit->setValidator(new TRangeValidator(col.title, col.min, col.max, false, edit));
        edit->setProperty(cellProperty, QVariant::fromValue(QPersistentModelIndex(index)));
    }
    edit->setAlignment(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()));
    connect(edit, &QLineEdit::textEdited, this, &TCellDelegate::editorEdited);
    return edit;
}

void TCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(index.data(Qt::EditRole).toString());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void TCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (m_refusing)
        return;
    if (refuseOutOfRange(qobject_cast<QLineEdit *>(editor), index))
        return;
    const QString refusal = commit(editor, model, index);
    if (refusal.isEmpty())
        return;
    auto *edit = qobject_cast<QLineEdit *>(editor);
    const QString typed = edit ? edit->text() : QString();
    m_refused = true;
    m_refusing = true; // the box takes the focus, which would commit the editor again
    ShowRefusal(editor, refusal);
    m_refusing = false;
    if (edit)
        editAgain(index, typed);
}

bool TCellDelegate::refuseOutOfRange(QLineEdit *edit, const QModelIndex &index) const
{
    const QString range = edit ? RangeRefusal(edit) : QString();
    if (range.isEmpty() || !index.isValid())
        return false;
    // The cell keeps its value, the editor shows it again, and a notice under the cell says the range.
    edit->setText(index.data(Qt::EditRole).toString());
    if (auto *view = qobject_cast<QAbstractItemView *>(parent()))
        ShowNotice(view->viewport(), range, view->visualRect(index));
    return true;
}

void TCellDelegate::editAgain(const QModelIndex &index, const QString &text) const
{
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    if (!view)
        return;
    const QPersistentModelIndex cell(index);
    // Once the view has finished with the editor that was refused (it closes
    // it after a commit, or moves on): the same cell, the same text.
    QMetaObject::invokeMethod(
        view,
        [view, cell, text] {
            if (!cell.isValid())
                return;
            view->setCurrentIndex(cell);
            if (!view->indexWidget(cell))
                view->edit(cell);
            if (auto *edit = qobject_cast<QLineEdit *>(view->indexWidget(cell))) {
                edit->setText(text);
                edit->setFocus();
            }
        },
        Qt::QueuedConnection);
}

namespace {

// Ctrl+Tab and Ctrl+Shift+Tab: Qt's keys for leaving a control that takes Tab itself.
bool isCtrlTab(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier);
}

// The focus to the next (or previous) control outside the view, as Tab
// would give it from a control that does not take Tab.
void leaveView(QAbstractItemView *view, bool forward)
{
    QWidget *w = view;
    for (int guard = 0; guard < 10000; ++guard) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == view)
            return;
        if (view->isAncestorOf(w) || w->window() != view->window())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy()) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

} // namespace

bool TCellDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    // Ctrl+Tab and Ctrl+Shift+Tab leave the grid (from a cell's editor, its
    // text written to the cell first), before the window's own use of the keys.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && view
        && isCtrlTab(static_cast<QKeyEvent *>(event))) {
        event->accept();
        if (event->type() == QEvent::ShortcutOverride)
            return true;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (object != view) {
            auto *editor = qobject_cast<QWidget *>(object);
            m_refused = false;
            emit commitData(editor);
            if (m_refused)
                return true; // the cell goes on being edited with the refused text
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        leaveView(view, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (object == view)
        return false; // the view's own events go their way
    if (event->type() == QEvent::KeyPress) {
        // Tab and Shift+Tab move to the next or previous cell (the grid's
        // Tab navigation), the cell's text written first.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        auto *editor = qobject_cast<QWidget *>(object);
        auto *view = qobject_cast<QAbstractItemView *>(parent());
        if (tab && editor && view && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            m_refused = false;
            emit commitData(editor);
            if (m_refused)
                return true; // the cell goes on being edited with the refused text
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            // The grid holds the focus again; the key goes on from there to the next cell.
            QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(view, &again);
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const auto *view = qobject_cast<QAbstractItemView *>(parent());
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || m_refusing
            || (view && view->property(quietFocusOut).toBool()))
            return false;
    }
    // Enter or leaving the cell with a number out of range: the refusal puts
    // the cell's value back, which then commits as any. Enter closes the
    // editor at once, so that the notice comes after the focus has moved.
    auto *edit = qobject_cast<QLineEdit *>(object);
    const bool enter = event->type() == QEvent::KeyPress
                       && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return
                           || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter);
    if (edit && (enter || event->type() == QEvent::FocusOut)
        && refuseOutOfRange(edit, edit->property(cellProperty).value<QPersistentModelIndex>()) && enter) {
        emit commitData(edit);
        emit closeEditor(edit, QAbstractItemDelegate::SubmitModelCache);
        return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void TCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Row numbers sit in a column about two digits wide: clip rather than hide them behind "…".
    if (index.data(TGridModel::KindRole).toInt() == TGridModel::RowNumber)
        option->textElideMode = Qt::ElideNone;
}

QString TCellDelegate::commit(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return {};
    }
    const QString typed = edit->text();
    if (auto *grid = qobject_cast<const TGridModel *>(model)) {
        const QString refusal = grid->entryError(index, typed);
        if (!refusal.isEmpty())
            return refusal;
    }
    model->setData(index, typed, Qt::EditRole);
    return {};
}

// --- TChoiceDelegate --------------------------------------------------------

QWidget *TChoiceDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const QStringList items = index.data(TGridModel::ItemsRole).toStringList();
    if (items.isEmpty())
        return TCellDelegate::createEditor(parent, option, index);
    auto *combo = new QComboBox(parent);
    combo->addItems(items);
    // The cell is narrower than its items: let the drop-down list show them whole.
    combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 8);
    // A pick is written at once, as the user sees it.
    connect(combo, &QComboBox::activated, this, [this, combo] {
        emit const_cast<TChoiceDelegate *>(this)->commitData(combo);
    });
    return combo;
}

void TChoiceDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo) {
        TCellDelegate::setEditorData(editor, index);
        return;
    }
    const QVariant v = index.data(Qt::EditRole);
    const QStringList keys = index.data(TGridModel::KeysRole).toStringList();
    combo->setCurrentIndex(v.isNull() ? -1 : int(keys.indexOf(QString::number(v.toInt()))));
}

QString TChoiceDelegate::commit(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return TCellDelegate::commit(editor, model, index);
    const QStringList keys = index.data(TGridModel::KeysRole).toStringList();
    const int at = combo->currentIndex();
    if (at < 0 || at >= keys.size())
        return {}; // nothing picked: the cell keeps its value
    const QString key = keys.at(at);
    if (model->data(index, Qt::EditRole).toString() == key)
        return {};
    if (auto *grid = qobject_cast<const TGridModel *>(model)) {
        const QString refusal = grid->entryError(index, key);
        if (!refusal.isEmpty())
            return refusal;
    }
    model->setData(index, key, Qt::EditRole);
    return {};
}

// --- TButtonDelegate --------------------------------------------------------

QRect TButtonDelegate::buttonRect(const QRect &cell)
{
    const int w = qMin(18, cell.width());
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

void TButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem text = option;
    text.rect.setRight(buttonRect(option.rect).left() - 1);
    QStyledItemDelegate::paint(painter, text, index);

    QStyleOptionButton button;
    button.rect = buttonRect(option.rect).adjusted(0, 1, -1, -1);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

bool TButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
        || event->type() == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint())) {
            if (event->type() == QEvent::MouseButtonRelease)
                emit buttonClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
