#include "TableText.h"

#include "Cp1251.h"
#include "Error.h"
#include "InputFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Digits before the decimal mark: enough for any level or volume, and small
// enough that products of two differences stay exact in 128 bits.
constexpr int MaxIntegerDigits = 10;
constexpr int FractionDigits = 6;
constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

QString LineError(int line, const QString &what)
{
    return QStringLiteral("Строка %1: %2").arg(line).arg(what);
}

// An offending value as an error quotes it: at most 40 characters, then "…".
QString Quoted(const QString &value)
{
    constexpr qsizetype MaxQuoted = 40;
    return value.size() <= MaxQuoted ? value : value.left(MaxQuoted) + QChar(0x2026);
}

// The text of a table file, read where it stands: UTF-8 (with or without
// its mark) or else Windows-1251, both of which keep ASCII as it is, so that
// lines, separators and quotes are found in the bytes and only a field is
// ever decoded (a file is never held whole as text: its size in memory stays
// near the file's). UTF-16 with its byte order mark (as spreadsheet programs
// save "Unicode text") is made UTF-8 first. Text that looks like UTF-16
// without the mark cannot be told apart reliably: it is refused, naming the
// encodings that are read.
struct Text {
    QByteArray converted; // the UTF-16 file as UTF-8
    QByteArrayView data;
    bool utf8 = true;

    QString decode(QByteArrayView bytes) const
    {
        return utf8 ? QString::fromUtf8(bytes) : FromCp1251(bytes.toByteArray());
    }
};

// Calls f(chunk) for pieces of data of about 64 KB, none of which cuts a
// character in two: in UTF-8 (unitBytes 1) a piece never ends before a
// continuation byte, in UTF-16 (unitBytes 2, in its byte order) never
// between the two halves of a surrogate pair.
template <typename F>
void ForEachChunk(QByteArrayView data, int unitBytes, bool bigEndian, F f)
{
    constexpr qsizetype Chunk = 64 * 1024;
    const auto inside = [&](qsizetype at) { // at starts the rest of a character
        if (unitBytes == 1)
            return (static_cast<unsigned char>(data[at]) & 0xC0) == 0x80;
        if (at + 1 >= data.size())
            return false;
        const auto high = static_cast<unsigned char>(data[bigEndian ? at : at + 1]);
        return (high & 0xFC) == 0xDC; // a low surrogate
    };
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = std::min(data.size(), start + Chunk);
        while (end < data.size() && inside(end))
            end += unitBytes;
        end = std::min(end, data.size());
        f(data.sliced(start, end - start));
        start = end;
    }
}

Text TextOf(const QByteArray &bytes)
{
    Text t;
    const auto utf16 = [&](QStringDecoder::Encoding encoding, bool bigEndian) {
        const QByteArrayView data = QByteArrayView(bytes).sliced(2);
        t.converted.reserve(data.size() / 2 + 1);
        ForEachChunk(data, 2, bigEndian, [&](QByteArrayView chunk) {
            QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
            const QString text = decoder.decode(chunk);
            if (decoder.hasError() || text.contains(QChar::ReplacementCharacter)) // an odd byte, a lone surrogate
                throw TError(QStringLiteral("Текст таблицы не читается как UTF-16, хотя начинается с её метки "
                                            "порядка байт: сохраните его в UTF-8 или Windows-1251"), {},
                             TErrorKind::Input);
            t.converted += text.toUtf8();
        });
        t.data = t.converted;
        return t;
    };
    if (bytes.startsWith("\xFF\xFE"))
        return utf16(QStringDecoder::Utf16LE, false);
    if (bytes.startsWith("\xFE\xFF"))
        return utf16(QStringDecoder::Utf16BE, true);
    t.data = bytes;
    if (t.data.startsWith("\xEF\xBB\xBF"))
        t.data = t.data.sliced(3);
    // Text has no zero bytes; UTF-16 of Latin digits has one in every pair.
    if (t.data.size() >= 2 && std::count(t.data.begin(), t.data.end(), '\0') * 4 >= t.data.size())
        throw TError(QStringLiteral("Текст таблицы похож на UTF-16 без метки порядка байт: ожидается UTF-8, "
                                    "Windows-1251 или UTF-16 с меткой; сохраните файл в одной из них"), {},
                     TErrorKind::Input);
    ForEachChunk(t.data, 1, false, [&](QByteArrayView chunk) {
        if (!t.utf8)
            return;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(chunk); // decodes only when taken as a string
        t.utf8 = !utf8.hasError();
    });
    return t;
}

