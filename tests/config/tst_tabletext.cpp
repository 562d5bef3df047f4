// Calibration tables as text: reading the forms spreadsheets write, points to
// a table by interpolation, and a table written out and read back.
#include "config/Error.h"
#include "config/TableText.h"

#include <QTest>

using Rows = QVector<int32_t>;

namespace {

// One whole unit in the fixed-point scale of levels and volumes: 12.5 is 12500000. 64 bits are
// needed, as a volume of 2000000000.5 is about 2e15 in this scale.
constexpr int64_t M = TableTextScale;

// The points as {level, volume} pairs in millionths.
QVector<QPair<int64_t, int64_t>> PointsOf(const TTableText &t)
{
    QVector<QPair<int64_t, int64_t>> out;
    for (const TTablePoint &p : t.Points)
        out << qMakePair(p.Level, p.Volume);
    return out;
}

// Turns the outcome of a call into a string that a data row can expect. A TError of another kind
// gets a prefix, so it can't match an expected message, and a call that throws nothing gives "(no
// error)". Other exception types are not caught here.
QString ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const TError &e) {
        // A text or points the table cannot take are bad input, never another kind.
        return e.Kind() == TErrorKind::Input ? e.Message() : QStringLiteral("(not Input) ") + e.Message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

using Expected = QVector<QPair<int64_t, int64_t>>;
// The alias is needed as well as the declaration: the commas inside the full template type would
// split the macro's arguments.
Q_DECLARE_METATYPE(Expected)

class TestTableText : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs each _data slot first and then its partner once per row. The values streamed
    // into a row must follow the order and types of the addColumn calls.
    void forms_data();
    void forms();
    void readErrors_data();
    void readErrors();
    void interpolation_data();
    void interpolation();
    void pointErrors_data();
    void pointErrors();
    void needsExtension_data();
    void needsExtension();
    void errorsBeforeExtending_data();
    void errorsBeforeExtending();
    void titles_data();
    void titles();
    void writeText();
    void exportThenImport_data();
    void exportThenImport();
    void storeRows();
};

