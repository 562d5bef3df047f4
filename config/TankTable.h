#pragma once
#include <QByteArray>

#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <cstdint>

// One tank's calibration table: entry j is the volume at level 10 * j. The
// 1600 bytes of a table in "tanks.tbl" map onto Volumes one to one.
struct TTankTable {
    static constexpr int Entries = 400;
    static constexpr int Bytes = Entries * 4;

    int32_t Number = 0;
    bool Loaded = false;
    bool Modified = false;
    int32_t HMax = 0;
    int32_t Volumes[Entries] = {};

    QByteArray ToBytes() const;
    // Copies at most 1600 bytes from the start of data over Volumes.
    void FillFromBytes(const QByteArray &data);
};

using TTankTables = std::array<TTankTable, 16>;

// The rows an editor shows and a text holds for hmax: levels 0, 10, ... up to
// hmax, that is hmax div 10 + 1 (truncating toward zero), at most 400; 0 or
// less for hmax of -10 and below.
int TableRowCount(int32_t hmax);

// The levels above hmax at which table holds a volume: the first and the
// last, in millimetres; none when every entry above hmax is zero. A .cfg
// file and the calibration editor keep the rows up to hmax only.
std::optional<std::pair<int, int>> LevelsAboveHMax(const TTankTable &table, int32_t hmax);
// "уровни 2960–3000 таблицы резервуара 2" for tank index 1.
QString LevelsAboveHMaxText(const std::pair<int, int> &levels, int index);

// Number := i + 1, flags cleared, volumes zero; HMax kept.
void ResetTankTables(TTankTables &tables);

// Fills every table from the controller's "tanks.tbl" as bytes: table i from
// the bytes at i × 1600, as a read of it would (what they do not cover reads
// as zero), each Loaded. Returns how many of its 1600 bytes each table got.
std::array<int, 16> FillTablesFromFile(TTankTables &tables, const QByteArray &file);
