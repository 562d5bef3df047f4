/*
 * Keeps configuration records as editable grid rows between showing them and storing them back.
 * ShowRecords turns a record array into rows through appendRow, with one nullable number per
 * column and one text per row. Edits go through setData, which asks entryError before it writes,
 * and StoreRecords narrows the numbers back into the record of the same slot. Display, checks and
 * change marks are driven by the column descriptions that a derived model passes to the base
 * constructor. Showing records appends rows, so a reload needs clear() first.
 */
#include "GridModels.h"

#include "config/FieldKeys.h"

#include <QBrush>
#include <QFont>

#include <type_traits>

namespace {

// Stores v in a field of type T keeping its low-order bits (-1 -> 255, 65536 -> 0).
template <typename T>
T lowBits(qint64 v)
{
    // The step through the unsigned type of the same width makes the cut modular: for int8_t, 200
    // stays 200 and then becomes -56, while -1 becomes 255 and then -1 again.
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
}

// Bounds of the record field types, used as entry limits in the column descriptions; Choice
// columns keep them as given.
constexpr int S16Min = -32768, S16Max = 32767, U16Max = 65535, U8Max = 255, S8Min = -128, S8Max = 127;

} // namespace

// The tint of a value that differs from what was last read, loaded or saved.
QColor ChangedTint()
{
    return QColor(255, 243, 196);
}

namespace {

} // namespace

