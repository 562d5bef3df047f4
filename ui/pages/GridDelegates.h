#pragma once
#include <QStyledItemDelegate>

class QLineEdit;

// Edits integer and text cells of a TGridModel as text. A value the table
// refuses is not written: the refusal is shown once in an error box and the
// cell stays in editing with the refused text, for the user to correct.
// Tab and Shift+Tab in a cell's editor commit it and move the focus on to
// the next or previous control (the grid's view has no Tab navigation).
class TCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // While one lives, an editor of view's cells that loses the focus stays
    // open and commits nothing: the focus went back where the user had left
    // it after the view opened the editor on a new current cell.
    class TQuietFocusOut {
    public:
        explicit TQuietFocusOut(QObject *view);
        ~TQuietFocusOut();
        TQuietFocusOut(const TQuietFocusOut &) = delete;
        TQuietFocusOut &operator=(const TQuietFocusOut &) = delete;

    private:
        QObject *m_view;
    };

    // Writes the editor's value into the cell; returns the refusal text
    // (nothing written) or an empty string.
    virtual QString commit(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const;

signals:
    // The user typed in a cell's editor (not yet committed to the cell).
    void editorEdited();

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    // A cell's editor keeps its text when another window (an error box)
    // takes the focus: nothing is committed then.
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    // After a refusal the cell goes on being edited with the refused text.
    void editAgain(const QModelIndex &index, const QString &text) const;
    // A number out of the cell's range in its editor: the editor goes back to
    // the cell's value, with a notice; true when so.
    bool refuseOutOfRange(QLineEdit *edit, const QModelIndex &index) const;

    mutable bool m_refusing = false;
    mutable bool m_refused = false; // the last commit was refused
};

// Choice columns: a combo box over the column's key and item lists (the
// model's KeysRole and ItemsRole). Picking an item writes its key; a cell
// whose value has no key shows no item and keeps its value until a pick.
// While the list is empty the cell is edited as a plain number.
class TChoiceDelegate : public TCellDelegate {
    Q_OBJECT
public:
    using TCellDelegate::TCellDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    QString commit(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// A read-only cell with a small "..." button at its right end.
class TButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QRect buttonRect(const QRect &cell);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void buttonClicked(const QModelIndex &index);
};
