/*
 * Fills a dialog with the differences between two configurations, with warnings above them and a
 * backup sentence below. SetWrite and SetComparison compose the texts for one use each and hand
 * them to the simpler setters, which show a part or hide it when it is empty. Both lists share
 * m_refs: a line stores the index of its field reference, and a double click turns that index back
 * into the reference, keeps it in m_chosen and rejects the dialog. A caller therefore has to look
 * at ChosenField after a rejection to tell a jump to a field from a plain cancel.
 */
#include "UfmPreview.h"

#include "TextFit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values are also positions in the title lists and in the texts array of SetDifferences, so a
// new column has to be added in the same place in all of them.
enum DiffColumn { ColPage, ColRow, ColField, ColOld, ColNew, DiffColumnCount };
enum WarningColumn { ColWhere, ColText, WarningColumnCount };

// Kept on column 0 in both lists, which lets one double-click handler serve them.
constexpr int RefRole = Qt::UserRole + 1; // index into the dialog's refs

// The column count comes from titles, so they must follow the order of the column enum. The name
// doubles as the accessible name.
QTreeWidget *makeList(QWidget *parent, const char *name, const QStringList &titles)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setAccessibleName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setColumnCount(int(titles.size()));
    list->setHeaderLabels(titles);
    list->header()->setStretchLastSection(true);
    return list;
}

} // namespace

