/*
 * Shows the findings of a configuration check in a dock and turns a double click on one into a
 * request to go to its field. Check gathers the findings, adds those kept from the previous check
 * and hands them to ShowFindings, which replaces both m_findings and the rows. Each row carries
 * its index into m_findings, so the two must change together. The dock edits no configuration and
 * reads no tables itself: goToField and readAndCheck only signal what is wanted.
 */
#include "UfmCheck.h"

#include "TextFit.h"

#include "config/FieldNames.h"
#include "terminal/ConfigFile.h"
#include "terminal/StationOps.h"

#include <QApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int FindingRole = Qt::UserRole + 1; // the finding's index in m_findings
}

QString FindingsSummary(const TFindings &findings, int uncheckedTables)
{
    // Whatever is not a warning counts as a notice. With 2 warnings, 1 notice and 3 unchecked
    // tables the counts read "Предупреждений: 2, замечаний: 1; не проверено градуировочных таблиц:
    // 3", and the hint about the double click follows.
    int warnings = 0, notices = 0;
    for (const TFinding &f : findings)
        (f.Severity == TSeverity::Warning ? warnings : notices)++;
    const QString unchecked = QStringLiteral("не проверено градуировочных таблиц: %1").arg(uncheckedTables);
    if (warnings == 0 && notices == 0) {
        // While tables are left unread, an empty list must not pass for a full check, so the text
        // says that only a part was judged.
        if (uncheckedTables > 0)
            return QStringLiteral("Проверено не всё (%1): в проверенном предупреждений и замечаний нет.")
                .arg(unchecked);
        return QStringLiteral("Конфигурация проверена: предупреждений и замечаний нет.");
    }
    const QString counted = QStringLiteral("Предупреждений: %1, замечаний: %2").arg(warnings).arg(notices);
    return QStringLiteral("%1. Двойной щелчок по строке переходит к полю.")
        .arg(uncheckedTables > 0 ? counted + QStringLiteral("; ") + unchecked : counted);
}

TfmCheck::TfmCheck(QWidget *parent) : QDockWidget(QStringLiteral("Проверка конфигурации"), parent)
{
    setObjectName(QStringLiteral("fmCheck"));
    // Closable only: the dock can be neither moved nor floated.
    setFeatures(QDockWidget::DockWidgetClosable);
    setAllowedAreas(Qt::BottomDockWidgetArea);

    auto *body = new QWidget(this);
    lblCheckSummary = new QLabel(body);
    lblCheckSummary->setObjectName(QStringLiteral("lblCheckSummary"));
    lvCheck = new QTreeWidget(body);
    lvCheck->setObjectName(QStringLiteral("lvCheck"));
    lvCheck->setAccessibleName(QStringLiteral("Предупреждения проверки"));
    lvCheck->setRootIsDecorated(false);
    lvCheck->setAllColumnsShowFocus(true);
    lvCheck->setSelectionMode(QAbstractItemView::SingleSelection);
    lvCheck->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvCheck->setColumnCount(ColumnCount);
    lvCheck->setHeaderLabels({QStringLiteral("Вид"), QStringLiteral("Где"), QStringLiteral("Что не так"),
                              QStringLiteral("Код")});
    lvCheck->setColumnWidth(ColSeverity, 150);
    lvCheck->setColumnWidth(ColPlace, 260);
    lvCheck->setColumnWidth(ColId, 110);
    // The text takes what the other columns leave and wraps where it needs more.
    WrapColumns(lvCheck, {ColText}, 120);

    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(lblCheckSummary);
    lblUnchecked = new QLabel(body);
    lblUnchecked->setObjectName(QStringLiteral("lblUnchecked"));
    lblUnchecked->setWordWrap(true);
    btnReadAndCheck = new QPushButton(QStringLiteral("Считать и проверить"), body);
    btnReadAndCheck->setObjectName(QStringLiteral("btnReadAndCheck"));
    auto *unchecked = new QHBoxLayout;
    unchecked->setContentsMargins(0, 0, 0, 0);
    unchecked->addWidget(lblUnchecked, 1);
    unchecked->addWidget(btnReadAndCheck);
    layout->addLayout(unchecked);
    // No check has run yet, so the line and its button start hidden.
    ShowUnchecked({});
    connect(btnReadAndCheck, &QPushButton::clicked, this, &TfmCheck::readAndCheck);
    layout->addWidget(lvCheck);
    setWidget(body);

    // Double click, or Enter on the current line.
    connect(lvCheck, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { lvCheckActivated(item); });
}

void TfmCheck::StayWith(QTabWidget *tabs, QWidget *page)
{
    connect(tabs, &QTabWidget::currentChanged, this, [this, tabs, page] {
        // The console keeps the whole height.
        if (tabs->currentWidget() != page) {
            m_away = isVisible();
            hide();
        } else if (m_away) {
            m_away = false;
            show();
        }
    });
}

namespace {
// keptTableFindings tells these findings from the others by this id, which the code column also
// shows.
const QString PartlyWrittenId = QStringLiteral("table-partly-written");
}