void TestTableText::forms_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("twoColumns");
    QTest::addColumn<Expected>("points");
    // Both lists are equal on purpose. A one-column text carries volumes only, and its rows stand
    // for levels 0, 10 and 20 mm, so it has to give the same points as the two-column forms.
    const Expected two{{0, 0}, {10 * M, 12500000}, {20 * M, 30 * M}};
    const Expected one{{0, 0}, {10 * M, 12500000}, {20 * M, 30 * M}};

    QTest::newRow("semicolon, decimal comma, header")
        << QByteArray("Уровень, мм;Объём, л\r\n0;0\r\n10;12,5\r\n20;30\r\n") << true << two;
    QTest::newRow("semicolon, decimal point") << QByteArray("0;0\n10;12.5\n20;30") << true << two;
    QTest::newRow("comma, decimal point, header") << QByteArray("level,volume\n0,0\n10,12.5\n20,30\n") << true << two;
    // Commas alone would be ambiguous here, but the points in 0.0 and 12.5 show which mark is the
    // decimal one, so the comma must separate columns.
    QTest::newRow("comma, no header, points show the mark")
        << QByteArray("0,0.0\n10,12.5\n20,30.0") << true << two;
    QTest::newRow("tab, decimal comma") << QByteArray("0\t0\n10\t12,5\n20\t30\n") << true << two;
    QTest::newRow("blank lines skipped") << QByteArray("\n\n0;0\n\n   \n10;12,5\r\n\r\n20;30\n\n") << true << two;
    QTest::newRow("quoted fields") << QByteArray("\"0\",\"0\"\n\"10\",\"12.5\"\n\"20\",\"30\"") << true << two;
    // The quotes keep the comma of "12,5" inside its field, so one character serves as separator
    // and as decimal mark in the same line.
    QTest::newRow("quoted decimal comma in comma columns")
        << QByteArray("0,\"0\"\n10,\"12,5\"\n20,\"30\"") << true << two;
    // Empty cells are dropped only at the end of a line; an empty cell with a value after it is
    // refused, as in the "empty field" row of readErrors_data.
    QTest::newRow("empty cells at the end") << QByteArray("0;0;;\n10;12,5;\n20;30;") << true << two;
    QTest::newRow("rows of separators only") << QByteArray("0;0\n;\n10;12,5\n;;\n20;30") << true << two;
    // These header bytes are not valid UTF-8 (0xD3 must not be followed by 0xF0), so the text has
    // to be taken as Windows-1251 for the header to be read.
    QTest::newRow("code page 1251 header")
        << QByteArray("\xD3\xF0\xEE\xE2\xE5\xED\xFC;\xCE\xE1\xFA\xB8\xEC\r\n0;0\r\n10;12,5\r\n20;30\r\n") << true
        << two;
    // "Unicode text" of spreadsheet programs: UTF-16 with its byte order mark.
    const auto utf16 = [](const QString &text, bool littleEndian) {
        QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            // The length is given because one of the two bytes is often zero: the digit 0 is 0x30
            // and 0x00. Built as a plain C string, that byte would be lost.
            out += littleEndian ? QByteArray{&lo, 1} + QByteArray{&hi, 1} : QByteArray{&hi, 1} + QByteArray{&lo, 1};
        }
        return out;
    };
    QTest::newRow("UTF-16 LE with its mark")
        << utf16(QStringLiteral("Уровень;Объём\r\n0;0\r\n10;12,5\r\n20;30\r\n"), true) << true << two;
    QTest::newRow("UTF-16 BE with its mark")
        << utf16(QStringLiteral("Уровень\tОбъём\n0\t0\n10\t12,5\n20\t30\n"), false) << true << two;
    QTest::newRow("UTF-8 byte order mark") << QByteArray("\xEF\xBB\xBFlevel;volume\n0;0\n10;12,5\n20;30") << true
                                           << two;
    // The literals are split after \xA0 because a hex escape takes in the digits that follow it.
    // The no-break space is dropped from the number: 1 234,5 becomes 1234500000 millionths.
    QTest::newRow("no-break space groups digits")
        << QByteArray("0;0\n10;1\xC2\xA0" "234,5\n20;2\xC2\xA0" "000") << true
        << Expected{{0, 0}, {10 * M, 1234500000}, {20 * M, 2000 * M}};
    QTest::newRow("uneven and decimal levels") << QByteArray("0;0\n12,5;50\n37;100,25")
                                               << true
                                               << Expected{{0, 0}, {12500000, 50 * M}, {37 * M, 100250000}};
    QTest::newRow("negative volume, plus sign") << QByteArray("0;-5\n10;+3") << true
                                                << Expected{{0, -5 * M}, {10 * M, 3 * M}};
    // 0,0000005 is half a millionth and rounds up to 1, while 1,1234564 rounds down to 1123456.
    QTest::newRow("seventh decimal rounds the sixth") << QByteArray("0;0,0000005\n10;1,1234564")
                                                      << true << Expected{{0, 1}, {10 * M, 1123456}};

    QTest::newRow("one column") << QByteArray("0\n12,5\n30") << false << one;
    QTest::newRow("one column, header") << QByteArray("Объём\n0\n12.5\n30\n") << false << one;
    QTest::newRow("one column, the editor's padding") << QByteArray("      0\n   12,5\n     30\n") << false << one;
    // Each value has one comma, so the numbers alone could be two columns. The header without a
    // comma settles it as one; with no header such a text is refused, see "comma that could be
    // either" below.
    QTest::newRow("one column, every value with a comma and a header without one")
        << QByteArray("V\n0,0\n12,5\n30,0") << false << one;
}

void TestTableText::forms()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, twoColumns);
    QFETCH(Expected, points);
    const TTableText t = ReadTableText(text);
    // The column count is checked apart from the points, since a one-column text and a two-column
    // text can give the same points.
    QCOMPARE(t.TwoColumns, twoColumns);
    QCOMPARE(PointsOf(t), points);
}

