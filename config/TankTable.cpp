/*
 * Converts tank calibration tables to and from raw bytes and works out which rows hmax covers.
 * TableRowCount sets that boundary, LevelsAboveHMax scans for volumes from there on, and
 * LevelsAboveHMaxText words the result for a message. FillTablesFromFile cuts the file into one
 * slice per table and hands each to FillFromBytes.
 */
#include "TankTable.h"

#include <algorithm>
#include <cstring>

static_assert(sizeof(TTankTable::Volumes) == TTankTable::Bytes);

QByteArray TTankTable::ToBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(Volumes), Bytes);
}

void TTankTable::FillFromBytes(const QByteArray &data)
{
    std::memcpy(Volumes, data.constData(), size_t(std::min<qsizetype>(data.size(), Bytes)));
}

void ResetTankTables(TTankTables &tables)
{
    for (size_t i = 0; i < tables.size(); ++i) {
        auto &t = tables[i];
        t.Number = int32_t(i + 1);
        t.Loaded = false;
        t.Modified = false;
        std::memset(t.Volumes, 0, sizeof t.Volumes);
    }
}

int TableRowCount(int32_t hmax)
{
    // An hmax of 2995 gives 299 + 1 = 300 rows, the last at level 2990.
    return std::min(hmax / 10 + 1, TTankTable::Entries);
}

std::optional<std::pair<int, int>> LevelsAboveHMax(const TTankTable &table, int32_t hmax)
{
    std::optional<std::pair<int, int>> levels;
    // An hmax of -25 gives a row count of -2 + 1 = -1; starting at 0 instead keeps the index
    // inside Volumes.
    for (int j = std::max(TableRowCount(hmax), 0); j < TTankTable::Entries; ++j) {
        if (table.Volumes[j] == 0)
            continue;
        if (!levels)
            levels = std::pair<int, int>(10 * j, 10 * j);
        levels->second = 10 * j;
    }
    return levels;
}

QString LevelsAboveHMaxText(const std::pair<int, int> &levels, int index)
{
    const QString range = levels.first == levels.second
        ? QStringLiteral("уровень %1").arg(levels.first)
        : QStringLiteral("уровни %1–%2").arg(levels.first).arg(levels.second);
    return QStringLiteral("%1 таблицы резервуара %2").arg(range).arg(index + 1);
}

std::array<int, 16> FillTablesFromFile(TTankTables &tables, const QByteArray &file)
{
    std::array<int, 16> got{};
    for (size_t i = 0; i < tables.size(); ++i) {
        const qsizetype at = qsizetype(i) * TTankTable::Bytes;
        // Of a 2000-byte file table 0 gets 1600 bytes, table 1 the other 400, and table 2 none, as
        // 2000 - 3200 is negative.
        got[i] = int(std::clamp<qsizetype>(file.size() - at, 0, TTankTable::Bytes));
        tables[i].FillFromBytes(file.mid(at, TTankTable::Bytes));
        tables[i].Loaded = true;
    }
    return got;
}