// A line that holds nothing but blanks.
bool Blank(const Text &t, QByteArrayView line)
{
    bool other = false; // bytes beyond ASCII: a blank of the encoding (a no-break space) or not
    for (const char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80)
            other = true;
        else if (c != ' ' && c != '\t' && c != '\v' && c != '\f')
            return false;
    }
    return !other || t.decode(line).trimmed().isEmpty();
}

// Calls f(number, line) for each line that is not blank, numbered from 1
// (CR LF, CR or LF ends one).
template <typename F>
void ForEachLine(const Text &t, F f)
{
    const QByteArrayView all = t.data;
    int number = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= all.size(); ++i) {
        if (i < all.size() && all[i] != '\n' && all[i] != '\r')
            continue;
        const QByteArrayView line = all.sliced(start, i - start);
        if (!Blank(t, line))
            f(number, line);
        if (i + 1 < all.size() && all[i] == '\r' && all[i + 1] == '\n')
            ++i;
        ++number;
        start = i + 1;
    }
}

// A field's text: outer blanks dropped, one pair of double quotes removed
// with "" inside read as ".
QString Unquote(QStringView view)
{
    QString field = view.trimmed().toString();
    if (field.size() >= 2 && field.startsWith(u'"') && field.endsWith(u'"'))
        field = field.mid(1, field.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return field.trimmed();
}

// Calls field(text) for each field of line split at sep outside double
// quotes (sep 0: one field), one at a time and each decoded alone, so that a
// line of millions of cells is never held as a list nor as text.
template <typename F>
void ForEachField(const Text &t, QByteArrayView line, char sep, F field)
{
    if (sep == 0) {
        field(Unquote(t.decode(line)));
        return;
    }
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == sep && !quoted) {
            field(Unquote(t.decode(line.sliced(start, i - start))));
            start = i + 1;
        }
    }
    field(Unquote(t.decode(line.sliced(start))));
}

bool HasOutsideQuotes(QByteArrayView line, char c)
{
    bool quoted = false;
    for (const char x : line) {
        if (x == '"')
            quoted = !quoted;
        else if (x == c && !quoted)
            return true;
    }
    return false;
}


// A number in millionths: optional sign, digits, optional decimal mark (one of
// marks) and digits; no-break spaces may group the digits. Digits past the
// sixth decimal round the sixth, halves away from zero.
std::optional<int64_t> ParseNumber(QString text, const QString &marks, QString *why)
{
    text.remove(QChar(0x00A0)).remove(QChar(0x202F));
    if (text.isEmpty()) {
        *why = QStringLiteral("пустое значение");
        return std::nullopt;
    }
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        ++i;
    }
    int64_t whole = 0;
    int wholeDigits = 0;
    int64_t fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    bool inFraction = false;
    bool anyDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            const int d = c.unicode() - '0';
            if (!inFraction) {
                whole = whole * 10 + d;
                if (whole != 0 && ++wholeDigits > MaxIntegerDigits) {
                    *why = QStringLiteral("число «%1» слишком велико").arg(Quoted(text));
                    return std::nullopt;
                }
            } else if (fractionDigits < FractionDigits) {
                fraction = fraction * 10 + d;
                ++fractionDigits;
            } else if (fractionDigits == FractionDigits) {
                roundUp = d >= 5;
                ++fractionDigits;
            }
            continue;
        }
        if (!inFraction && marks.contains(c)) {
            inFraction = true;
            continue;
        }
        if (c == u' ')
            *why = QStringLiteral("пробел внутри числа «%1»: столбцы разделяются знаком «;», «,» или табуляцией")
                       .arg(Quoted(text));
        else
            *why = QStringLiteral("«%1» — не число").arg(Quoted(text));
        return std::nullopt;
    }
    if (!anyDigit) {
        *why = QStringLiteral("«%1» — не число").arg(Quoted(text));
        return std::nullopt;
    }
    for (int k = std::min(fractionDigits, FractionDigits); k < FractionDigits; ++k)
        fraction *= 10;
    int64_t v = whole * TableTextScale + fraction + (roundUp ? 1 : 0);
    return negative ? -v : v;
}