void TestTableText::readErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    // Qt Test turns a bare string literal streamed into a row into a QString, read as UTF-8, so
    // the messages need no wrapping; the texts must be QByteArray to match their column.
    QTest::addColumn<QString>("error");
    QTest::newRow("not a number") << QByteArray("0;0\n10;abc\n") << "Строка 2: «abc» — не число";
    QTest::newRow("after blank lines the line counts them")
        << QByteArray("level;volume\n\n0;0\n\n10;1x") << "Строка 5: «1x» — не число";
    // Text in place of numbers is accepted once, ahead of the numbers; the same words after a row
    // of numbers are an error.
    QTest::newRow("second header") << QByteArray("level;volume\n0;0\nlevel;volume") << "Строка 3: «level» — не число";
    QTest::newRow("three columns") << QByteArray("0;0;0\n10;1;2")
                                   << "Строка 1: 3 столбца; ожидается один (объём) или два (уровень, мм и объём)";
    QTest::newRow("column count changes") << QByteArray("0;0\n10;5\n20\n") << "Строка 3: столбцов 1, а в строке 1 — 2";
    QTest::newRow("empty field") << QByteArray("0;0\n10;;5") << "Строка 2: пустое значение";
    QTest::newRow("two decimal marks") << QByteArray("0;0\n10;1.234,5") << "Строка 2: «1.234,5» — не число";
    // An ordinary space inside a number is refused, unlike the no-break space that groups digits
    // in forms_data: "0 100" is more likely two columns than one number.
    QTest::newRow("blank-separated columns")
        << QByteArray("0 100\n10 150")
        << "Строка 1: пробел внутри числа «0 100»: столбцы разделяются знаком «;», «,» или табуляцией";
    // There is no header, no decimal point and no quoting to decide by: 10,55 may be level 10 with
    // volume 55, or 10.55. The reader has to refuse and not pick one.
    QTest::newRow("comma that could be either")
        << QByteArray("0,0\n10,55\n20,120")
        << "Строка 1: запятая здесь может разделять и столбцы, и целую и дробную части числа; разделите столбцы "
           "знаком «;» или табуляцией";
    QTest::newRow("nothing but a header") << QByteArray("level;volume\r\n") << "В тексте нет ни одной строки с числами";
    QTest::newRow("empty") << QByteArray() << "В тексте нет ни одной строки с числами";
    // The 0 comes first so that the lone sign can't pass for a header line.
    QTest::newRow("sign alone") << QByteArray("0\n-\n") << "Строка 2: «-» — не число";
    // The reader itself refuses this number. 2147483647,5 is still read, and is refused later by
    // PointsToTable because of the 32-bit row.
    QTest::newRow("too large") << QByteArray("0;12345678901") << "Строка 1: число «12345678901» слишком велико";
    // An offending value is quoted up to 40 characters.
    QTest::newRow("a 4 MB field") << QByteArray("0;0\n10;") + QByteArray(4 * 1024 * 1024 - 16, 'x')
                                  << "Строка 2: «xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…» — не число";
    QTest::newRow("a long number") << QByteArray("0;") + QByteArray(60, '7')
                                   << "Строка 1: число «7777777777777777777777777777777777777777…» слишком велико";
    // Exactly 40 characters get no ellipsis, which fixes the edge of the cut. The line also shows
    // that a number beside the text keeps a first line from being taken as a header.
    QTest::newRow("40 characters quoted whole") << QByteArray("0;") + QByteArray(40, 'y')
                                                << "Строка 1: «yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy» — не число";
    // The leading 0 and two million ";1" make 2000001 cells, and the message must give the full
    // count.
    QTest::newRow("two million cells on one line")
        << QByteArray("0") + QByteArray(";1").repeated(2000000) << "Строка 1: 2000001 столбца; ожидается один (объём) "
                                                                   "или два (уровень, мм и объём)";
    // UTF-16 without its byte order mark cannot be told from other text.
    QTest::newRow("UTF-16 without its mark")
        << QByteArray("0\0;\0""0\0\n\0""1\0""0\0;\0""5\0", 16)
        << "Текст таблицы похож на UTF-16 без метки порядка байт: ожидается UTF-8, Windows-1251 или UTF-16 с меткой; "
           "сохраните файл в одной из них";
    // After the two mark bytes come 0x30 0x00 for the digit 0 and then half of a character. The
    // explicit length of 5 keeps the zero byte from ending the array early.
    QTest::newRow("UTF-16 mark, odd bytes") << QByteArray("\xFF\xFE\x30\x00\x3B", 5)
                                            << "Текст таблицы не читается как UTF-16, хотя начинается с её метки "
                                               "порядка байт: сохраните его в UTF-8 или Windows-1251";
}