TfmPreview::TfmPreview(TMode mode, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_mode(mode)
{
    setObjectName(QStringLiteral("fmPreview"));
    setWindowTitle(mode == WriteMode ? QStringLiteral("Запись в контроллер") : QStringLiteral("Сравнение"));
    FitTitle(this);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    QFont bold = lblSummary->font();
    bold.setBold(true);
    lblSummary->setFont(bold);

    lblWarnings = new QLabel(this);
    lblWarnings->setObjectName(QStringLiteral("lblWarnings"));
    lvWarnings = makeList(this, "lvWarnings", {QStringLiteral("Где"), QStringLiteral("Предупреждение")});
    lblWarnings->setBuddy(lvWarnings);
    lvWarnings->setMaximumHeight(140);
    // A warning's text takes the room beside its place and wraps.
    WrapColumns(lvWarnings, {ColText}, 120);

    lvDifferences = makeList(this, "lvDifferences",
                             {QStringLiteral("Страница"), QStringLiteral("#"), QStringLiteral("Поле"),
                              QStringLiteral("Было"), QStringLiteral("Станет")});
    lblSummary->setBuddy(lvDifferences);
    // The two values share the room beside the page, row and field, and wrap.
    WrapColumns(lvDifferences, {ColOld, ColNew}, 120);

    lblBackup = new QLabel(this);
    lblBackup->setObjectName(QStringLiteral("lblBackup"));
    lblBackup->setWordWrap(true);
    lblBackup->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(this);
    // Stays null in CompareMode, so code that touches btnWrite has to test it first, as
    // SetCanWrite does.
    btnWrite = nullptr;
    if (mode == WriteMode) {
        btnWrite = buttons->addButton(QStringLiteral("Записать"), QDialogButtonBox::AcceptRole);
        btnWrite->setObjectName(QStringLiteral("btnWrite"));
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take Enter away from btnCancel.
        btnWrite->setAutoDefault(false);
    }
    btnCancel = buttons->addButton(mode == WriteMode ? QStringLiteral("Отмена") : QStringLiteral("Закрыть"),
                                   QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // On a live controller Enter never writes: the write is a deliberate click.
    btnCancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    for (QTreeWidget *list : {lvWarnings, lvDifferences})
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { itemDoubleClicked(item); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    layout->addWidget(lblWarnings);
    layout->addWidget(lvWarnings);
    layout->addWidget(lvDifferences, 1);
    layout->addWidget(lblBackup);
    layout->addWidget(buttons);

    // Empty input hides the warnings with their title and the backup line, so a dialog that never
    // gets either shows no gaps for them.
    SetWarnings({});
    SetBackupStatement({});
    resize(780, 440);
}

void TfmPreview::SetSummary(const QString &text)
{
    lblSummary->setText(text);
}

// Replaces the lines but only appends to m_refs, because the lines of lvWarnings still hold
// indexes into it. With 3 references already there, the first difference gets index 3. This is why
// the two lists can be filled in either order.
void TfmPreview::SetDifferences(const QList<TDifference> &differences, const QString &oldSide, const QString &newSide)
{
    lvDifferences->clear();
    lvDifferences->setHeaderLabels(
        {QStringLiteral("Страница"), QStringLiteral("#"), QStringLiteral("Поле"), oldSide, newSide});
    QList<QTreeWidgetItem *> items;
    for (const TDifference &d : differences) {
        auto *item = new QTreeWidgetItem;
        // A value with its field's unit: "2000 мм".
        const TFieldInfo *field = FindField(d.Ref.Page, d.Ref.Field);
        // A reference that matches no known field leaves field null, and the value is then shown
        // as it came, without a unit.
        const auto value = [field](const QString &v) { return field ? WithUnit(*field, v) : v; };
        const QString texts[DiffColumnCount] = {d.Page, d.Row, d.Column, value(d.Old), value(d.New)};
        for (int c = 0; c < DiffColumnCount; ++c) {
            item->setText(c, texts[c]);
            item->setToolTip(c, texts[c]);
        }
        item->setTextAlignment(ColRow, Qt::AlignRight | Qt::AlignVCenter);
        // The size is read before the append below, so it is exactly the position this line's
        // reference is about to take.
        item->setData(0, RefRole, int(m_refs.size()));
        m_refs.append(d.Ref);
        items.append(item);
    }
    lvDifferences->addTopLevelItems(items);
    // Indexed by the column number, which works because page, row and field are columns 0, 1 and
    // 2.
    const int widths[] = {150, 30, 200};
    for (const int c : {ColPage, ColRow, ColField})
        lvDifferences->setColumnWidth(c, widths[c]);
    // The page, row and field show whole; the values wrap and have their tool tips.
    for (const int c : {ColPage, ColRow, ColField}) {
        QStringList texts;
        for (const TDifference &d : differences)
            texts << (c == ColPage ? d.Page : c == ColRow ? d.Row : d.Column);
        FitColumn(lvDifferences, c, texts, CellTextExtra(lvDifferences));
    }
    if (!items.isEmpty())
        lvDifferences->setCurrentItem(items.constFirst());
    lvDifferences->setVisible(!differences.isEmpty());
}

// Does nothing in CompareMode, where there is no write button and btnCancel already reads
// "Закрыть".
void TfmPreview::SetCanWrite(bool canWrite)
{
    if (!btnWrite)
        return;
    btnWrite->setVisible(canWrite);
    btnCancel->setText(canWrite ? QStringLiteral("Отмена") : QStringLiteral("Закрыть"));
}

void TfmPreview::SetBackupStatement(const QString &statement)
{
    lblBackup->setText(statement);
    lblBackup->setVisible(!statement.isEmpty());
}

void TfmPreview::SetWarnings(const TFindings &warnings)
{
    lvWarnings->clear();
    for (const TFinding &w : warnings) {
        auto *item = new QTreeWidgetItem(lvWarnings);
        // Any severity other than Warning gets the information icon.
        item->setIcon(ColWhere, style()->standardIcon(w.Severity == TSeverity::Warning ? QStyle::SP_MessageBoxWarning
                                                                                      : QStyle::SP_MessageBoxInformation));
        item->setText(ColWhere, DescribeRef(w.Where));
        item->setText(ColText, w.Text);
        // The severity's name and the finding's id appear only here; the line itself shows the
        // place and the text.
        item->setToolTip(ColText, QStringLiteral("%1 (%2): %3").arg(SeverityName(w.Severity), w.Id, w.Text));
        item->setData(0, RefRole, int(m_refs.size()));
        m_refs.append(w.Where);
    }
    lvWarnings->setColumnWidth(ColWhere, 240);
    QStringList places;
    for (const TFinding &w : warnings)
        places << DescribeRef(w.Where);
    FitColumn(lvWarnings, ColWhere, places, IconCellTextExtra(lvWarnings));
    lblWarnings->setText(QStringLiteral("Предупреждения проверки (%1):").arg(warnings.size()));
    lblWarnings->setVisible(!warnings.isEmpty());
    lvWarnings->setVisible(!warnings.isEmpty());
}

// Shows a planned write. The check runs on plan.Config and plan.Tables, the configuration the plan
// carries, and its findings do not affect the write button: only a plan with nothing to send takes
// that away. pagesEmpty just puts a notice on its own line before the summary.
void TfmPreview::SetWrite(const TStationWrite &write, bool pagesEmpty, const TCfgSections &fileSections)
{
    const TWritePlan &plan = write.Plan;
    SetDifferences(plan.Differences, QStringLiteral("В контроллере"), QStringLiteral("Станет"));
    SetWarnings(CheckConfig(plan.Config, plan.Tables, fileSections));
    SetSummary((pagesEmpty ? QStringLiteral("Страницы пусты: чтение из контроллера не удалось. Записывается "
                                            "пустая конфигурация.\n")
                           : QString())
               + write.Summary);
    if (plan.NothingToSend())
        SetCanWrite(false);
    SetBackupStatement(write.BackupWillGo);
}

// An empty fileName means the comparison is with the controller. Either way the pages are the new
// side and the controller or file the old one, so differences must have been made in that
// direction.
void TfmPreview::SetComparison(const QList<TDifference> &differences, const QString &fileName,
                               const TTablesRead &tablesRead)
{
    QString summary;
    if (fileName.isEmpty()) {
        setWindowTitle(QStringLiteral("Сравнение с контроллером"));
        SetDifferences(differences, QStringLiteral("В контроллере"), QStringLiteral("На страницах"));
        summary = differences.isEmpty()
                      ? QStringLiteral("Различий нет: конфигурация на страницах совпадает с контроллером.")
                      : QStringLiteral("Страницы отличаются от контроллера (%1):").arg(differences.size());
    } else {
        setWindowTitle(QStringLiteral("Сравнение с файлом %1").arg(fileName));
        SetDifferences(differences, QStringLiteral("В файле"), QStringLiteral("На страницах"));
        summary = differences.isEmpty()
                      ? QStringLiteral("Различий нет: конфигурация на страницах совпадает с файлом «%1».").arg(fileName)
                      : QStringLiteral("Страницы отличаются от файла «%1» (%2):").arg(fileName).arg(differences.size());
    }
    // Added even when no differences were found, so that "Различий нет" is not read as covering
    // the tables that could not be read.
    if (!tablesRead.Unread.isEmpty())
        summary += QLatin1Char('\n') + NotComparedText(tablesRead.Unread) + QStringLiteral(".\n")
            + tablesRead.Failure.FullText();
    SetSummary(summary);
    if (differences.isEmpty()) {
        // Nothing to list: a small message, not the room of an empty list.
        constexpr int MessageWidth = 520;
        const int width = std::max(MessageWidth, minimumWidth());
        // The labels wrap, so the height needed depends on the width. The layout is activated
        // first so that it takes account of what was just hidden and of the new summary. The width
        // is 520 unless the minimum is larger: a minimum of 600 gives 600.
        layout()->activate();
        resize(width, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height());
    }
}

void TfmPreview::itemDoubleClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The index is checked against m_refs before use; a line whose number falls outside it leaves
    // the dialog open.
    const int at = item->data(0, RefRole).toInt();
    if (at < 0 || at >= m_refs.size())
        return;
    m_chosen = m_refs.at(at);
    // Rejecting, not accepting, keeps a jump from a warning or difference from being taken as
    // consent to write.
    reject();
}
