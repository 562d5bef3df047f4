/*
 * Drives the tank calibration dialog the way a user would, with clicks, keys and pasted text, and
 * compares the edited table, the dialog's result and the painted pixels with expected values. A
 * test builds a table with known contents, opens the dialog on it, edits the text and then saves
 * or cancels. The dialog works on the caller's table, so a save shows up directly in the test's
 * own copy of it. Input goes to the active window, so tests that type must first show the dialog
 * and wait until it is active. Parsing, level labels and label ranges are also checked through
 * static functions, without a window.
 */
#include "GutterEdit.h"
#include "UfmTankCalibration.h"
#include "common/UserInput.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <limits>
#include <memory>

using Values = QVector<int>;
using OptValue = std::optional<int32_t>;
// QTest::addColumn and QFETCH pass values through QVariant, which needs this type registered. The
// macro has to stand outside the unnamed namespace and before the first use of the type as a
// column.
Q_DECLARE_METATYPE(OptValue)

namespace {

// A table whose entry j holds 7000 + j, so that untouched entries are told
// apart from stored ones.
TTankTable MakeTable(int hmax, int number = 3)
{
    // The values rise by one per entry, so an unedited table already meets the rule that each row
    // must exceed the one before, and saving it reports no error. The entries past HMax are filled
    // too, which lets tests detect a write outside the visible rows.
    TTankTable t;
    t.Number = number;
    t.Loaded = true;
    t.HMax = hmax;
    for (int j = 0; j < TTankTable::Entries; ++j)
        t.Volumes[j] = 7000 + j;
    return t;
}

// Compares the stored volumes only. Modified is left out on purpose, because the callers check
// that flag separately.
bool SameVolumes(const TTankTable &a, const TTankTable &b)
{
    return std::equal(std::begin(a.Volumes), std::end(a.Volumes), std::begin(b.Volumes));
}

// The user clicks into the text, selects all of it and pastes text over it.
void PasteInto(TfmTankCalibration *dialog, const QString &text)
{
    User::click(dialog->Editor->viewport());
    User::key(Qt::Key_A, Qt::ControlModifier);
    // There is nothing to paste for an empty text, so the selection is deleted instead. Either way
    // the old contents are gone afterwards, and the caret stands at the end of the new text.
    if (text.isEmpty())
        User::key(Qt::Key_Delete);
    else
        User::paste(text);
}

// The dialog with its error box replaced by a recorder.
struct Fixture {
    // The table member is declared before the dialog and so is built first and destroyed last, as
    // the dialog keeps working on it. Reordering the two members would hand the dialog a table
    // that is not yet constructed.
    explicit Fixture(int hmax) : table(MakeTable(hmax)), dialog(new TfmTankCalibration(table))
    {
        // Without this replacement a failing save would open a modal box and block the test. The
        // mark is read inside the callback to prove that the bad row is already highlighted when
        // the user sees the message. The lambda captures this, so a Fixture must stay at its
        // address.
        dialog->ShowError = [this](const QString &m) {
            messages << m;
            markAtBox = dialog->Editor->ErrorLine();
        };
        // Key events reach the focus widget of the active window, so the constructor waits for
        // activation before a test may type.
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        (void)QTest::qWaitForWindowActive(dialog.get());
    }
    // The user clicks into the text, selects all of it and pastes text over it.
    void setText(const QString &text) { PasteInto(dialog.get(), text); }
    // The user presses "Сохранить".
    void save() { User::click(dialog->btnOk); }
    int caretRow() const { return dialog->Editor->textCursor().blockNumber(); }

    TTankTable table;
    std::unique_ptr<TfmTankCalibration> dialog;
    QStringList messages;
    // Starts at -2 because -1 already means that the editor has no marked row. A value of -2 after
    // a save therefore tells that no error was shown.
    int markAtBox = -2;
};

// The caret moved with the keys to a row and column of the text.
void MoveCaret(int row, int column)
{
    // Going to the start of the text first makes the result independent of the old caret position.
    // The text must have the focus and the row must hold at least the given number of characters,
    // since Right at the end of a line goes on to the next line.
    User::key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < row; ++i)
        User::key(Qt::Key_Down);
    for (int i = 0; i < column; ++i)
        User::key(Qt::Key_Right);
}

const QString NotGreater = QStringLiteral("Значение должно быть больше предыдущего");

} // namespace