struct Attempt {
    TTableText result;
    int points = 0;        // the points read (kept in result.Points only when collecting)
    int firstPointLine = 0;
    int headerFields = 0;  // 0: no header
    QStringList header;    // its first two fields
    int errorLine = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// What the fields of one line hold, read one field at a time.
struct LineFields {
    int count = 0;                // fields, without the empty ones that end the line
    int numeric = 0;              // of them, those that read as numbers
    QVector<int64_t> numbers;     // the first two numbers
    QString why;                  // why the first field that is not a number is not
    bool allEmpty = true;
    bool letters = false;         // a field holds a letter
};

LineFields ReadFields(const Text &t, QByteArrayView line, char sep, const QString &marks)
{
    LineFields r;
    int seen = 0;
    int emptyRun = 0; // empty fields since the last non-empty one
    ForEachField(t, line, sep, [&](const QString &f) {
        ++seen;
        if (f.isEmpty()) {
            ++emptyRun;
            return;
        }
        // Spreadsheets end rows with empty cells ("10;100;"): they carry
        // nothing; an empty cell before a value is an error.
        if (emptyRun > 0 && r.why.isEmpty())
            r.why = QStringLiteral("пустое значение");
        emptyRun = 0;
        r.allEmpty = false;
        if (!r.letters)
            r.letters = std::any_of(f.begin(), f.end(), [](QChar c) { return c.isLetter(); });
        QString fieldWhy;
        const auto n = ParseNumber(f, marks, &fieldWhy);
        if (n) {
            ++r.numeric;
            if (r.numbers.size() < 2)
                r.numbers << *n;
        } else if (r.why.isEmpty()) {
            r.why = fieldWhy;
        }
    });
    r.count = std::max(1, seen - emptyRun);
    if (r.allEmpty)
        r.why.clear();
    return r;
}

// Reads the text's lines as separated by sep; with collect, the points are
// kept in the result (room for `collect` of them made first), otherwise only
// counted: a reading tried to choose the separators holds no points.
Attempt Parse(const Text &t, char sep, const QString &marks, int collect)
{
    Attempt a;
    if (collect > 0)
        a.result.Points.reserve(collect);
    int columns = 0;
    int columnsLine = 0;
    int lastLine = 0;
    bool first = true;
    ForEachLine(t, [&](int number, QByteArrayView line) {
        lastLine = number;
        if (!a.ok())
            return;
        const LineFields fields = ReadFields(t, line, sep, marks);
        if (fields.allEmpty)
            return;
        const QString &why = fields.why;
        if (first) {
            first = false;
            // A header: nothing in it reads as a number, and it has words.
            if (fields.numeric == 0 && fields.letters) {
                a.headerFields = fields.count;
                ForEachField(t, line, sep, [&](const QString &f) {
                    if (a.header.size() < 2)
                        a.header << f;
                });
                return;
            }
        }
        if (!why.isEmpty()) {
            a.errorLine = number;
            a.error = LineError(number, why);
            return;
        }
        if (columns == 0) {
            if (fields.count > 2) {
                a.errorLine = number;
                a.error = LineError(number, QStringLiteral("%1 столбца; ожидается один (объём) или два (уровень, мм и "
                                                           "объём)")
                                                .arg(fields.count));
                return;
            }
            columns = fields.count;
            columnsLine = number;
            a.result.TwoColumns = columns == 2;
        } else if (fields.count != columns) {
            a.errorLine = number;
            a.error = LineError(number, QStringLiteral("столбцов %1, а в строке %2 — %3")
                                            .arg(fields.count)
                                            .arg(columnsLine)
                                            .arg(columns));
            return;
        }
        const QVector<int64_t> &numbers = fields.numbers;
        TTablePoint p;
        p.Line = number;
        if (columns == 2) {
            p.Level = numbers[0];
            p.Volume = numbers[1];
        } else {
            p.Level = int64_t(a.points) * 10 * TableTextScale;
            p.Volume = numbers[0];
        }
        if (a.points++ == 0)
            a.firstPointLine = number;
        if (collect > 0)
            a.result.Points << p;
    });
    if (!a.ok())
        return a;
    // A title as the file gives it, cut as an error quotes a value.
    const auto title = [&](int i) { return Quoted(a.header.value(i)); };
    if (columns == 2 && a.header.size() >= 2) {
        a.result.LevelTitle = title(0);
        a.result.VolumeTitle = title(1);
    } else if (columns == 1 && a.headerFields == 1) {
        a.result.VolumeTitle = title(0);
    }
    if (a.points == 0) {
        a.errorLine = lastLine == 0 ? 1 : lastLine;
        a.error = QStringLiteral("В тексте нет ни одной строки с числами");
    }
    return a;
}


QString Number(int64_t millionths)
{
    const bool negative = millionths < 0;
    const uint64_t v = negative ? 0 - uint64_t(millionths) : uint64_t(millionths);
    QString s = QString::number(v / TableTextScale);
    const uint64_t fraction = v % TableTextScale;
    if (fraction != 0) {
        QString f = QStringLiteral("%1").arg(fraction, FractionDigits, 10, QLatin1Char('0'));
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u',' + f;
    }
    return negative ? u'-' + s : s;
}

// A signed 128-bit number in two's complement, for the interpolation's exact
// products (up to about 4e32): portable where the compiler has no 128-bit type.
struct Wide {
    uint64_t hi = 0, lo = 0;