void TestTableText::readErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QCOMPARE(ErrorOf([&] { (void)ReadTableText(text); }), error);
}

void TestTableText::interpolation_data()
{
    // hmax is in millimetres and rows are 10 mm apart from level 0, so the expected list has hmax
    // / 10 + 1 entries, up to 400.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("hmax");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("warnings");
    const QStringList none;
    // Worked by hand. 30: 100 + 140.5 * 5/35 = 120.07; 40: 100 + 140.5 * 15/35 =
    // 160.21; 50: 200.36; 60: 240.5 rounds away from zero; 70: 240.5 + 159.5 *
    // 10/40 = 280.375; 80: 320.25; 90: 360.125.
    QTest::newRow("uneven points") << QByteArray("0;0\n25;100\n60;240,5\n100;400") << 100 << false
                                   << Rows{0, 40, 80, 120, 160, 200, 241, 280, 320, 360, 400} << none;
    // 10: 50 * 10/12.5 = 40; 20: 50 + 50 * 7.5/17.5 = 71.43.
    QTest::newRow("decimal level") << QByteArray("0;0\n12,5;50\n30;100") << 30 << false << Rows{0, 40, 71, 100}
                                   << none;
    // Levels 10 and 30 fall midway between points: 2.5 becomes 3 and 7.5 becomes 8. The next row
    // mirrors this below zero, where -7.5 becomes -8 and -2.5 becomes -3.
    QTest::newRow("halves away from zero, up") << QByteArray("0;0\n20;5\n40;10") << 40 << false
                                               << Rows{0, 3, 5, 8, 10} << none;
    QTest::newRow("halves away from zero, down") << QByteArray("0;-10\n20;-5\n40;0") << 40 << false
                                                 << Rows{-10, -8, -5, -3, 0} << none;
    // 37 mm ends at the row of 30 mm: the point at 50 serves that row.
    QTest::newRow("hmax between steps stops at its row")
        << QByteArray("0;0\n50;500") << 37 << false << Rows{0, 100, 200, 300}
        << QStringList{"Строка 2: точка на уровне 50 мм выше верхней строки таблицы (30 мм при hmax 37) и в таблицу "
                       "не вошла"};
    // Neighbouring dropped points share one warning that gives the range of lines and levels. The
    // point at 100 mm still shapes the rows, as level 10 takes 1000 * 10/100 = 100 from it.
    QTest::newRow("points beyond hmax")
        << QByteArray("0;0\n100;1000\n5000;2000") << 20 << false << Rows{0, 100, 200}
        << QStringList{"Строки 2–3: точки на уровнях от 100 до 5000 мм выше верхней строки таблицы (20 мм при hmax "
                       "20) и в таблицу не вошли"};
    // With hmax 29 the top row is 20 mm, exactly where the points end, so neither an extension nor
    // a warning is due.
    QTest::newRow("last point at the top row") << QByteArray("0;0\n20;10") << 29 << false << Rows{0, 5, 10} << none;
    // 60: 100 + 100 * 10/50 = 120 and on, from the last segment 0..50.
    QTest::newRow("last segment extended") << QByteArray("0;0\n50;100") << 80 << true
                                           << Rows{0, 20, 40, 60, 80, 100, 120, 140, 160} << none;
    // The point below zero still gives level 0 its volume (0 + 100 * 10/20 = 50).
    QTest::newRow("point below zero")
        << QByteArray("-10;0\n10;100") << 10 << false << Rows{50, 100}
        << QStringList{"Строка 1: точка на уровне -10 мм ниже нуля, а таблица начинается с уровня 0: проверьте, от "
                       "какого нуля отсчитаны уровни в файле"};
    QTest::newRow("points below zero, then one at zero")
        << QByteArray("level;volume\n-20,5;0\n-10;5\n0;10\n10;20") << 10 << false << Rows{10, 20}
        << QStringList{"Строки 2–3: точки на уровнях от -20,5 до -10 мм ниже нуля, а таблица начинается с уровня 0: "
                       "проверьте, от какого нуля отсчитаны уровни в файле"};
    QTest::newRow("below zero and above the top")
        << QByteArray("-5;0\n\n10;10\n30;30") << 10 << false << Rows{3, 10}
        << QStringList{"Строка 1: точка на уровне -5 мм ниже нуля, а таблица начинается с уровня 0: проверьте, от "
                       "какого нуля отсчитаны уровни в файле",
                       "Строка 4: точка на уровне 30 мм выше верхней строки таблицы (10 мм при hmax 10) и в таблицу "
                       "не вошла"};
    QTest::newRow("hmax 0: one row") << QByteArray("0;7") << 0 << false << Rows{7} << none;
    // The volumes stand for levels 0, 10 and 20 mm, and 6,5 rounds to 7.
    QTest::newRow("one column") << QByteArray("5\n6,5\n9") << 20 << false << Rows{5, 7, 9} << none;
    QTest::newRow("one column, longer than the table")
        << QByteArray("1\n2\n3\n4") << 15 << false << Rows{1, 2}
        << QStringList{"Строки 3–4: точки на уровнях от 20 до 30 мм выше верхней строки таблицы (10 мм при hmax 15) "
                       "и в таблицу не вошли"};
    // A table has no more than 400 rows, so it ends at 3990 mm even though hmax is 5000, and the
    // point at 4000 mm is above it.
    QTest::newRow("above the table's last level")
        << QByteArray("0;0\n3990;3990\n4000;4000") << 5000 << false
        << [] {
               Rows r;
               for (int i = 0; i < 400; ++i)
                   r << i * 10;
               return r;
           }()
        << QStringList{"Строка 3: точка на уровне 4000 мм выше верхней строки таблицы (3990 мм при hmax 5000) и в "
                       "таблицу не вошла"};
    // The products of the interpolation pass 64 bits (2e15 millionths × 4e9
    // millionths); the row at level 10 r holds 2000000000.5 × 10 r / 3990 =
    // 4000000001 r / 798, rounded with halves up.
    QTest::newRow("products beyond 64 bits") << QByteArray("0;0\n3990;2000000000,5") << 3990 << false << [] {
        Rows r;
        // Adding 798 to the doubled product before dividing by 2 * 798 rounds a half up in whole
        // numbers. The last row, i = 399, is 2000000000.5 and becomes 2000000001, which still fits
        // 32 bits.
        for (int64_t i = 0; i < 400; ++i)
            r << int32_t((4000000001 * i * 2 + 798) / (2 * 798));
        return r;
    }() << none;
}