// Qt Test pairs the slots by name: a function ending in _data fills a table, and the slot without
// the ending runs once for each row of it. Every row builds its own table and dialog, so no row
// depends on an earlier one.
class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test row, also after a failed one. levelLabel() changes the process-wide
    // default locale, which would otherwise leak into the following tests.
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void rowsFromHMax_data();
    void rowsFromHMax();
    void rowText_data();
    void rowText();
    void caption();
    void layout();
    void resizeKeepsButtons();
    void tabOrder();

    void levelLabel_data();
    void levelLabel();
    void labelRows_data();
    void labelRows();
    void gutterPainting_data();
    void gutterPainting();

    void rowValue_data();
    void rowValue();
    void save_data();
    void save();
    void errorMarkIsMaroonFullWidth();
    void caretKeepsColumn_data();
    void caretKeepsColumn();
    void badRowScrolledIntoView();
    void typingRemovesMark();
    void errorBox();
    void emptyEditorSavesNothing();
    void deletingEverythingStoresZeros();
    void modifiedOnlyOnChange_data();
    void modifiedOnlyOnChange();

    void cancelLeavesTable_data();
    void cancelLeavesTable();
    void enterInEditorIsNewLine();
    void enterOnFocusedButton_data();
    void enterOnFocusedButton();
    void editTankTable_data();
    void editTankTable();
};

// The count is HMax / 10 + 1, capped at 400: 15 gives 1 + 1 = 2, and 3995 gives 399 + 1 = 400. The
// division truncates towards zero, so -9 still gives one row, while -10 gives -1 + 1 = 0 and -25
// gives -2 + 1 = -1.
void TestCalibration::rowsFromHMax_data()
{
    QTest::addColumn<int>("hmax");
    QTest::addColumn<int>("rows");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("9") << 9 << 1;
    QTest::newRow("15") << 15 << 2;
    QTest::newRow("3989") << 3989 << 399;
    QTest::newRow("3990") << 3990 << 400;
    QTest::newRow("3995") << 3995 << 400;
    QTest::newRow("5000") << 5000 << 400;
    QTest::newRow("int max") << std::numeric_limits<int>::max() << 400;
    QTest::newRow("-1") << -1 << 1;
    QTest::newRow("-9") << -9 << 1;
    QTest::newRow("-10") << -10 << 0;
    QTest::newRow("-25") << -25 << -1;
}

void TestCalibration::rowsFromHMax()
{
    QFETCH(int, hmax);
    QFETCH(int, rows);
    TTankTable t = MakeTable(hmax);
    TfmTankCalibration dialog(t);
    QCOMPARE(dialog.RowCount, rows);
    // RowCount may be negative, as with HMax -25, but the editor then simply has no lines. For
    // that reason the two are compared separately.
    QCOMPARE(dialog.Editor->LineCount(), std::max(rows, 0));
    for (int r = 0; r < dialog.Editor->LineCount(); ++r)
        QCOMPARE(dialog.Editor->Line(r), QString::number(7000 + r).rightJustified(7, u' '));
}

// Numbers are right-aligned in seven characters. Seven is a minimum width, not a limit: eight
// digits or the eleven characters of the smallest int must appear in full, because a cut number
// would be saved as another value.
void TestCalibration::rowText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "      0";
    QTest::newRow("small") << 123 << "    123";
    QTest::newRow("negative") << -5 << "     -5";
    QTest::newRow("seven digits") << 1234567 << "1234567";
    QTest::newRow("longer") << 12345678 << "12345678";
    QTest::newRow("minimum") << std::numeric_limits<int>::min() << "-2147483648";
}

void TestCalibration::rowText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(TfmTankCalibration::RowText(value), text);
    // HMax 10 gives two rows, so the value is also seen in the editor's text, after a normal row
    // and without a line break at the end.
    TTankTable t = MakeTable(10);
    t.Volumes[1] = value;
    TfmTankCalibration dialog(t);
    QCOMPARE(dialog.Editor->toPlainText(), QStringLiteral("   7000\n") + text);
}

void TestCalibration::caption()
{
    TTankTable t = MakeTable(100, 16);
    TfmTankCalibration dialog(t);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Р#16: Градуировочная таблица"));
    t.Number = 1;
    TfmTankCalibration first(t);
    QCOMPARE(first.windowTitle(), QStringLiteral("Р#1: Градуировочная таблица"));
}