    static Wide Of(int64_t v) { return {v < 0 ? ~uint64_t(0) : 0, uint64_t(v)}; }
    bool Negative() const { return hi >> 63; }
    Wide operator-() const
    {
        const uint64_t l = ~lo + 1;
        return {~hi + (l == 0 ? 1 : 0), l};
    }
    Wide operator+(const Wide &o) const
    {
        const uint64_t l = lo + o.lo;
        return {hi + o.hi + (l < lo ? 1 : 0), l};
    }
    bool operator<(const Wide &o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; } // unsigned
    Wide Shl1() const { return {(hi << 1) | (lo >> 63), lo << 1}; }

    // a * b, exactly.
    static Wide Mul(int64_t a, int64_t b)
    {
        const uint64_t x = a < 0 ? 0 - uint64_t(a) : uint64_t(a);
        const uint64_t y = b < 0 ? 0 - uint64_t(b) : uint64_t(b);
        const uint64_t x0 = x & 0xFFFFFFFFu, x1 = x >> 32, y0 = y & 0xFFFFFFFFu, y1 = y >> 32;
        const uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
        const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        const Wide m{p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (p00 & 0xFFFFFFFFu) | (mid << 32)};
        return (a < 0) != (b < 0) ? -m : m;
    }
};

// num / den rounded to the nearest whole, halves away from zero; den > 0.
// Nothing when the quotient does not fit 64 bits.
std::optional<int64_t> RoundDiv(const Wide &num, const Wide &den)
{
    const bool negative = num.Negative();
    const Wide n = negative ? -num : num;
    Wide q, r;
    for (int bit = 127; bit >= 0; --bit) {
        r = r.Shl1();
        r.lo |= (bit >= 64 ? n.hi >> (bit - 64) : n.lo >> bit) & 1;
        q = q.Shl1();
        if (!(r < den)) {
            r = r + -den;
            q.lo |= 1;
        }
    }
    if (!(r.Shl1() < den))
        q = q + Wide::Of(1);
    if (q.hi != 0 || q.lo > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return negative ? -int64_t(q.lo) : int64_t(q.lo);
}

void CheckRising(const TTableText &t)
{
    const auto &p = t.Points;
    for (int i = 1; i < p.size(); ++i) {
        if (t.TwoColumns && p[i].Level <= p[i - 1].Level)
            throw TError(LineError(p[i].Line, QStringLiteral("уровень %1 не больше уровня в строке %2 (%3): "
                                                             "уровни должны расти")
                                                  .arg(Number(p[i].Level))
                                                  .arg(p[i - 1].Line)
                                                  .arg(Number(p[i - 1].Level))), {}, TErrorKind::Input);
        if (p[i].Volume <= p[i - 1].Volume)
            throw TError(LineError(p[i].Line, QStringLiteral("объём %1 не больше объёма в строке %2 (%3): "
                                                             "объёмы должны расти")
                                                  .arg(Number(p[i].Volume))
                                                  .arg(p[i - 1].Line)
                                                  .arg(Number(p[i - 1].Volume))), {}, TErrorKind::Input);
    }
}

int64_t TopLevel(int32_t hmax)
{
    return int64_t(TableRowCount(hmax) - 1) * 10;
}

// "Строка 3" or "Строки 3–7", and "на уровне 10 мм" or "на уровнях от 10 до 30 мм",
// for the points from first to last (inclusive).
QString LinesAndLevels(const QVector<TTablePoint> &p, int first, int last)
{
    if (first == last)
        return QStringLiteral("Строка %1: точка на уровне %2 мм").arg(p[first].Line).arg(Number(p[first].Level));
    return QStringLiteral("Строки %1–%2: точки на уровнях от %3 до %4 мм")
        .arg(p[first].Line)
        .arg(p[last].Line)
        .arg(Number(p[first].Level), Number(p[last].Level));
}

QVector<TTableWarning> Warnings(const TTableText &t, int32_t hmax)
{
    QVector<TTableWarning> warnings;
    const auto &p = t.Points;
    const int n = int(p.size());
    int below = 0;
    while (below < n && p[below].Level < 0)
        ++below;
    if (below > 0) {
        warnings << TTableWarning{TTableWarning::TKind::BelowZero, p[0].Line,
                                  LinesAndLevels(p, 0, below - 1)
                                      + QStringLiteral(" ниже нуля, а таблица начинается с уровня 0: проверьте, от "
                                                       "какого нуля отсчитаны уровни в файле")};
    }
    const int64_t top = TopLevel(hmax);
    int above = n;
    while (above > 0 && p[above - 1].Level > top * TableTextScale)
        --above;
    if (above < n) {
        warnings << TTableWarning{TTableWarning::TKind::AboveTop, p[above].Line,
                                  LinesAndLevels(p, above, n - 1)
                                      + QStringLiteral(" выше верхней строки таблицы (%1 мм при hmax %2) и в таблицу "
                                                       "не %3")
                                            .arg(top)
                                            .arg(hmax)
                                            .arg(above == n - 1 ? QStringLiteral("вошла") : QStringLiteral("вошли"))};
    }
    return warnings;
}

} // namespace

QByteArray ReadTableFile(const QString &fileName)
{
    const QByteArray bytes = ReadInputFile(fileName, MaxFileBytes);
    if (bytes.size() > MaxFileBytes)
        throw TError(QStringLiteral("Файл %1 больше 4 МБ: это не градуировочная таблица")
                         .arg(QDir::toNativeSeparators(fileName)),
                     {}, TErrorKind::Input);
    return bytes;
}

TTableText ReadTableText(const QByteArray &bytes)
{
    const Text text = TextOf(bytes);
    // The separators the lines hold, and how many lines may be points.
    int lines = 0;
    bool semicolon = false, tab = false, comma = false;
    ForEachLine(text, [&](int, QByteArrayView line) {
        ++lines;
        semicolon = semicolon || HasOutsideQuotes(line, ';');
        tab = tab || HasOutsideQuotes(line, '\t');
        comma = comma || HasOutsideQuotes(line, ',');
    });
    const QString bothMarks = QStringLiteral(",.");
    Attempt a;
    if (semicolon) {
        a = Parse(text, ';', bothMarks, lines);
    } else if (tab) {
        a = Parse(text, '\t', bothMarks, lines);
    } else if (comma) {
        // A comma either separates the columns (the decimal mark is then a
        // point) or is the decimal mark of a single column.
        // A header split into as many fields as the data tells which.
        const Attempt columns = Parse(text, ',', bothMarks, 0);
        const Attempt single = Parse(text, 0, bothMarks, 0);
        const int dataColumns = columns.result.TwoColumns ? 2 : 1;
        if (columns.ok() && single.ok() && columns.headerFields != 0 && columns.headerFields != dataColumns) {
            a = Parse(text, 0, bothMarks, lines);
        } else if (columns.ok() && single.ok()) {
            throw TError(LineError(columns.firstPointLine,
                                   QStringLiteral("запятая здесь может разделять и столбцы, и целую и дробную части "
                                                  "числа; разделите столбцы знаком «;» или табуляцией")),
                         {}, TErrorKind::Input);
        } else if (columns.ok() || (!single.ok() && columns.errorLine >= single.errorLine)) {
            a = columns.ok() ? Parse(text, ',', bothMarks, lines) : columns;
        } else {
            a = single.ok() ? Parse(text, 0, bothMarks, lines) : single;
        }
    } else {
        a = Parse(text, 0, bothMarks, lines);
    }
    if (!a.ok())
        throw TError(a.error, {}, TErrorKind::Input);
    return a.result;
}

TTextRows ReadTextRows(const QByteArray &bytes)
{
    const Text text = TextOf(bytes);
    bool semicolon = false, tab = false, comma = false;
    ForEachLine(text, [&](int, QByteArrayView line) {
        semicolon = semicolon || HasOutsideQuotes(line, ';');
        tab = tab || HasOutsideQuotes(line, '\t');
        comma = comma || HasOutsideQuotes(line, ',');
    });
    const char sep = semicolon ? ';' : tab ? '\t' : comma ? ',' : 0;
    TTextRows rows;
    rows.CommaSeparates = sep == ',';
    ForEachLine(text, [&](int number, QByteArrayView line) {
        TTextRow row;
        row.Line = number;
        ForEachField(text, line, sep, [&](const QString &f) { row.Fields << f; });
        // Spreadsheets end rows with empty cells: they carry nothing.
        while (!row.Fields.isEmpty() && row.Fields.last().isEmpty())
            row.Fields.removeLast();
        if (!row.Fields.isEmpty())
            rows.Rows << row;
    });
    return rows;
}

std::optional<double> ReadTextNumber(const QString &field, bool commaSeparates, QString *why)
{
    QString reason;
    const auto n = ParseNumber(field, commaSeparates ? QStringLiteral(".") : QStringLiteral(",."), &reason);
    if (!n) {
        if (why)
            *why = reason;
        return std::nullopt;
    }
    return double(*n) / TableTextScale;
}

bool NeedsExtension(const TTableText &points, int32_t hmax)
{
    if (points.Points.isEmpty() || TableRowCount(hmax) <= 0)
        return false;
    const int64_t top = TopLevel(hmax) * TableTextScale;
    return points.Points.first().Level <= 0 && points.Points.last().Level < top;
}

void CheckPoints(const TTableText &t, int32_t hmax)
{
    if (TableRowCount(hmax) <= 0)
        throw TError(QStringLiteral("У резервуара hmax = %1: в таблице нет ни одной строки").arg(hmax), {},
                     TErrorKind::Input);
    if (t.Points.isEmpty())
        throw TError(QStringLiteral("В тексте нет ни одной строки с числами"), {}, TErrorKind::Input);
    CheckRising(t);
    const auto &p = t.Points;
    if (p.first().Level > 0)
        throw TError(LineError(p.first().Line, QStringLiteral("точки начинаются с уровня %1 мм, а таблица — с 0: "
                                                              "добавьте точку на уровне 0")
                                                   .arg(Number(p.first().Level))), {}, TErrorKind::Input);
}

TTableRows PointsToTable(const TTableText &t, int32_t hmax, bool extend)
{
    CheckPoints(t, hmax);
    const int rows = TableRowCount(hmax);
    const auto &p = t.Points;
    const int64_t top = TopLevel(hmax);
    if (p.last().Level < top * TableTextScale) {
        if (!extend)
            throw TError(LineError(p.last().Line, QStringLiteral("точки кончаются на уровне %1 мм, а таблица "
                                                                 "резервуара идёт до %2 мм (hmax %3): добавьте "
                                                                 "точки или продлите последний отрезок")
                                                      .arg(Number(p.last().Level))
                                                      .arg(top)
                                                      .arg(hmax)), {}, TErrorKind::Input);
        if (p.size() < 2)
            throw TError(LineError(p.last().Line, QStringLiteral("одну точку нельзя продлить: нужны хотя бы две")), {},
                         TErrorKind::Input);
    }

    QVector<int32_t> values;
    values.reserve(rows);
    int k = 1; // the segment p[k - 1] .. p[k] in use
    for (int r = 0; r < rows; ++r) {
        const int64_t level = int64_t(r) * 10 * TableTextScale;
        while (k < p.size() - 1 && p[k].Level < level)
            ++k;
        std::optional<int64_t> rounded;
        if (p.size() == 1) {
            rounded = RoundDiv(Wide::Of(p[0].Volume), Wide::Of(TableTextScale));
        } else {
            const TTablePoint &a = p[k - 1];
            const TTablePoint &b = p[k];
            const int64_t span = b.Level - a.Level;
            const Wide num = Wide::Mul(a.Volume, span) + Wide::Mul(b.Volume - a.Volume, level - a.Level);
            rounded = RoundDiv(num, Wide::Mul(span, TableTextScale));
        }
        const int64_t v = rounded.value_or(std::numeric_limits<int64_t>::max());
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            throw TError(QStringLiteral("Объём на уровне %1 мм не помещается в таблицу (от %2 до %3)")
                             .arg(int64_t(r) * 10)
                             .arg(std::numeric_limits<int32_t>::min())
                             .arg(std::numeric_limits<int32_t>::max()), {}, TErrorKind::Input);
        if (r > 0 && int32_t(v) <= values.last())
            throw TError(QStringLiteral("После округления до целых объём на уровне %1 мм (%2) не больше, чем на "
                                        "уровне %3 мм (%4): таблица должна расти; точки слишком близки по объёму")
                             .arg(int64_t(r) * 10)
                             .arg(v)
                             .arg(int64_t(r - 1) * 10)
                             .arg(values.last()), {}, TErrorKind::Input);
        values << int32_t(v);
    }
    return {values, Warnings(t, hmax)};
}

QString TitleUnit(const QString &title)
{
    const QString t = title.trimmed();
    for (const auto &[open, close] : {std::pair{u'(', u')'}, std::pair{u'[', u']'}}) {
        if (t.endsWith(close)) {
            const qsizetype start = t.lastIndexOf(open);
            if (start >= 0)
                return t.mid(start + 1, t.size() - start - 2).trimmed();
        }
    }
    const qsizetype comma = t.lastIndexOf(u',');
    return comma >= 0 ? t.mid(comma + 1).trimmed() : QString();
}

QVector<int32_t> TableRows(const TTankTable &table, int32_t hmax)
{
    QVector<int32_t> rows;
    for (int r = 0; r < TableRowCount(hmax); ++r)
        rows << table.Volumes[r];
    return rows;
}

QByteArray WriteTableText(const QVector<int32_t> &rows)
{
    QByteArray out = "level;volume\r\n";
    for (int r = 0; r < rows.size(); ++r)
        out += QByteArray::number(int64_t(r) * 10) + ';' + QByteArray::number(rows[r]) + "\r\n";
    return out;
}

void UpdateTableRows(TTankTable &table, const QVector<int32_t> &rows)
{
    for (int r = 0; r < std::min<int>(int(rows.size()), TTankTable::Entries); ++r) {
        if (table.Volumes[r] != rows[r]) {
            table.Volumes[r] = rows[r];
            table.Modified = true;
        }
    }
}

void StoreTableRows(TTankTable &table, const QVector<int32_t> &rows)
{
    UpdateTableRows(table, rows);
    table.Loaded = true;
}