void TfmCheck::Check(const TTerminalConfig &config, const TTankTables &tables, const TCfgSections &fileSections,
                     const QList<int> &partlyWritten)
{
    // The warnings about partly written tables head the list. Tanks are indexes from 0 and the
    // text counts from 1, so index 0 reads "резервуара 1" while Where.Row stays 0.
    TFindings found;
    for (int tank : partlyWritten)
        found << TFinding{PartlyWrittenId, TSeverity::Warning, TFieldRef{TPage::Tanks, tank, QStringLiteral("tbl")},
                          QStringLiteral("Таблица резервуара %1 в контроллере записана частично: запишите её снова")
                              .arg(tank + 1)};
    found += CheckConfig(config, tables, fileSections);
    // Must come before the next two steps: m_station still names the station of the previous check
    // and m_findings still holds its findings, and both are overwritten below.
    const TFindings kept = keptTableFindings(config, tables);
    m_station = FieldToStr(config.azsinfo.organization, 39) + QLatin1Char('\n') + FieldToStr(config.azsinfo.name, 19);
    ShowFindings(found + kept);
    const QList<int> unread = UnreadTablesInUse(config, tables);
    ShowUnchecked(NotCheckedText(unread));
    // ShowFindings has just written a summary that knows nothing of unread tables; this one
    // replaces it with their count included.
    lblCheckSummary->setText(FindingsSummary(m_findings, int(unread.size())));
}

// Copies out of m_findings the table findings whose table is not loaded now. Before the first
// check m_station is empty, while station holds at least the line break, so the two differ and
// nothing is kept.
TFindings TfmCheck::keptTableFindings(const TTerminalConfig &config, const TTankTables &tables) const
{
    const QString station =
        FieldToStr(config.azsinfo.organization, 39) + QLatin1Char('\n') + FieldToStr(config.azsinfo.name, 19);
    const QString earlier = QStringLiteral(" (по таблице, считанной ранее: таблица не прочитана снова)");
    TFindings kept;
    if (station != m_station)
        return kept;
    for (TFinding f : m_findings) {
        const int tank = f.Where.Row;
        // Kept are only findings on the table of an active tank whose table is not loaded. Those
        // on a partly written table are left out because Check makes them afresh from its list:
        // kept as well, they would show twice, or outlive the repair of the table. The range tests
        // stand before the indexing by tank.
        const bool tableFinding = f.Where.Page == TPage::Tanks && f.Where.Field == QLatin1String("tbl");
        // A table read again (or edited) is judged anew, by the check just made.
        if (!tableFinding || f.Id == PartlyWrittenId || tank < 0 || tank >= int(tables.size()) || tables[size_t(tank)].Loaded
            || !config.tanks[tank].active)
            continue;
        // A kept finding goes back into m_findings and can be kept again by the next check;
        // without this test the mark would be added once more each time.
        if (!f.Text.endsWith(earlier))
            f.Text += earlier;
        kept << f;
    }
    return kept;
}

void TfmCheck::ShowFindings(const TFindings &findings)
{
    m_findings = findings;
    lvCheck->clear();
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QIcon notice = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    for (int i = 0; i < findings.size(); ++i) {
        const TFinding &f = findings[i];
        auto *item = new QTreeWidgetItem(lvCheck);
        const bool isWarning = f.Severity == TSeverity::Warning;
        item->setIcon(ColSeverity, isWarning ? warning : notice);
        item->setText(ColSeverity, isWarning ? QStringLiteral("Предупреждение") : QStringLiteral("Замечание"));
        item->setText(ColPlace, DescribeRef(f.Where));
        item->setText(ColText, f.Text);
        item->setToolTip(ColText, f.Text);
        item->setText(ColId, f.Id);
        item->setData(ColSeverity, FindingRole, i);
    }
    // Where and what kind show whole; the text takes the rest, wraps, and has its tool tip.
    for (const int c : {ColSeverity, ColPlace, ColId}) {
        QStringList texts;
        for (int row = 0; row < lvCheck->topLevelItemCount(); ++row)
            texts << lvCheck->topLevelItem(row)->text(c);
        // The kind's cells hold an icon beside the text, so their column is given a different
        // allowance from the others.
        FitColumn(lvCheck, c, texts, c == ColSeverity ? IconCellTextExtra(lvCheck) : CellTextExtra(lvCheck));
    }
    lblCheckSummary->setText(FindingsSummary(findings));
    // The first row becomes current, so that Enter has a finding to open at once.
    if (lvCheck->topLevelItemCount() > 0)
        lvCheck->setCurrentItem(lvCheck->topLevelItem(0));
}

void TfmCheck::ShowUnchecked(const QString &text)
{
    lblUnchecked->setText(text);
    lblUnchecked->setToolTip(text);
    lblUnchecked->setVisible(!text.isEmpty());
    btnReadAndCheck->setVisible(!text.isEmpty());
}

void TfmCheck::lvCheckActivated(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const int i = item->data(ColSeverity, FindingRole).toInt();
    // The index was stored by ShowFindings; one outside the present list is ignored.
    if (i >= 0 && i < m_findings.size())
        emit goToField(m_findings[i].Where);
}