void TestCalibration::layout()
{
    TTankTable t = MakeTable(100);
    TfmTankCalibration dialog(t);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.objectName(), QStringLiteral("fmTankCalibration"));
    // The text keeps the form's former 300 pixels; the curve takes the rest.
    QCOMPARE(dialog.size(), QSize(760, 434));
    QCOMPARE(dialog.minimumHeight(), 300);
    QCOMPARE(dialog.Editor->width(), 300);
    QCOMPARE(dialog.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(dialog.font().pointSize(), 8);

    QCOMPARE(dialog.Editor->objectName(), QStringLiteral("Editor"));
    QCOMPARE(dialog.Editor->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(dialog.Editor->font().pointSize(), 10);
    // QFont::family() returns the requested name even when that font is not installed. Comparing
    // the advances of narrow and wide characters checks that the font really in use has a fixed
    // pitch, which the right-aligned columns depend on.
    const QFontMetrics fm(dialog.Editor->font());
    QCOMPARE(fm.horizontalAdvance(u'i'), fm.horizontalAdvance(u'W'));
    QCOMPARE(fm.horizontalAdvance(u' '), fm.horizontalAdvance(u'0'));
    QCOMPARE(dialog.Editor->GutterWidth(), 70);
    // The gutter is a margin outside the viewport, so the text area has to start exactly where the
    // 70 pixels end.
    QCOMPARE(dialog.Editor->viewport()->geometry().left() - dialog.Editor->contentsRect().left(), 70);
    QVERIFY(!dialog.Editor->accessibleName().isEmpty());

    QCOMPARE(dialog.ButtonPanel->height(), 47);
    // QRect::bottom() is top + height - 1, which explains the one-pixel corrections in this line
    // and the next. Together they check that the two panels touch and that the button panel
    // reaches the dialog's lower edge.
    QCOMPARE(dialog.ButtonPanel->geometry().bottom(), dialog.height() - 1);
    QCOMPARE(dialog.EditorPanel->geometry().bottom() + 1, dialog.ButtonPanel->geometry().top());
    QCOMPARE(dialog.btnOk->geometry(), QRect(124, 14, 75, 25));
    QCOMPARE(dialog.btnCancel->geometry(), QRect(209, 14, 75, 25));
    QCOMPARE(dialog.btnOk->text(), QStringLiteral("Сохранить"));
    QCOMPARE(dialog.btnCancel->text(), QStringLiteral("Отмена"));
    QCOMPARE(dialog.btnOk->accessibleName(), QStringLiteral("Сохранить"));
    QCOMPARE(dialog.btnCancel->accessibleName(), QStringLiteral("Отмена"));
    // With a default button, Enter pressed elsewhere in the dialog could save or cancel. See
    // enterInEditorIsNewLine() and enterOnFocusedButton() for the resulting behaviour.
    for (QPushButton *b : {dialog.btnOk, dialog.btnCancel}) {
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
}

void TestCalibration::resizeKeepsButtons()
{
    TTankTable t = MakeTable(100);
    TfmTankCalibration dialog(t);
    dialog.show();
    // Wide enough for the buttons under the curve.
    QVERIFY(dialog.minimumWidth() <= 720);
    dialog.resize(720, 640);
    // The layout may be applied only after the resize event is handled, so this comparison
    // retries. Once it holds, the rest can be compared directly. The buttons keep their distance
    // from the panel's left edge, and the extra height goes to the editor panel.
    QTRY_COMPARE(dialog.ButtonPanel->geometry(), QRect(0, 640 - 47, 720, 47));
    QCOMPARE(dialog.btnOk->geometry(), QRect(124, 14, 75, 25));
    QCOMPARE(dialog.btnCancel->geometry(), QRect(209, 14, 75, 25));
    QCOMPARE(dialog.Editor->height(), dialog.EditorPanel->height());
    QCOMPARE(dialog.Editor->width(), 300);
    QCOMPARE(dialog.EditorPanel->height(), 640 - 47);
}

void TestCalibration::tabOrder()
{
    TTankTable t = MakeTable(100);
    TfmTankCalibration dialog(t);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The focus may arrive slightly later than the window's activation, and a Tab sent before that
    // would start the walk from another widget.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.Editor));
    User::key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.btnOk));
    User::key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.btnCancel));
    User::key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.btnImport));
    User::key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.btnExport));
    User::key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.btnShape));
    User::key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.Editor));
    // The walk comes back to the editor after five other stops. Tab must only move the focus
    // there, since a tab character in a row makes its value invalid.
    QVERIFY(!dialog.Editor->toPlainText().contains(u'\t'));
}

// Labels are padded on the left to five characters and grouped by the default locale; longer ones
// such as 12,340 are not cut. In the Russian row the escape takes exactly four hex digits, so the
// text is 5, a no-break space and 000.
void TestCalibration::levelLabel_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("level");
    QTest::addColumn<QString>("label");
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QLocale de(QLocale::German, QLocale::Germany);
    QTest::newRow("en 0") << en << qint64(0) << "    0";
    QTest::newRow("en 10") << en << qint64(10) << "   10";
    QTest::newRow("en 990") << en << qint64(990) << "  990";
    QTest::newRow("en 3990") << en << qint64(3990) << "3,990";
    QTest::newRow("en 5000") << en << qint64(5000) << "5,000";
    QTest::newRow("en 12340") << en << qint64(12340) << "12,340";
    QTest::newRow("en 1234560") << en << qint64(1234560) << "1,234,560";
    QTest::newRow("ru 5000") << ru << qint64(5000) << QStringLiteral("5\u00A0000");
    QTest::newRow("ru 990") << ru << qint64(990) << "  990";
    QTest::newRow("de 5000") << de << qint64(5000) << "5.000";
    // The C locale leaves out group separators by default, so this row demands that the label is
    // grouped all the same.
    QTest::newRow("C 5000") << QLocale::c() << qint64(5000) << "5,000";
}