// m_lists is sized from m_columns and not from the parameter, which has been moved from by then;
// this relies on m_columns being declared before m_lists in the class. Each column thus has a pick
// list, empty until setChoiceList fills it.
TGridModel::TGridModel(TPage page, std::vector<TColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_page(page), m_columns(std::move(columns)), m_lists(m_columns.size())
{
    // An integer column takes what its field may hold.
    for (TColumn &col : m_columns) {
        const TFieldInfo *field = FindField(m_page, QString::fromLatin1(col.field));
        const auto range = field ? FieldRange(*field) : std::nullopt;
        // A field that is not found or has no range leaves the limits of the description in force.
        if (col.kind == Integer && range) {
            col.min = int(range->Min);
            col.max = int(range->Max);
        }
    }
}

const TFieldInfo *TGridModel::fieldInfo(int c) const
{
    return c >= 0 && c < columnCount() ? FindField(m_page, QString::fromLatin1(column(c).field)) : nullptr;
}

// Marks or unmarks a cell without touching its value and without emitting edited. An empty string
// is a mark too: it means the cell was empty before, while nullopt removes the mark.
void TGridModel::setChanged(int row, int c, const std::optional<QString> &was)
{
    if (row < 0 || row >= rowCount() || c < 0 || c >= columnCount())
        return;
    std::optional<QString> &held = m_rows[size_t(row)].was[size_t(c)];
    if (held == was)
        return;
    held = was;
    emit dataChanged(index(row, c), index(row, c), {Qt::FontRole, Qt::BackgroundRole, Qt::ToolTipRole, ChangedRole});
}

std::optional<QString> TGridModel::changed(int row, int c) const
{
    if (row < 0 || row >= rowCount() || c < 0 || c >= columnCount())
        return std::nullopt;
    return m_rows[size_t(row)].was[size_t(c)];
}

int TGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// The model() test turns away indexes of another model, such as a proxy, whose row numbers could
// point at a different row here.
bool TGridModel::validCell(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && index.row() >= 0 && index.row() < rowCount()
        && index.column() >= 0 && index.column() < columnCount();
}


// Gives the text for a number: with keys 1 and 2 a cell holding 2 shows the second item, while a
// cell holding 5 shows nothing though it keeps the 5. Without keys the number itself is shown, so
// the column is readable before its list arrives.
QString TGridModel::shownValue(int row, int c) const
{
    const std::optional<qint32> v = cell(row, c);
    if (!v)
        return {};
    const TPickList &list = m_lists.at(size_t(c));
    if (column(c).kind != Choice || list.keys.isEmpty())
        return QString::number(*v);
    const qsizetype at = list.keys.indexOf(QString::number(*v));
    return at >= 0 && at < list.items.size() ? list.items.at(at) : QString();
}

QVariant TGridModel::data(const QModelIndex &index, int role) const
{
    if (!validCell(index))
        return {};
    const int row = index.row(), c = index.column();
    const TColumn &col = column(c);
    switch (role) {
    case Qt::DisplayRole:
        switch (col.kind) {
        case RowNumber: return row + 1;
        case Check: return {};
        case Integer:
        case Choice: return shownValue(row, c);
        case Text: return textAt(row);
        case Table: return tableText(row);
        }
        return {};
    // Editors get the stored number of a Choice cell and not its item text, so a value without a
    // key still reaches them. An empty cell gives a null variant.
    case Qt::EditRole:
        switch (col.kind) {
        case RowNumber: return row + 1;
        case Text: return textAt(row);
        case Table: return tableText(row);
        default: {
            const std::optional<qint32> v = cell(row, c);
            return v ? QVariant(*v) : QVariant();
        }
        }
    case Qt::CheckStateRole:
        if (col.kind != Check)
            return {};
        // An empty cell reads as 0 and shows unchecked. A stored value such as 2 shows as
        // partially checked, which setData does not accept back, so it stays until the box is set
        // or cleared.
        switch (intAt(row, c)) {
        case 0: return Qt::Unchecked;
        case 1: return Qt::Checked;
        default: return Qt::PartiallyChecked;
        }
    case Qt::ToolTipRole: {
        // The full text of a cell too narrow for it, what the field is, and what the cell was.
        QStringList lines;
        if (col.kind == Choice || col.kind == Text || col.kind == Table)
            lines << data(index, Qt::DisplayRole).toString();
        if (const TFieldInfo *field = fieldInfo(c))
            lines << FieldToolTip(m_page, *field, slotIndex(row));
        if (const auto was = changed(row, c))
            lines << QStringLiteral("Изменено: было %1").arg(was->isEmpty() ? QStringLiteral("пусто") : *was);
        lines.removeAll(QString());
        return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
    }
    case Qt::FontRole:
        if (changed(row, c)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::BackgroundRole:
        return changed(row, c) ? QVariant(QBrush(ChangedTint())) : QVariant();
    case ChangedRole: {
        const auto was = changed(row, c);
        return was ? QVariant(*was) : QVariant();
    }
    case Qt::TextAlignmentRole:
        if (col.kind == Integer || col.kind == RowNumber)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case KindRole: return col.kind;
    case KeysRole: return m_lists.at(size_t(c)).keys;
    case ItemsRole: return m_lists.at(size_t(c)).items;
    default: return {};
    }
}

// Checks without writing, so it can be asked before setData. Empty input is accepted for a number
// whatever the column's range, and clears the cell. A Check column is refused here because its
// edits reach setData under CheckStateRole and do not come this way.
QString TGridModel::entryError(const QModelIndex &index, const QVariant &value) const
{
    if (!validCell(index))
        return QStringLiteral("no such cell");
    const TColumn &col = column(index.column());
    switch (col.kind) {
    case Text:
        // The length is in UTF-16 units: a text with max 9 takes nine and refuses ten.
        return value.toString().size() > col.max
                   ? QStringLiteral("Текст «%1» длиннее %2 знаков поля «%3»").arg(value.toString()).arg(col.max).arg(col.title)
                   : QString();
    case Integer:
    case Choice: {
        if (value.isNull())
            return {};
        qint64 n = 0;
        if (value.typeId() == QMetaType::QString) {
            const QString typed = value.toString();
            if (typed.trimmed().isEmpty())
                return {};
            bool ok = false;
            // toInt fails beyond 32 bits, so "3000000000" is reported as not an integer, while
            // "70000" in a column up to 65535 gets the range message.
            n = typed.trimmed().toInt(&ok);
            if (!ok)
                return QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(typed, col.field);
        } else {
            bool ok = false;
            n = value.toLongLong(&ok);
            if (!ok)
                return QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(value.toString(), col.field);
        }
        return n < col.min || n > col.max ? RangeMessage(QString::number(n), col.title, col.min, col.max) : QString();
    }
    default:
        return QStringLiteral("field '%1' cannot be modified").arg(col.field);
    }
}

// Stores a value only after it passed the checks for its kind; a refusal returns false with the
// cell untouched. Text goes to the row's text, other kinds to a nullable number that stays nullopt
// for empty input.
bool TGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!validCell(index))
        return false;
    const int row = index.row(), c = index.column();
    Row &r = m_rows[size_t(row)];
    const TColumn &col = column(c);
    std::optional<qint32> cellValue;
    if (col.kind == Check && role == Qt::CheckStateRole) {
        bool ok = false;
        const int state = value.toInt(&ok);
        if (!ok || (state != Qt::Checked && state != Qt::Unchecked))
            return false;
        cellValue = state == Qt::Checked ? 1 : 0;
    } else if (role != Qt::EditRole || !entryError(index, value).isEmpty()) {
        return false;
    } else if (col.kind == Text) {
        if (r.text == value.toString())
            return true;
        // The row has one text, kept without a column number, so a model can have only one Text
        // column.
        r.text = value.toString();
    } else if (!value.isNull() && !value.toString().trimmed().isEmpty()) {
        // entryError has already accepted the value, so these conversions cannot fail or overflow.
        // Spaces are trimmed as they were in the check: " 12 " stores 12.
        cellValue = value.typeId() == QMetaType::QString ? value.toString().trimmed().toInt() : value.toInt();
    }
    if (col.kind != Text) {
        // A commit of the value the cell holds is no edit.
        if (r.values[size_t(c)] == cellValue)
            return true;
        r.values[size_t(c)] = cellValue;
    }
    emit dataChanged(index, index, {role, Qt::DisplayRole, Qt::EditRole, Qt::CheckStateRole});
    emit edited();
    return true;
}