void TestTableText::interpolation()
{
    QFETCH(QByteArray, text);
    QFETCH(int, hmax);
    QFETCH(bool, extend);
    QFETCH(Rows, rows);
    QFETCH(QStringList, warnings);
    const TTableText points = ReadTableText(text);
    const TTableRows made = PointsToTable(points, hmax, extend);
    QCOMPARE(made.Rows, rows);
    QStringList texts;
    for (const TTableWarning &w : made.Warnings) {
        texts << w.Text;
        // Each names the line it starts from, and its kind says which end of the table.
        QVERIFY(w.Text.contains(QStringLiteral(" %1").arg(w.Line)));
        // Comparing the two conditions checks both directions: a BelowZero warning must say so in
        // its text, and a warning of another kind must not.
        QCOMPARE(w.Kind == TTableWarning::TKind::BelowZero, w.Text.contains(QStringLiteral("ниже нуля")));
    }
    QCOMPARE(texts, warnings);
}

void TestTableText::pointErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("hmax");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<QString>("error");
    QTest::newRow("falling level") << QByteArray("0;0\n20;10\n15;20") << 20 << false
                                   << "Строка 3: уровень 15 не больше уровня в строке 2 (20): уровни должны расти";
    QTest::newRow("repeated level") << QByteArray("h;v\n0;0\n\n10;5\n10;6") << 10 << false
                                    << "Строка 5: уровень 10 не больше уровня в строке 4 (10): уровни должны расти";
    QTest::newRow("falling volume") << QByteArray("0;0\n10;20,5\n20;15") << 20 << false
                                    << "Строка 3: объём 15 не больше объёма в строке 2 (20,5): объёмы должны расти";
    // Asking for extension does not lift the rule that volumes rise: equal volumes are refused as
    // well as falling ones.
    QTest::newRow("flat volume") << QByteArray("0;0\n10;5\n20;5") << 20 << true
                                 << "Строка 3: объём 5 не больше объёма в строке 2 (5): объёмы должны расти";
    // The levels of a one-column text are implied and rise by themselves, so only its volumes can
    // break the order.
    QTest::newRow("one column falling") << QByteArray("100\n50") << 10 << false
                                        << "Строка 2: объём 50 не больше объёма в строке 1 (100): объёмы должны расти";
    // Extension works at the top only. A gap between level 0 and the first point stays an error
    // even when it is asked for.
    QTest::newRow("starts above zero") << QByteArray("10;5\n20;10") << 20 << true
                                       << "Строка 1: точки начинаются с уровня 10 мм, а таблица — с 0: добавьте "
                                          "точку на уровне 0";
    // The message names 80 mm and not 87 because that is the last row hmax 87 gives; the points
    // have to reach the row, not hmax itself.
    QTest::newRow("ends below the table")
        << QByteArray("0;0\n25;10\n50;100") << 87 << false
        << "Строка 3: точки кончаются на уровне 50 мм, а таблица резервуара идёт до 80 мм (hmax 87): добавьте "
           "точки или продлите последний отрезок";
    QTest::newRow("one column too short") << QByteArray("1\n2") << 20 << false
                                          << "Строка 2: точки кончаются на уровне 10 мм, а таблица резервуара идёт "
                                             "до 20 мм (hmax 20): добавьте точки или продлите последний отрезок";
    // Extending continues the last segment, and a single point has none to give a slope.
    QTest::newRow("one point cannot extend") << QByteArray("0;5") << 10 << true
                                             << "Строка 1: одну точку нельзя продлить: нужны хотя бы две";
    // 10: 0.5 rounds to 1; 20: 1.0 is 1 again.
    QTest::newRow("flat after rounding") << QByteArray("0;0\n100;5") << 100 << false
                                         << "После округления до целых объём на уровне 20 мм (1) не больше, чем на "
                                            "уровне 10 мм (1): таблица должна расти; точки слишком близки по объёму";
    // 2147483647,5 rounds up to 2147483648, one more than a 32-bit row can hold.
    QTest::newRow("beyond 32 bits") << QByteArray("0;0\n10;2147483647,5") << 10 << false
                                    << "Объём на уровне 10 мм не помещается в таблицу (от -2147483648 до 2147483647)";
    // -10 / 10 + 1 is 0 rows. hmax 0 still gives one row, as a row of interpolation_data shows.
    QTest::newRow("no rows for hmax") << QByteArray("0;0") << -10 << false
                                      << "У резервуара hmax = -10: в таблице нет ни одной строки";
}