void TestCalibration::levelLabel()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, level);
    QFETCH(QString, label);
    QLocale::setDefault(locale);
    QCOMPARE(TfmTankCalibration::LevelLabel(level), label);
}

// Labels are given to rows whose level, ten times the row, lies between 0 and HMax, cut to the
// range of count rows starting at first. Unlike the text rows they do not stop at 400: HMax 5000
// labels rows up to 500. HMax -1 has one text row but no label, as level 0 is already above it.
void TestCalibration::labelRows_data()
{
    QTest::addColumn<int>("hmax");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<Values>("rows");
    QTest::newRow("0") << 0 << 0 << 5 << Values{0};
    QTest::newRow("15") << 15 << 0 << 5 << Values{0, 1};
    QTest::newRow("3995 at the end") << 3995 << 396 << 10 << Values{396, 397, 398, 399};
    QTest::newRow("5000 past line 400") << 5000 << 398 << 4 << Values{398, 399, 400, 401};
    QTest::newRow("5000 down to 5000") << 5000 << 497 << 10 << Values{497, 498, 499, 500};
    QTest::newRow("visible part only") << 3990 << 120 << 3 << Values{120, 121, 122};
    QTest::newRow("-1") << -1 << 0 << 5 << Values{};
    QTest::newRow("-10") << -10 << 0 << 5 << Values{};
    // The last label is row 214748364, at level 2147483640. The level of the next row, 2147483650,
    // no longer fits an int, so a comparison made in int arithmetic would overflow here.
    QTest::newRow("int max") << std::numeric_limits<int>::max() << 214748363 << 5
                             << Values{214748363, 214748364};
}

void TestCalibration::labelRows()
{
    QFETCH(int, hmax);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(Values, rows);
    QCOMPARE(TfmTankCalibration::LabelRows(hmax, first, count), rows);
}

void TestCalibration::gutterPainting_data()
{
    QTest::addColumn<int>("hmax");
    QTest::addColumn<bool>("clearText");
    QTest::addColumn<int>("labelled");
    QTest::newRow("0") << 0 << false << 1;
    QTest::newRow("15") << 15 << false << 2;
    QTest::newRow("45 without text") << 45 << true << 5;
    QTest::newRow("-5: one row, no label") << -5 << false << 0;
    QTest::newRow("-10") << -10 << false << 0;
}

// Labels follow HMax, sit in the rows' cells and end 5 pixels left of the
// margin's right edge, which stays in the button-face colour.
void TestCalibration::gutterPainting()
{
    QFETCH(int, hmax);
    QFETCH(bool, clearText);
    QFETCH(int, labelled);
    TTankTable t = MakeTable(hmax);
    TfmTankCalibration dialog(t);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Clearing the text must not remove labels: with HMax 45, levels 0 to 40 still give five of
    // them. They depend on HMax and not on the lines present.
    if (clearText)
        dialog.Editor->clear();
    QWidget *gutter = dialog.Editor->Gutter();
    QCOMPARE(gutter->width(), 70);
    const QImage image = gutter->grab().toImage();
    const QColor face = dialog.Editor->GutterColor();
    const qreal dpr = image.devicePixelRatio();
    const int top = dialog.Editor->FirstLineTop();
    const int h = dialog.Editor->LineHeight();
    // Seven rows reach two beyond the largest expected count of five, so surplus labels are
    // noticed as well as missing ones. For each row the rightmost pixel that differs from the
    // background is kept, and -1 means that nothing was painted.
    for (int r = 0; r < 7; ++r) {
        int inkRight = -1;
        // Positions are logical pixels and the image holds device pixels, hence the scaling by the
        // ratio. At a ratio of 2, x = 60 reads image column 120.
        for (int y = top + r * h; y < top + (r + 1) * h; ++y)
            for (int x = 0; x < 70; ++x)
                if (image.pixelColor(int(x * dpr), int(y * dpr)) != face)
                    inkRight = std::max(inkRight, x);
        if (r < labelled) {
            // The gutter is 70 wide and the text ends 5 before its edge, so no ink may reach 65.
            // The lower bound leaves room for the empty space that a glyph has on its right.
            QVERIFY2(inkRight >= 55 && inkRight < 65, qPrintable(QString::number(inkRight)));
        } else {
            QCOMPARE(inkRight, -1);
        }
    }
}

