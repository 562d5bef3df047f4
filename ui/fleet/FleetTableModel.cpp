/*
 * Feeds the fleet's table view: it keeps one record per station and answers requests for text,
 * tool tips, colours and filter keys from it. SetRoster rebuilds the records and drops what was
 * gathered before. The other setters look a station up by key, change its record and announce the
 * row through changedRow, so the view repaints without a reset. Colours aren't stored; a tone kept
 * beside each text is turned into them when the view asks.
 */
#include "FleetTableModel.h"

#include <QBrush>
#include <QColor>

namespace {

// Dark words on a light tint, readable in either theme's table.
struct TColours {
    QColor Text;
    QColor Back;
};

TColours colours(TFleetTableModel::TTone tone)
{
    using T = TFleetTableModel::TTone;
    switch (tone) {
    case T::Unchanged:
        return {QColor(0x1e, 0x5e, 0x20), QColor(0xe3, 0xf4, 0xe1)};
    case T::Read:
        return {QColor(0x0d, 0x47, 0xa1), QColor(0xe1, 0xed, 0xfb)};
    case T::ChangedOutside:
        return {QColor(0x8a, 0x4b, 0x00), QColor(0xff, 0xec, 0xc7)};
    case T::Failed:
        return {QColor(0x9b, 0x1c, 0x1c), QColor(0xfb, 0xe0, 0xe0)};
    case T::Waiting:
    case T::Running:
        return {QColor(0x44, 0x44, 0x44), QColor(0xee, 0xee, 0xee)};
    case T::None:
        break;
    }
    // None, or a value outside the enum, gives two invalid colours; data() returns before it would
    // ask for them.
    return {};
}

} // namespace

TFleetTableModel::TFleetTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void TFleetTableModel::SetRoster(const Library::TRoster &roster)
{
    // Rows are replaced between begin and end, so views drop their old indexes and read the table
    // afresh.
    beginResetModel();
    m_rows.clear();
    for (const Library::TRosterStation &s : roster)
        m_rows.append({s, {}, TTone::None, QStringLiteral("не опрашивалась"), {}, {}});
    endResetModel();
}

// A linear search, so the first of two stations sharing a key is the one found. The setters ignore
// a key that gives -1.
int TFleetTableModel::RowOf(const QString &key) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Station.Key == key)
            return i;
    return -1;
}

void TFleetTableModel::SetLastRead(const QString &key, const QDateTime &when)
{
    const int row = RowOf(key);
    if (row < 0)
        return;
    m_rows[row].LastRead = when;
    changedRow(row);
}

void TFleetTableModel::SetResult(const QString &key, TTone tone, const QString &text, const QString &details)
{
    const int row = RowOf(key);
    if (row < 0)
        return;
    m_rows[row].Tone = tone;
    m_rows[row].Text = text;
    m_rows[row].Details = details;
    changedRow(row);
}

void TFleetTableModel::SetCompliance(const QString &key, TTone tone, const QString &text, const QString &details)
{
    const int row = RowOf(key);
    if (row < 0)
        return;
    m_rows[row].Compliance = {tone, text, details};
    changedRow(row);
}

void TFleetTableModel::changedRow(int row)
{
    // No roles are named, which tells views and proxies that text, tool tip, colours and
    // GroupsRole may all have changed.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int TFleetTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no rows under them.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TFleetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFleetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return {};
    const TRow &row = m_rows[index.row()];
    // Answered before the column is looked at, so a filter may ask any cell. The outer bars make
    // whole names match: groups north and 24h give "|north|24h|", in which "|nor|" isn't found. No
    // groups give "||".
    if (role == GroupsRole)
        return QStringLiteral("|%1|").arg(row.Station.Groups.join(QLatin1Char('|')));
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case ColStation:
            return row.Station.Key;
        case ColName:
            return row.Station.Name;
        case ColGroups:
            return row.Station.Groups.join(QStringLiteral(", "));
        case ColLink:
            return row.Station.Link;
        case ColLastRead:
            return row.LastRead.isValid() ? row.LastRead.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                          : QStringLiteral("никогда");
        case ColTemplate:
            if (role == Qt::ToolTipRole && !row.Compliance.Details.isEmpty())
                return QStringLiteral("%1\n%2").arg(row.Compliance.Text, row.Compliance.Details);
            return row.Compliance.Text;
        case ColResult:
            if (role == Qt::ToolTipRole && !row.Details.isEmpty())
                return QStringLiteral("%1\n%2").arg(row.Text, row.Details);
            return row.Text;
        default:
            return {};
        }
    }
    // Just these two columns are tinted, each by its own tone, so a failed poll leaves the
    // template cell's colour alone.
    const TTone tone = index.column() == ColResult     ? row.Tone
                       : index.column() == ColTemplate ? row.Compliance.Tone
                                                       : TTone::None;
    if (tone == TTone::None)
        return {};
    if (role == Qt::ForegroundRole)
        return QBrush(colours(tone).Text);
    if (role == Qt::BackgroundRole)
        return QBrush(colours(tone).Back);
    return {};
}

QVariant TFleetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    // Titles stand in the order of Column; a new column needs its title at the same place.
    static const char *const titles[ColumnCount] = {"Станция", "Название", "Группы", "Связь", "Последнее чтение",
                                                    "Шаблон", "Результат"};
    return QString::fromUtf8(titles[section]);
}