Qt::ItemFlags TGridModel::flags(const QModelIndex &index) const
{
    if (!validCell(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    switch (column(index.column()).kind) {
    case Check: return f | Qt::ItemIsUserCheckable;
    case Integer:
    case Choice:
    case Text: return f | Qt::ItemIsEditable;
    default: return f;
    }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const TColumn &col = column(section);
    switch (role) {
    case Qt::DisplayRole: return col.title;
    case UpperTitleRole: return col.upper.isEmpty() ? QVariant() : QVariant(col.upper);
    case UnitRole: {
        const TFieldInfo *field = fieldInfo(section);
        return field && !field->Unit.isEmpty() ? QVariant(field->Unit) : QVariant();
    }
    case Qt::ToolTipRole: {
        const TFieldInfo *field = fieldInfo(section);
        return field ? QVariant(FieldToolTip(m_page, *field)) : QVariant();
    }
    // Joins both title rows, since the lower title alone is ambiguous: "Тип" under "Уровнемер" is
    // read as "Уровнемер Тип".
    case Qt::AccessibleTextRole: return col.upper.isEmpty() ? col.title : col.upper + QLatin1Char(' ') + col.title;
    default: return {};
    }
}

// The early return matters: with no rows the last row would be -1, which is not a valid range for
// beginRemoveRows. Columns and pick lists stay.
void TGridModel::clear()
{
    if (m_rows.empty())
        return;
    beginRemoveRows({}, 0, rowCount() - 1);
    m_rows.clear();
    endRemoveRows();
}

int TGridModel::rowOfSlot(int idx) const
{
    for (size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].idx == idx)
            return int(row);
    return -1;
}

void TGridModel::appendRow(int idx, std::vector<std::optional<qint32>> values, const QString &text)
{
    // Callers leave out trailing columns, such as the fuel name or the tank's table, and this
    // fills them with nullopt. cell() relies on one entry per column in each row.
    values.resize(m_columns.size());
    beginInsertRows({}, rowCount(), rowCount());
    m_rows.push_back(Row{idx, std::move(values), text, std::vector<std::optional<QString>>(m_columns.size())});
    endInsertRows();
}

// Replaces the choices but not the stored numbers: a cell whose number is missing from a new,
// non-empty list goes blank and keeps its value. Columns of other kinds are ignored.
void TGridModel::setChoiceList(int c, const TPickList &list)
{
    if (c < 0 || c >= columnCount() || column(c).kind != Choice)
        return;
    m_lists[size_t(c)] = list;
    if (rowCount() > 0)
        emit dataChanged(index(0, c), index(rowCount() - 1, c), {Qt::DisplayRole, KeysRole, ItemsRole});
}

TPickList TGridModel::choiceList(int c) const
{
    return c >= 0 && c < columnCount() ? m_lists.at(size_t(c)) : TPickList{};
}

// --- dsFuel -----------------------------------------------------------------

TFuelModel::TFuelModel(QObject *parent)
    : TGridModel(TPage::Fuels, {{"npp", {}, "#", 21, RowNumber},
                  {"active", {}, " ", 20, Check, 0, 1},
                  {"code", {}, "Код", 75, Integer, 0, U16Max},
                  {"name", {}, "Наименование", 272, Text, 0, 9}},
                 parent)
{
}

// The first value is left empty because data() makes the row number from the row's position. The
// name travels as the row's text, so no number is given for its column.
void TFuelModel::ShowRecords(const TFuelRec (&recs)[10])
{
    for (int i = 0; i < 10; ++i)
        appendRow(i, {std::nullopt, recs[i].active, qint32(recs[i].code)}, FieldToStr(recs[i].name, 9));
}

// Each row is written to the record of the slot it carries; records whose slot has no row are left
// as they were.
void TFuelModel::StoreRecords(TFuelRec (&recs)[10]) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const int i = slotIndex(row);
        if (i < 0 || i >= 10)
            continue;
        recs[i].active = lowBits<uint8_t>(intAt(row, Active));
        recs[i].code = lowBits<uint16_t>(intAt(row, Code));
        StrToField(textAt(row), recs[i].name, 9);
    }
}