// A line of blanks yields no value, and a malformed line yields -1, the same as a correctly
// written -1. Ordinary and no-break spaces are dropped wherever they stand, but a tab is not, so
// "1 234" is 1234 while "1" and "234" split by a tab is malformed.
void TestCalibration::rowValue_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<OptValue>("value");
    const OptValue none;
    const int32_t minInt = std::numeric_limits<int32_t>::min();
    QTest::newRow("empty") << "" << none;
    QTest::newRow("blanks") << "    " << none;
    QTest::newRow("no-break spaces") << QStringLiteral(" \u00A0 ") << none;
    QTest::newRow("padded") << "    100" << OptValue(100);
    QTest::newRow("grouped by blank") << "1 234" << OptValue(1234);
    QTest::newRow("grouped by no-break space") << QStringLiteral("1\u00A0234") << OptValue(1234);
    QTest::newRow("tab") << "1\t234" << OptValue(-1);
    QTest::newRow("trailing tab") << "12\t" << OptValue(-1);
    QTest::newRow("plus") << "+7" << OptValue(7);
    QTest::newRow("minus") << "-5" << OptValue(-5);
    QTest::newRow("sign apart") << "- 5" << OptValue(-5);
    QTest::newRow("minus one") << "-1" << OptValue(-1);
    QTest::newRow("letters") << "abc" << OptValue(-1);
    QTest::newRow("decimal point") << "1.5" << OptValue(-1);
    QTest::newRow("comma") << "1,5" << OptValue(-1);
    QTest::newRow("two signs") << "--1" << OptValue(-1);
    QTest::newRow("sign only") << "-" << OptValue(-1);
    QTest::newRow("leading zeros") << "00012" << OptValue(12);
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663") << OptValue(-1);
    QTest::newRow("maximum") << "2147483647" << OptValue(2147483647);
    QTest::newRow("above maximum") << "2147483648" << OptValue(-1);
    QTest::newRow("minimum") << "-2147483648" << OptValue(minInt);
    QTest::newRow("below minimum") << "-2147483649" << OptValue(-1);
    QTest::newRow("far too long") << "99999999999999999999" << OptValue(-1);
    QTest::newRow("dollar") << "$FF" << OptValue(255);
    QTest::newRow("dollar lower case") << "$ff" << OptValue(255);
    QTest::newRow("x") << "x1A" << OptValue(26);
    QTest::newRow("0x") << "0x1a" << OptValue(26);
    QTest::newRow("0X") << "0X1A" << OptValue(26);
    QTest::newRow("negative hex") << "-$10" << OptValue(-16);
    // Hex numbers of up to eight digits are read as 32-bit patterns, so this one becomes the
    // smallest int and eight F digits become -1. Nine digits are refused even when the value is
    // small, and a minus sign goes before the prefix: -$10 is -16.
    QTest::newRow("hex pattern") << "$80000000" << OptValue(minInt);
    QTest::newRow("hex all ones") << "$FFFFFFFF" << OptValue(-1);
    QTest::newRow("hex nine digits") << "$000000001" << OptValue(-1);
    QTest::newRow("hex without digits") << "0x" << OptValue(-1);
    QTest::newRow("dollar alone") << "$" << OptValue(-1);
    QTest::newRow("not a hex digit") << "$1G" << OptValue(-1);
    QTest::newRow("hex then sign") << "0x-1" << OptValue(-1);
}

void TestCalibration::rowValue()
{
    QFETCH(QString, line);
    QFETCH(OptValue, value);
    QCOMPARE(TfmTankCalibration::RowValue(line), value);
}

// Each non-blank row must exceed the last non-blank row above it. In "100, empty, 50" the blank is
// skipped and 50 is compared with 100. A blank first row counts as 0, which is why 0 in the second
// row fails, whereas a negative first row is accepted. Blank rows are stored as 0.
void TestCalibration::save_data()
{
    QTest::addColumn<int>("hmax");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("errorRow");
    QTest::addColumn<Values>("stored");
    QTest::newRow("100, empty, 50") << 20 << "100\n\n50" << "#20: " + NotGreater << 2 << Values{};
    QTest::newRow("empty, 0") << 10 << "\n0" << "#10: " + NotGreater << 1 << Values{};
    QTest::newRow("equal values") << 20 << "5\n6\n6" << "#20: " + NotGreater << 2 << Values{};
    // Row 1 fails the order check and row 2 cannot be read. The upper one must be reported, so
    // reading and comparing have to go row by row and not in two separate passes.
    QTest::newRow("topmost first") << 20 << "5\n3\nabc" << "#10: " + NotGreater << 1 << Values{};
    // Since -1 is also the result for unreadable text, it cannot be stored. It gets its own
    // message, different from the one for text that is not a number.
    QTest::newRow("-1") << 0 << "-1" << QStringLiteral("уровень 0: значение -1 в таблице не допускается") << 0 << Values{};
    QTest::newRow("abc") << 30 << "1\n2\n3\nabc" << QStringLiteral("уровень 30: «abc» — не целое число") << 3 << Values{};
    // The doubled backslash makes the expected message contain a backslash and the letter t, so
    // the otherwise invisible tab can be seen in the message.
    QTest::newRow("tab") << 10 << "1\n2\t" << QStringLiteral("уровень 10: «2\\t» — не целое число") << 1 << Values{};
    QTest::newRow("level of row 399") << 3990 << QString(399, u'\n') + "x" << QStringLiteral("уровень 3990: «x» — не целое число") << 399
                                     << Values{};
    QTest::newRow("-5, -3") << 10 << "-5\n-3" << "" << -1 << Values{-5, -3};
    QTest::newRow("row 0 negative") << 20 << "-100\n\n1" << "" << -1 << Values{-100, 0, 1};
    QTest::newRow("gaps") << 30 << "10\n\n\n20" << "" << -1 << Values{10, 0, 0, 20};
    QTest::newRow("grouped digits") << 10 << QStringLiteral("1 234\n1\u00A0235") << "" << -1
                                    << Values{1234, 1235};
    // HMax 10 gives two rows, so the third and fourth lines are ignored, although one is not a
    // number and the other would break the order.
    QTest::newRow("lines beyond the rows") << 10 << "1\n2\nabc\n0" << "" << -1 << Values{1, 2};
    QTest::newRow("fewer lines than rows") << 30 << "5" << "" << -1 << Values{5, 0, 0, 0};
    QTest::newRow("hex") << 10 << "$10\n0x20" << "" << -1 << Values{16, 32};
}

