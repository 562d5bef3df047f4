// ReadTableText on untrusted bytes (points, separators, decimal commas,
// headers, UTF-8 or code page 1251): it must not crash or hang; what it reads
// must be in order; a table made from the points must rise, and written as
// text and read again must give the same table.
#include "config/Error.h"
#include "config/TableText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_tabletext: %s\n", what);
        std::abort();
    }
}

void checkTable(const QVector<int32_t> &rows, int32_t hmax)
{
    check(rows.size() == TableRowCount(hmax), "a table of the wrong number of rows");
    for (qsizetype i = 1; i < rows.size(); ++i)
        check(rows[i] > rows[i - 1], "a table that does not rise");

    // Written as text and read back, the table is the same.
    TTableText again;
    try {
        again = ReadTableText(WriteTableText(rows));
    } catch (const TError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        check(false, "a written table does not read");
    }
    check(again.TwoColumns, "a written table reads as one column");
    check(again.Points.size() == rows.size(), "a written table reads with other rows");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        check(again.Points[i].Level == 10 * i * TableTextScale, "a written level reads otherwise");
        check(again.Points[i].Volume == int64_t(rows[i]) * TableTextScale, "a written volume reads otherwise");
    }
    try {
        const TTableRows back = PointsToTable(again, hmax, false);
        check(back.Rows == rows, "a written table gives another table");
        check(back.Warnings.isEmpty(), "a written table gives warnings");
    } catch (const TError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        check(false, "a written table does not give a table");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    TTableText points;
    try {
        points = ReadTableText(text);
    } catch (const TError &) {
        return 0;
    }
    check(!points.Points.isEmpty(), "a text read without a point");
    for (qsizetype i = 0; i < points.Points.size(); ++i) {
        const TTablePoint &p = points.Points[i];
        check(p.Line >= 1, "a point without its line");
        if (i > 0)
            check(p.Line > points.Points[i - 1].Line, "points out of the text's order");
        if (!points.TwoColumns)
            check(p.Level == 10 * i * TableTextScale, "one column not at levels 0, 10, 20, ...");
    }

    // The table up to the last point's level (within the table), with and
    // without extending the last segment.
    const int64_t top = points.Points.last().Level / TableTextScale;
    const int32_t hmax = int32_t(std::clamp<int64_t>(top, 0, 10 * (TTankTable::Entries - 1)));
    for (bool extend : {false, true}) {
        try {
            const TTableRows made = PointsToTable(points, hmax, extend);
            for (const TTableWarning &w : made.Warnings)
                check(w.Line >= 1 && !w.Text.isEmpty(), "a warning without its line or text");
            checkTable(made.Rows, hmax);
        } catch (const TError &) {
        }
    }
    return 0;
}