void TestTableText::pointErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(int, hmax);
    QFETCH(bool, extend);
    QFETCH(QString, error);
    // The text is read outside ErrorOf, so a read error can't be mistaken for the error expected
    // from PointsToTable.
    const TTableText points = ReadTableText(text);
    QCOMPARE(ErrorOf([&] { (void)PointsToTable(points, hmax, extend); }), error);
}

void TestTableText::needsExtension_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("hmax");
    QTest::addColumn<bool>("needs");
    QTest::newRow("covers") << QByteArray("0;0\n100;10") << 100 << false;
    // Rows stop at 100 mm for hmax 109, so the points cover the table; at 110 one more row appears
    // and the same points fall short.
    QTest::newRow("covers the last row, not hmax") << QByteArray("0;0\n100;10") << 109 << false;
    QTest::newRow("short at the top") << QByteArray("0;0\n100;10") << 110 << true;
    // The points miss the top row too, but the answer is no: they start above level 0, which
    // extending can't mend, so there is no use in asking.
    QTest::newRow("short at the bottom too") << QByteArray("5;0\n100;10") << 110 << false;
}

void TestTableText::needsExtension()
{
    QFETCH(QByteArray, text);
    QFETCH(int, hmax);
    QFETCH(bool, needs);
    QCOMPARE(NeedsExtension(ReadTableText(text), hmax), needs);
}