void TestCalibration::save()
{
    QFETCH(int, hmax);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, errorRow);
    QFETCH(Values, stored);
    Fixture f(hmax);
    const TTankTable before = f.table;
    f.setText(text);
    f.save();

    QCOMPARE(f.dialog->LastError(), error);
    if (!error.isEmpty()) {
        QCOMPARE(f.messages, QStringList{error});
        QCOMPARE(f.markAtBox, errorRow);
        QCOMPARE(f.dialog->Editor->ErrorLine(), errorRow);
        QCOMPARE(f.caretRow(), errorRow);
        // The dialog still being visible is what proves that it stayed open: result() is Rejected
        // from the start and would look the same after a cancel.
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
        QVERIFY(SameVolumes(f.table, before));
        QVERIFY(!f.table.Modified);
        return;
    }
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.dialog->Editor->ErrorLine(), -1);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    // Entries after the expected ones must keep their 7000 + j, so a save that writes past the
    // dialog's rows fails here.
    for (int j = 0; j < TTankTable::Entries; ++j)
        QCOMPARE(f.table.Volumes[j], j < stored.size() ? stored[j] : 7000 + j);
    QVERIFY(f.table.Modified);
}

void TestCalibration::errorMarkIsMaroonFullWidth()
{
    Fixture f(20);
    f.setText("1\n2\n2");
    f.save();
    QCOMPARE(f.dialog->Editor->ErrorLine(), 2);
    const auto marks = f.dialog->Editor->extraSelections();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].format.background().color(), QColor(128, 0, 0));
    QCOMPARE(marks[0].format.foreground().color(), QColor(Qt::white));

    // The colour is sampled three pixels from the right edge, far beyond the single digit in the
    // row, to show that the mark covers the full width. White pixels near the left edge prove that
    // the text was recoloured, and a sample two pixels above the line shows that the previous row
    // is not marked.
    QWidget *viewport = f.dialog->Editor->viewport();
    const QImage image = viewport->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const QTextBlock block = f.dialog->Editor->document()->findBlockByNumber(2);
    const QRect line = f.dialog->Editor->cursorRect(QTextCursor(block));
    const int y = int(line.center().y() * dpr);
    QCOMPARE(image.pixelColor(int((viewport->width() - 3) * dpr), y), QColor(128, 0, 0));
    bool white = false;
    for (int x = 0; x < 40 && !white; ++x)
        white = image.pixelColor(int(x * dpr), y) == QColor(Qt::white);
    QVERIFY(white);
    QVERIFY(image.pixelColor(int((viewport->width() - 3) * dpr), int((line.top() - 2) * dpr))
            != QColor(128, 0, 0));
}

// The caret goes to the bad row and keeps its column, limited by that row's length. In "upward" it
// leaves column 3 for the row "50", which has two characters, and so ends at column 2.
void TestCalibration::caretKeepsColumn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("errorRow");
    QTest::addColumn<int>("errorColumn");
    QTest::newRow("same column") << "100\n200\n150" << 0 << 2 << 2 << 2;
    QTest::newRow("upward") << "100\n50\n150" << 2 << 3 << 1 << 2;
    QTest::newRow("short bad row") << "1000000\n5" << 0 << 6 << 1 << 1;
    QTest::newRow("on the bad row") << "10\n  abc" << 1 << 4 << 1 << 4;
}

void TestCalibration::caretKeepsColumn()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, errorRow);
    QFETCH(int, errorColumn);
    Fixture f(20);
    f.setText(text);
    MoveCaret(row, column);
    f.save();
    QVERIFY(!f.messages.isEmpty());
    QCOMPARE(f.caretRow(), errorRow);
    QCOMPARE(f.dialog->Editor->textCursor().positionInBlock(), errorColumn);
}