// --- dsTank -----------------------------------------------------------------

TTankModel::TTankModel(QObject *parent)
    : TGridModel(TPage::Tanks, {{"npp", {}, "#", 20, RowNumber},
                  {"active", {}, " ", 20, Check, 0, 1},
                  {"fuel_idx", {}, "Вид топлива", 75, Choice, S8Min, S8Max},
                  {"hmin", {}, "Hmin", 40, Integer, S16Min, S16Max},
                  {"hmax", {}, "Hmax", 40, Integer, S16Min, S16Max},
                  {"adapter_type", "Уровнемер", "Тип", 81, Choice, 0, U8Max},
                  {"adapter_comport_no", "Уровнемер", "Порт", 40, Choice, 0, U8Max},
                  {"adapter_adr", "Уровнемер", "Адрес", 40, Integer, 0, U8Max},
                  {"adapter_h0", "Уровнемер", "H0", 40, Integer, S16Min, S16Max},
                  {"tbl", {}, "Град. табл.", 80, Table}},
                 parent)
{
    // The gauge types are set at once; the fuel and port columns have no list yet and show plain
    // numbers until setChoiceList gives them one.
    setChoiceList(AdapterType, GaugeTypeList());
}

QString TTankModel::TableStateText(TTableState state)
{
    switch (state) {
    case TTableState::NotRead: return QStringLiteral("не прочитана");
    case TTableState::Read: return QStringLiteral("прочитана");
    case TTableState::Edited: return QStringLiteral("изменена");
    case TTableState::NotUsed: return QStringLiteral("не используется");
    }
    return {};
}

// The texts come from TableStateText, so this list cannot drift from what the cells show; a new
// state has to be added to the loop as well.
QStringList TTankModel::TableStateTexts()
{
    QStringList texts;
    for (TTableState s : {TTableState::NotRead, TTableState::Read, TTableState::Edited, TTableState::NotUsed})
        texts << TableStateText(s);
    return texts;
}