// The errors that do not depend on extending come before the question: a
// text whose levels fall is refused as such even where it would need extending.
void TestTableText::errorsBeforeExtending_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("hmax");
    QTest::addColumn<QString>("error");
    QTest::newRow("falling levels, short of the top")
        << QByteArray("0;0\n30;10\n20;20") << 100
        << "Строка 3: уровень 20 не больше уровня в строке 2 (30): уровни должны расти";
    QTest::newRow("falling volumes, short of the top")
        << QByteArray("0;0\n10;10\n20;5") << 100
        << "Строка 3: объём 5 не больше объёма в строке 2 (10): объёмы должны расти";
    QTest::newRow("starts above zero") << QByteArray("5;0\n10;10") << 100
                                       << "Строка 1: точки начинаются с уровня 5 мм, а таблица — с 0: добавьте точку "
                                          "на уровне 0";
    QTest::newRow("no rows") << QByteArray("0;0\n10;10") << -20 << "У резервуара hmax = -20: в таблице нет ни одной строки";
    // These points stop at 10 mm while the table goes to 100, and CheckPoints accepts them:
    // falling short at the top is left to the question about extending.
    QTest::newRow("good points short of the top") << QByteArray("0;0\n10;10") << 100 << "(no error)";
}

void TestTableText::errorsBeforeExtending()
{
    QFETCH(QByteArray, text);
    QFETCH(int, hmax);
    QFETCH(QString, error);
    const TTableText points = ReadTableText(text);
    QCOMPARE(ErrorOf([&] { CheckPoints(points, hmax); }), error);
    if (error != QLatin1String("(no error)")) // PointsToTable refuses the same, extended or not
        QCOMPARE(ErrorOf([&] { (void)PointsToTable(points, hmax, true); }), error);
}

void TestTableText::titles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("volumeUnit");
    // The comma in each title belongs to the unit, since the columns are split by semicolons. The
    // unit is taken from the title text after that comma, or from inside brackets in the rows
    // below.
    QTest::newRow("comma and unit") << QByteArray("Уровень, мм;Объём, л\n0;0\n10;5") << "Уровень, мм" << "Объём, л"
                                    << "л";
    QTest::newRow("brackets") << QByteArray("level (mm)\tvolume (dm3)\n0\t0\n10\t5") << "level (mm)"
                              << "volume (dm3)" << "dm3";
    QTest::newRow("square brackets, quoted") << QByteArray("\"H [mm]\",\"V [l]\"\n0,0.0\n10,5.5") << "H [mm]"
                                             << "V [l]" << "l";
    QTest::newRow("no unit") << QByteArray("Уровень;Объём\n0;0\n10;5") << "Уровень" << "Объём" << "";
    QTest::newRow("no header") << QByteArray("0;0\n10;5") << "" << "" << "";
    // With one column the title belongs to the volume and the level title stays empty. The comma
    // in the header does not make two columns when the values have none.
    QTest::newRow("one column, header") << QByteArray("Объём, дал\n0\n5") << "" << "Объём, дал" << "дал";
    QTest::newRow("one column, decimal comma, header") << QByteArray("Объём (л)\n0,5\n5,5") << "" << "Объём (л)"
                                                       << "л";
    QTest::newRow("code page 1251")
        << QByteArray("\xD3\xF0\xEE\xE2\xE5\xED\xFC, \xEC\xEC;\xCE\xE1\xFA\xB8\xEC, \xEB\r\n0;0\r\n10;5\r\n")
        << "Уровень, мм" << "Объём, л" << "л";
    // 60 characters are cut to 40 and an ellipsis, the same limit as for values quoted in errors.
    QTest::newRow("a long title is cut") << QByteArray("level;") + QByteArray(60, 'v') + "\n0;0\n10;5" << "level"
                                         << QString(40, u'v') + QChar(0x2026) << "";
}