void TestCalibration::badRowScrolledIntoView()
{
    Fixture f(3990);
    QVERIFY(QTest::qWaitForWindowExposed(f.dialog.get()));
    User::click(f.dialog->Editor->viewport());
    // HMax 3990 gives 400 rows, and row 398 is at level 3980. Its text is replaced by 0, which is
    // below the 7397 above it, so the save must fail there.
    MoveCaret(398, 0);
    User::key(Qt::Key_End, Qt::ShiftModifier);
    User::type(QStringLiteral("0"));
    // The caret goes back to the top so that the bad row is out of sight when saving. Otherwise
    // the view would already show it and the scrolling would not be tested.
    User::key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(f.dialog->Editor->FirstVisibleLine(), 0);
    f.save();
    QCOMPARE(f.messages, QStringList{"#3980: " + NotGreater});
    QCOMPARE(f.caretRow(), 398);
    QVERIFY(f.dialog->Editor->FirstVisibleLine() > 300);
    QVERIFY(f.dialog->Editor->viewport()->rect().contains(f.dialog->Editor->cursorRect()));
}

void TestCalibration::typingRemovesMark()
{
    Fixture f(20);
    f.setText("10\n20\nabc");
    f.save();
    QCOMPARE(f.dialog->Editor->ErrorLine(), 2);
    // The caret waits on the bad row with the focus in the text.
    QCOMPARE(User::focus(), static_cast<QWidget *>(f.dialog->Editor));
    User::key(Qt::Key_Backspace);
    QCOMPARE(f.dialog->Editor->ErrorLine(), -1);
    QVERIFY(f.dialog->Editor->extraSelections().isEmpty());

    // "ab" is still not a number, so the mark comes back. The typed 7 then makes "ab7", which is
    // no better, yet the mark goes: an edit clears it without checking the row again, and the
    // message count stays at two.
    f.save();
    QCOMPARE(f.dialog->Editor->ErrorLine(), 2);
    User::type(QStringLiteral("7"));
    QCOMPARE(f.dialog->Editor->ErrorLine(), -1);
    QCOMPARE(f.messages.size(), 2);
}

// The real message box: critical icon, one OK button, the message; the
// dialog stays open behind it.
void TestCalibration::errorBox()
{
    TTankTable t = MakeTable(20);
    TfmTankCalibration dialog(t);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    PasteInto(&dialog, QStringLiteral("100\n\n50"));
    QString text;
    int icon = -1;
    QList<QAbstractButton *> buttons;
    int markWhileShown = -2;
    // The click below does not return while the box is open, so the callback is queued beforehand
    // and runs in the box's own event loop. It has to close the box itself. A failed QVERIFY in it
    // leaves only the lambda, not the test function.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        icon = box->icon();
        buttons = box->buttons();
        markWhileShown = dialog.Editor->ErrorLine();
        User::click(box->button(QMessageBox::Ok));
    });
    User::click(dialog.btnOk);
    QCOMPARE(text, "#20: " + NotGreater);
    QCOMPARE(icon, int(QMessageBox::Critical));
    // Only the number of buttons is used after the click. They belong to the box and need not
    // exist any longer once it is closed.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(markWhileShown, 2);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.Editor->ErrorLine(), 2);
}

void TestCalibration::emptyEditorSavesNothing()
{
    // HMax -10 gives no rows, so a save has nothing to read or store. It is still accepted and
    // leaves Modified unset. The editor reports 0 lines for an empty text, although a
    // QTextDocument keeps one block even then.
    Fixture f(-10);
    QVERIFY(f.dialog->Editor->toPlainText().isEmpty());
    const TTankTable before = f.table;
    f.save();
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    QVERIFY(f.messages.isEmpty());
    QVERIFY(SameVolumes(f.table, before));
    QVERIFY(!f.table.Modified);
    QCOMPARE(f.dialog->Editor->LineCount(), 0);
}

void TestCalibration::deletingEverythingStoresZeros()
{
    Fixture f(25);
    f.setText(QString());
    QCOMPARE(f.dialog->Editor->LineCount(), 0);
    f.save();
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    // HMax 25 gives three rows. The save fills the emptied text with one blank per row, and these
    // blanks are then stored as zeros.
    QCOMPARE(f.dialog->Editor->toPlainText(), QStringLiteral(" \n \n "));
    for (int j = 0; j < TTankTable::Entries; ++j)
        QCOMPARE(f.table.Volumes[j], j < 3 ? 0 : 7000 + j);
    QVERIFY(f.table.Modified);
}