void TTankModel::setTableState(int row, TTableState state)
{
    if (row < 0 || row >= rowCount())
        return;
    if (m_tableStates.size() < size_t(rowCount()))
        m_tableStates.resize(size_t(rowCount()), TTableState::NotRead);
    if (m_tableStates[size_t(row)] == state)
        return;
    m_tableStates[size_t(row)] = state;
    emit dataChanged(index(row, Tbl), index(row, Tbl), {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
}

// A state that was told wins; otherwise the answer follows the Active cell. A negative row gives
// NotRead.
TTankModel::TTableState TTankModel::tableState(int row) const
{
    if (row >= 0 && size_t(row) < m_tableStates.size())
        return m_tableStates[size_t(row)];
    // Until told: a tank not in use needs no table, the others are not read.
    return row >= 0 && row < rowCount() && intAt(row, Active) == 0 ? TTableState::NotUsed : TTableState::NotRead;
}

void TTankModel::ShowRecords(const TTankRec (&recs)[16])
{
    // clear() removes the rows but not these states, so they are dropped here before the new tanks
    // take over the row numbers.
    m_tableStates.clear();
    for (int i = 0; i < 16; ++i) {
        const TTankRec &t = recs[i];
        // Packed fields are copied out as values: a reference to them would be misaligned.
        appendRow(i, {std::nullopt, t.active, t.fuel_idx, qint32(t.hmin), qint32(t.hmax), t.adapter_type,
                      t.adapter_comport_no, t.adapter_adr, qint32(t.adapter_h0)});
    }
}

void TTankModel::StoreRecords(TTankRec (&recs)[16]) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const int i = slotIndex(row);
        if (i < 0 || i >= 16)
            continue;
        TTankRec &t = recs[i];
        t.active = lowBits<uint8_t>(intAt(row, Active));
        t.fuel_idx = lowBits<int8_t>(intAt(row, FuelIdx));
        t.hmin = lowBits<int16_t>(intAt(row, HMin));
        t.hmax = lowBits<int16_t>(intAt(row, HMax));
        t.adapter_type = lowBits<uint8_t>(intAt(row, AdapterType));
        t.adapter_comport_no = lowBits<uint8_t>(intAt(row, AdapterPort));
        t.adapter_adr = lowBits<uint8_t>(intAt(row, AdapterAdr));
        t.adapter_h0 = lowBits<int16_t>(intAt(row, AdapterH0));
    }
}

// --- dsPump -----------------------------------------------------------------

TPumpModel::TPumpModel(QObject *parent)
    : TGridModel(TPage::Pumps, {{"npp", {}, "#", 20, RowNumber},
                  {"active", {}, " ", 20, Check, 0, 1},
                  {"adapter_type", "Контроллер", "Тип", 81, Choice, 0, U8Max},
                  {"adapter_comport_no", "Контроллер", "Порт", 40, Choice, 0, U8Max},
                  {"adapter_adr", "Контроллер", "Адрес", 40, Integer, 0, U8Max},
                  {"P1", "Пистолет->Резервуар", "1", 0, Choice, S8Min, S8Max},
                  {"P2", "Пистолет->Резервуар", "2", 0, Choice, S8Min, S8Max},
                  {"P3", "Пистолет->Резервуар", "3", 0, Choice, S8Min, S8Max},
                  {"P4", "Пистолет->Резервуар", "4", 0, Choice, S8Min, S8Max},
                  {"P5", "Пистолет->Резервуар", "5", 0, Choice, S8Min, S8Max}},
                 parent)
{
    // The port column and P1 to P5 show plain numbers until setChoiceList gives them a list.
    setChoiceList(AdapterType, PumpTypeList());
}

void TPumpModel::ShowRecords(const TPumpRec (&recs)[8])
{
    for (int i = 0; i < 8; ++i) {
        const TPumpRec &p = recs[i];
        // The order of the values must follow the Column enumeration, because cells are found by
        // position; here no column is left out.
        appendRow(i, {std::nullopt, p.active, p.adapter_type, p.adapter_comport_no, p.adapter_adr, p.P1, p.P2,
                      p.P3, p.P4, p.P5});
    }
}

void TPumpModel::StoreRecords(TPumpRec (&recs)[8]) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const int i = slotIndex(row);
        if (i < 0 || i >= 8)
            continue;
        TPumpRec &p = recs[i];
        p.active = lowBits<uint8_t>(intAt(row, Active));
        p.adapter_type = lowBits<uint8_t>(intAt(row, AdapterType));
        p.adapter_comport_no = lowBits<uint8_t>(intAt(row, AdapterPort));
        p.adapter_adr = lowBits<uint8_t>(intAt(row, AdapterAdr));
        // These fields are signed, so a key such as -1 survives the narrowing.
        p.P1 = lowBits<int8_t>(intAt(row, P1));
        p.P2 = lowBits<int8_t>(intAt(row, P2));
        p.P3 = lowBits<int8_t>(intAt(row, P3));
        p.P4 = lowBits<int8_t>(intAt(row, P4));
        p.P5 = lowBits<int8_t>(intAt(row, P5));
    }
}