void TestTableText::titles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, level);
    QFETCH(QString, volume);
    QFETCH(QString, volumeUnit);
    const TTableText t = ReadTableText(text);
    QCOMPARE(t.LevelTitle, level);
    QCOMPARE(t.VolumeTitle, volume);
    QCOMPARE(TitleUnit(t.VolumeTitle), volumeUnit);
}

void TestTableText::writeText()
{
    TTankTable t;
    t.Volumes[0] = -3;
    t.Volumes[1] = 15;
    t.Volumes[2] = 2147483647;
    t.Volumes[3] = 99; // above hmax: not written
    // hmax 29 gives the rows 0, 10 and 20. A negative volume and the largest 32-bit one are
    // written in plain digits, with no grouping.
    QCOMPARE(WriteTableText(TableRows(t, 29)), QByteArray("level;volume\r\n0;-3\r\n10;15\r\n20;2147483647\r\n"));
    // A tank with no rows gives the header alone and not an error, though reading such a text back
    // would fail for lack of numbers.
    QCOMPARE(WriteTableText(TableRows(t, -10)), QByteArray("level;volume\r\n"));
}

void TestTableText::exportThenImport_data()
{
    QTest::addColumn<int>("hmax");
    // The values cover a single row, an hmax between two steps (1234 gives 124 rows), the last
    // level of a full table, and an hmax far beyond it that is held to 400 rows.
    QTest::newRow("hmax 0") << 0;
    QTest::newRow("hmax 1234") << 1234;
    QTest::newRow("hmax 3990") << 3990;
    QTest::newRow("hmax 32000") << 32000;
}

void TestTableText::exportThenImport()
{
    QFETCH(int, hmax);
    TTankTable t;
    // The step from entry j to the next is 37 * (2j + 1) + 11, at least 48, so the volumes
    // strictly rise as PointsToTable requires.
    for (int j = 0; j < TTankTable::Entries; ++j)
        t.Volumes[j] = -50000 + j * j * 37 + j * 11; // rising, negative at first, uneven steps
    const QVector<int32_t> rows = TableRows(t, hmax);
    QCOMPARE(rows.size(), std::min(hmax / 10 + 1, 400));
    const QByteArray text = WriteTableText(rows);

    TTankTable back;
    // Entries within the rows are off by one, so the import has to overwrite each of them; entries
    // past the rows are already equal, so the final comparison also shows that they were left
    // alone.
    for (int j = 0; j < TTankTable::Entries; ++j)
        back.Volumes[j] = t.Volumes[j] + (j < rows.size() ? 1 : 0); // rows differ, the rest equal
    // Extension is off because the export reaches the top row for the same hmax, so the text must
    // be enough by itself and raise no warning.
    const TTableRows made = PointsToTable(ReadTableText(text), hmax, false);
    QVERIFY(made.Warnings.isEmpty());
    StoreTableRows(back, made.Rows);
    for (int j = 0; j < TTankTable::Entries; ++j)
        QCOMPARE(back.Volumes[j], t.Volumes[j]);
    QVERIFY(back.Modified);
    QVERIFY(back.Loaded);
}

void TestTableText::storeRows()
{
    TTankTable t;
    t.Volumes[0] = 1;
    t.Volumes[1] = 2;
    t.Volumes[2] = 3;
    // The rows equal what the table holds, so Modified stays false, but Loaded is set: the table
    // now counts as having contents.
    StoreTableRows(t, Rows{1, 2});
    QVERIFY(!t.Modified);
    QVERIFY(t.Loaded);
    // One changed value is enough to set Modified. Entry 2 lies past the two given rows and keeps
    // its 3.
    StoreTableRows(t, Rows{1, 5});
    QVERIFY(t.Modified);
    QCOMPARE(t.Volumes[1], 5);
    QCOMPARE(t.Volumes[2], 3);
}

QTEST_GUILESS_MAIN(TestTableText)
#include "tst_tabletext.moc"
