#pragma once
// Calibration tables as engineers keep them: CSV or plain text from a
// spreadsheet or a strapping certificate, read into level-volume points and
// turned into a table of volumes every 10 mm; and a table written as text.
#include "TankTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

// Numbers read from text are kept exactly, in millionths: "12,5" is 12500000.
constexpr int64_t TableTextScale = 1000000;

struct TTablePoint {
    int64_t Level = 0;  // millionths of a millimetre
    int64_t Volume = 0; // millionths of the volume unit
    int Line = 0;       // the text's line it came from, counting from 1
};

struct TTableText {
    // Two columns: the levels as written. One column: levels 0, 10, 20, ...
    bool TwoColumns = false;
    QVector<TTablePoint> Points;
    // The header's titles of the columns as the file gives them ("Объём, л"),
    // empty where the file has no header or no title for the column.
    QString LevelTitle;
    QString VolumeTitle;
};

// The unit a column title names: the text after its last comma, or inside its
// closing brackets ("Объём, л", "Объём (л)", "Volume [l]": "л", "л", "l");
// empty when the title names none.
[[nodiscard]] QString TitleUnit(const QString &title);

// What a table made from points leaves out without refusing the points: the
// user is told, the table is made all the same.
struct TTableWarning {
    enum class TKind {
        BelowZero, // the first points lie below level 0 (a gauge counted from another zero?)
        AboveTop,  // the last points lie above the table's top row, at hmax or row 399
    };
    TKind Kind;
    int Line = 0; // the text's first line concerned, counting from 1
    QString Text; // for the user: "Строки 12–15: ..."
};

// A table made from points: its rows and what the user should know about it.
struct TTableRows {
    QVector<int32_t> Rows;
    QVector<TTableWarning> Warnings;
};

// The bytes of a table file. Refuses a file that cannot be read and one above
// 4 MB: a table at every 0.1 mm up to 4 m is about 1.2 MB as text.
[[nodiscard]] QByteArray ReadTableFile(const QString &fileName);

// Reads a table from text: separators ';', ',' or tab, decimal comma or point,
// an optional header line (the first non-blank line when none of its fields is
// a number), blank lines skipped; two columns (level in mm, volume) or one (a
// volume a line from level 0). Bytes are UTF-8, else code page 1251. Errors
// throw TError naming the line ("Строка 7: ...").
[[nodiscard]] TTableText ReadTableText(const QByteArray &text);

// A text's lines split into fields as ReadTableText reads them, for files of
// more columns (the deliveries of a tank): UTF-8, else code page 1251, or
// UTF-16 with its byte order mark; blank lines skipped; fields separated by
// ';' where any line has one outside double quotes, else by tab, else by ','
// (the decimal mark is then a point only); a field's outer blanks and one
// pair of double quotes removed.
struct TTextRow {
    int Line = 0; // counting from 1
    QStringList Fields;
};
struct TTextRows {
    QVector<TTextRow> Rows;
    bool CommaSeparates = false;
};
[[nodiscard]] TTextRows ReadTextRows(const QByteArray &text);

// A number of such a field: optional sign, digits, decimal comma or point
// (point only when commaSeparates), no-break spaces between digit groups.
// Nothing when it is not one, and why says why in words.
[[nodiscard]] std::optional<double> ReadTextNumber(const QString &field, bool commaSeparates, QString *why);

// Throws the errors PointsToTable throws whether or not the last segment is
// extended (levels or volumes that do not rise, points that start above 0, no
// rows for hmax), so that they come before any question about extending.
void CheckPoints(const TTableText &points, int32_t hmax);

// True when the points cover the levels from 0 up to the table's last row
// except at the top: there the last segment would have to be extended.
[[nodiscard]] bool NeedsExtension(const TTableText &points, int32_t hmax);

// The table's values at levels 0, 10, ... for TableRowCount(hmax) rows, by
// linear interpolation between the points, rounded to whole units (halves away
// from zero). Points must rise in level and in volume; a level above the last
// point is an error unless extend lets the last segment go on; a level below
// the first point is always one. The values must rise after rounding too, as
// the editor requires. Errors throw TError. Points below level 0 and above the
// table's top row are used for the rows between them and the table, and named
// in the warnings.
[[nodiscard]] TTableRows PointsToTable(const TTableText &points, int32_t hmax, bool extend);

// The table's rows from level 0 up to hmax (TableRowCount(hmax) of them).
[[nodiscard]] QVector<int32_t> TableRows(const TTankTable &table, int32_t hmax);

// "level;volume" header, then "level;volume" for each row, lines ending CR LF.
[[nodiscard]] QByteArray WriteTableText(const QVector<int32_t> &rows);

// Puts rows 0 .. n-1 into the table as a confirmed edit does: an entry that
// differs is replaced and marks the table Modified; later entries keep theirs.
void UpdateTableRows(TTankTable &table, const QVector<int32_t> &rows);
// UpdateTableRows, and the table is Loaded afterwards (an imported table).
void StoreTableRows(TTankTable &table, const QVector<int32_t> &rows);