// Modified is set when a stored value differs, not when the text does: $1B5A is 7002, the value
// already in entry 2. The flag is also never cleared by a save, so a table changed earlier stays
// marked.
void TestCalibration::modifiedOnlyOnChange_data()
{
    QTest::addColumn<bool>("modifiedBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("modifiedAfter");
    QTest::newRow("unchanged") << false << QString() << false;
    QTest::newRow("unchanged, was modified") << true << QString() << true;
    QTest::newRow("same values, other spacing") << false << "7000\n  7 001\n$1B5A" << false;
    QTest::newRow("one entry changed") << false << "7000\n7001\n7003" << true;
    QTest::newRow("extra lines only") << false << "7000\n7001\n7002\n1" << false;
}

void TestCalibration::modifiedOnlyOnChange()
{
    QFETCH(bool, modifiedBefore);
    QFETCH(QString, text);
    QFETCH(bool, modifiedAfter);
    Fixture f(20);
    f.table.Modified = modifiedBefore;
    // A null string means that the text is not touched at all. An empty one would delete it, so
    // isNull() is needed here and not isEmpty().
    if (!text.isNull())
        f.setText(text);
    f.save();
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    QCOMPARE(f.table.Modified, modifiedAfter);
}

void TestCalibration::cancelLeavesTable_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Отмена") << "button";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
}

void TestCalibration::cancelLeavesTable()
{
    QFETCH(QString, how);
    Fixture f(20);
    const TTankTable before = f.table;
    f.setText("1\n2\n3");
    if (how == "button")
        User::click(f.dialog->btnCancel);
    else if (how == "escape")
        User::key(Qt::Key_Escape);
    else
        f.dialog->close();
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    QVERIFY(SameVolumes(f.table, before));
    QVERIFY(!f.table.Modified);
    QVERIFY(f.messages.isEmpty());
}

void TestCalibration::enterInEditorIsNewLine()
{
    Fixture f(20);
    User::click(f.dialog->Editor->viewport());
    User::key(Qt::Key_End, Qt::ControlModifier);
    User::key(Qt::Key_Return);
    User::key(Qt::Key_Enter);
    QVERIFY(f.dialog->isVisible());
    // Three rows plus one line each from Return and the keypad's Enter make five. Both keys have
    // to be consumed by the text without closing the dialog.
    QCOMPARE(f.dialog->Editor->LineCount(), 5);
    QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
}

void TestCalibration::enterOnFocusedButton_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("Сохранить") << true;
    QTest::newRow("Отмена") << false;
}

void TestCalibration::enterOnFocusedButton()
{
    // Neither button is a default button, as layout() checks, so Return acts here through the
    // focus alone. Entry 2 shows which button was pressed: 3 after a save, 7002 after a cancel.
    QFETCH(bool, save);
    Fixture f(20);
    f.setText("1\n2\n3");
    QPushButton *button = save ? f.dialog->btnOk : f.dialog->btnCancel;
    User::key(Qt::Key_Tab); // from the text to "Сохранить"
    if (!save)
        User::key(Qt::Key_Tab);
    QCOMPARE(User::focus(), static_cast<QWidget *>(button));
    User::key(Qt::Key_Return);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(save ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(f.table.Volumes[2], save ? 3 : 7002);
}

void TestCalibration::editTankTable_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("row1");
    QTest::newRow("save") << "save" << true << 7500;
    QTest::newRow("bad row, then save") << "fix" << true << 7500;
    QTest::newRow("cancel") << "cancel" << false << 7001;
    QTest::newRow("close") << "close" << false << 7001;
}

void TestCalibration::editTankTable()
{
    QFETCH(QString, how);
    QFETCH(bool, result);
    QFETCH(int, row1);
    TTankTable t = MakeTable(20, 5);
    QString caption;
    bool modal = false;
    QPointer<QWidget> seen;
    // EditTankTable() blocks until its dialog closes, so the user's actions are queued before the
    // call and run inside the modal loop. Each path through the callback has to end by closing the
    // dialog, or the call would not return.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfmTankCalibration *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = dialog;
        caption = dialog->windowTitle();
        modal = dialog->isModal();
        PasteInto(dialog, QStringLiteral("7000\n7500\n7600"));
        // 7400 after 7500 makes the first save fail in row 2. The error callback is replaced by an
        // empty one so that no second modal box waits for an answer, and the corrected text is
        // then saved from the same dialog.
        if (how == "fix") {
            PasteInto(dialog, QStringLiteral("7000\n7500\n7400"));
            dialog->ShowError = [](const QString &) {};
            User::click(dialog->btnOk);
            QVERIFY(dialog->isVisible());
            PasteInto(dialog, QStringLiteral("7000\n7500\n7600"));
        }
        if (how == "save" || how == "fix")
            User::click(dialog->btnOk);
        else if (how == "cancel")
            User::click(dialog->btnCancel);
        else
            dialog->close();
    });
    QCOMPARE(EditTankTable(t), result);
    QVERIFY(modal);
    QCOMPARE(caption, QStringLiteral("Р#5: Градуировочная таблица"));
    QCOMPARE(t.Volumes[1], row1);
    QCOMPARE(t.Modified, result);
    // QPointer becomes null when its object is destroyed, so this checks that the dialog does not
    // outlive the call.
    QVERIFY(seen.isNull());
}

// Supplies main() with a QApplication, which the widgets need. The test class is defined in a
// source file and not in a header, so the generated meta-object code has to be included after it.
QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
