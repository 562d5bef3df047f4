// The calibration editor's "Рассчитать по размерам…", used as an engineer
// uses it: the button, the shape and dimensions chosen and typed, the curve
// beside the current table, "Применить", then "Сохранить".
#include "GutterEdit.h"
#include "UfmTankCalibration.h"
#include "UfmTankShape.h"
#include "TankChart.h"
#include "common/QuestionAnswers.h"
#include "common/ModalCatcher.h"
#include "common/UserInput.h"

#include "config/TankShape.h"

#include <QCheckBox>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QValueAxis>

namespace {

TTankTable MakeTable(int hmax)
{
    TTankTable t;
    t.Number = 4;
    t.Loaded = true;
    t.HMax = hmax;
    for (int j = 0; j < TTankTable::Entries; ++j)
        t.Volumes[j] = 7000 + j;
    return t;
}

// A combo box's item chosen as a user does: a click opens its list, the
// arrows move to the item, Enter takes it.
void choose(QComboBox *box, const QString &text)
{
    const int wanted = box->findText(text);
    QVERIFY2(wanted >= 0, qPrintable(text));
    const int from = box->currentIndex();
    User::click(box);
    QTRY_VERIFY(User::popupWindow());
    for (int i = from; i < wanted; ++i)
        User::key(Qt::Key_Down);
    for (int i = from; i > wanted; --i)
        User::key(Qt::Key_Up);
    User::key(Qt::Key_Return);
    QTRY_COMPARE(box->currentIndex(), wanted);
}

// A number typed over a field's text, as a user does.
void enter(QDoubleSpinBox *box, const QString &text)
{
    User::click(box);
    QTRY_COMPARE(User::focus(), static_cast<QWidget *>(box));
    User::retype(text);
}

QVector<int32_t> Volumes(const QLineSeries *s)
{
    QVector<int32_t> v;
    for (const QPointF &p : s->points())
        v << int32_t(p.y());
    return v;
}

} // namespace

class TestCalibrationShape : public QObject {
    Q_OBJECT
private slots:
    // hmax 2500: 251 rows. The dialog opens on the common tank (D 2400, L
    // 6000, torispherical ends); the engineer makes it 2:1 ellipsoidal,
    // D 2000, tilted by the end heights, and applies it: full at 2000 + the
    // tilt at the gauge, so the table is cut and says so.
    void computedTableReachesTheTable()
    {
        TTankTable table = MakeTable(2500);
        TfmTankCalibration editor(table);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(editor.btnShape->isVisible());
        QCOMPARE(editor.btnShape->text(), QStringLiteral("Рассчитать по размерам…"));

        TTankShape shape;
        QString difference;
        QString note;
        QVector<int32_t> firstCurve;
        QVector<int32_t> currentCurve;
        bool seen = false;
        ModalCatcher catcher([&](QWidget *modal) {
            auto *d = qobject_cast<TfmTankShape *>(modal);
            if (!d) {
                modal->close();
                return;
            }
            seen = true;
            QVERIFY(d->chCompare->isVisible());
            firstCurve = Volumes(d->sComputed);
            currentCurve = Volumes(d->sCurrent);
            choose(d->cbEnds, QStringLiteral("Эллиптические"));
            enter(d->eDiameter, QStringLiteral("2000"));
            User::click(d->chEndHeights);
            QVERIFY(d->chEndHeights->isChecked());
            enter(d->eEnd1, QStringLiteral("20"));
            enter(d->eEnd2, QStringLiteral("50"));
            enter(d->eGauge, QStringLiteral("-1000"));
            shape = d->Shape();
            difference = d->lDifference->text();
            note = d->lNote->isVisible() ? d->lNote->text() : QString();
            User::click(d->btnApply);
        });
        User::click(editor.btnShape);
        QVERIFY(seen);

        // The first curve is the common tank's table; the current one the editor's rows.
        TTankShape common;
        common.Diameter = 2400;
        common.Length = 6000;
        common.Ends = TTankEnds::Torispherical;
        QCOMPARE(firstCurve, ShapeTable(common, 2500, TVolumeUnit::Litre).Rows);
        QCOMPARE(currentCurve.size(), 251);
        QCOMPARE(currentCurve.first(), 7000);
        QCOMPARE(currentCurve.last(), 7250);

        // What was typed made the shape.
        QCOMPARE(shape.Ends, TTankEnds::Ellipsoidal);
        QCOMPARE(shape.Diameter, 2000.0);
        QCOMPARE(shape.Slope, SlopeFromEndHeights(6000, 20, 50));
        QCOMPARE(shape.GaugeOffset, -1000.0);
        const TShapeTable expected = ShapeTable(shape, 2500, TVolumeUnit::Litre);
        QVERIFY(expected.Rows.size() < 251);
        // The core's note, its numbers written the Russian way.
        QString plain = note;
        plain.replace(QRegularExpression(QStringLiteral("(\\d)\\x{00A0}(?=\\d)")), QStringLiteral("\\1"));
        QCOMPARE(plain.replace(QChar(0x00A0), QLatin1Char(' ')), expected.Note);

        // The largest difference, worked here from the rows.
        int worst = 0;
        for (int r = 0; r < expected.Rows.size(); ++r) {
            if (std::abs(expected.Rows[r] - (7000 + r)) > std::abs(expected.Rows[worst] - (7000 + worst)))
                worst = r;
        }
        const double percent = 100.0 * std::abs(expected.Rows[worst] - (7000 + worst)) / expected.Rows.last();
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        QVERIFY2(difference.contains(QStringLiteral("%1\u00A0% полного объёма (на уровне %2\u00A0мм")
                                         .arg(ru.toString(percent, 'f', 2), ru.toString(worst * 10))),
                 qPrintable(difference));

        // Applied into the text, then saved as any edit: the rows above the cut are 0.
        const QStringList lines = editor.Editor->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), expected.Rows.size());
        for (int r = 0; r < lines.size(); ++r)
            QCOMPARE(lines[r], TfmTankCalibration::RowText(expected.Rows[r]));
        QVERIFY(!table.Modified);
        // The computed table's unit names the volume's column and axis.
        QCOMPARE(editor.VolumeUnit(), QStringLiteral("л"));
        QCOMPARE(editor.Editor->Titles(), (QStringList{"Уровень, мм", "Объём, л"}));
        QCOMPARE(VolumeAxis(editor.chCurve)->titleText(), QStringLiteral("Объём, л"));
        // The table as it was opened stays on the chart beside the applied one, both named in the legend.
        QCOMPARE(Volumes(editor.sCurveOpened), currentCurve);
        QCOMPARE(Volumes(editor.sCurve), QVector<int32_t>(expected.Rows.begin(), expected.Rows.end()));
        QVERIFY(editor.chCurve->chart()->legend()->isVisible());
        QVERIFY(VolumeAxis(editor.chCurve)->max() >= 7250);
        User::click(editor.btnOk);
        QVERIFY(table.Modified);
        const QVector<int32_t> stored = ShapeTableRows(expected);
        for (int r = 0; r < 251; ++r)
            QCOMPARE(table.Volumes[r], stored[r]);
        QCOMPARE(table.Volumes[251], 7251); // above hmax: kept
    }

    void cancelChangesNothing()
    {
        TTankTable table = MakeTable(300);
        TfmTankCalibration editor(table);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QString before = editor.Editor->toPlainText();
        ModalCatcher catcher([&](QWidget *modal) {
            if (auto *d = qobject_cast<TfmTankShape *>(modal))
                User::click(d->btnCancel);
            else
                modal->close();
        });
        User::click(editor.btnShape);
        QCOMPARE(catcher.count, 1);
        QCOMPARE(editor.Editor->toPlainText(), before);
        QVERIFY(editor.isVisible());
    }

    // A computed table applied and not saved is not thrown away unasked.
    void cancelAfterApplyAsks()
    {
        TTankTable table = MakeTable(300);
        TfmTankCalibration editor(table);
        TQuestionAnswers answers(&editor);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        {
            ModalCatcher catcher([&](QWidget *modal) {
                if (auto *d = qobject_cast<TfmTankShape *>(modal))
                    User::click(d->btnApply);
                else
                    modal->close();
            });
            User::click(editor.btnShape);
            QCOMPARE(catcher.count, 1);
        }
        const QString computed = editor.Editor->toPlainText();
        answers.give(TQuestionId::DiscardTable, TAnswer::Cancel);
        answers.give(TQuestionId::DiscardTable, TAnswer::Discard);
        User::click(editor.btnCancel);
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.Editor->toPlainText(), computed);
        User::click(editor.btnCancel);
        QVERIFY(!editor.isVisible());
        QCOMPARE(answers.texts(TQuestionId::DiscardTable).value(0),
                 QStringLiteral("Таблица, рассчитанная по размерам, не сохранена.\nЗакрыть редактор без сохранения?"));
        QCOMPARE(answers.ids().size(), 2);
        QCOMPARE(table.Volumes[1], 7001);
        QVERIFY(!table.Modified);
    }

    // A current table of zeros beside an empty computed one: the flat line at 0
    // lies inside the plot.
    void zeroTableInsideThePlot()
    {
        const QVector<std::optional<int32_t>> zeros(11, 0);
        TfmTankShape d(zeros, 100, 1);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        enter(d.eDiameter, QStringLiteral("0")); // nothing computed: only the zeros are drawn
        QVERIFY(d.Rows().isEmpty());
        QCOMPARE(Volumes(d.sCurrent), QVector<int32_t>(11, 0));
        const QValueAxis *volume = VolumeAxis(d.chCompare);
        QVERIFY(volume->min() < 0 && volume->max() > 0);
    }

    // The drawing of a horizontal tank numbers its ends, 1 at the left and 2 at
    // the right, as the slope's, the gauge's and the end heights' tool tips name
    // them; the whole outline and the gauge's line lie inside the drawing.
    void drawingNumbersTheEnds()
    {
        TfmTankShape d({}, 2500, 1);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (QWidget *box : {static_cast<QWidget *>(d.eSlope), static_cast<QWidget *>(d.eGauge)})
            QVERIFY2(box->toolTip().contains(QStringLiteral("второму концу (2 на эскизе)"))
                         || box->toolTip().contains(QStringLiteral("второй конец (2 на эскизе)")),
                     qPrintable(box->toolTip()));
        QVERIFY(!d.eSlope->toolTip().contains(QStringLiteral(" - ")));
        QVERIFY(d.eEnd1->toolTip().contains(QStringLiteral("первого конца (1 на эскизе)")));
        QVERIFY(d.eEnd2->toolTip().contains(QStringLiteral("второго конца (2 на эскизе)")));
        const QImage drawing = d.pbDrawing->grab().toImage();
        const QColor ink = d.pbDrawing->palette().color(QPalette::Text);
        // Ink left of the outline and right of it, at mid height: the numbers.
        const auto inkIn = [&](int x0, int x1, int y0, int y1) {
            int n = 0;
            for (int x = x0; x < x1; ++x)
                for (int y = y0; y < y1; ++y)
                    n += qGray(drawing.pixel(x, y)) < qGray(ink.rgb()) + 60 ? 1 : 0;
            return n;
        };
        const int mid = drawing.height() / 2 - 2; // the centre of the drawing area
        // The outline's ends at mid height: the first and last of its fill.
        int left = -1, right = -1;
        for (int x = 0; x < drawing.width(); ++x) {
            if (drawing.pixelColor(x, mid) == QColor(200, 220, 240)) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        QVERIFY(left > 0 && right > left);
        QVERIFY(inkIn(std::max(1, left - 16), left - 3, mid - 10, mid + 10) > 3);
        QVERIFY(inkIn(right + 3, std::min(drawing.width() - 1, right + 16), mid - 10, mid + 10) > 3);
        // Nothing drawn against the top edge: the gauge's line ends inside.
        QCOMPARE(inkIn(2, drawing.width() - 2, 1, 3), 0);
    }

    // A shape that cannot give a table says why and cannot be applied; the
    // engineer mends it.
    void wrongShapeIsRefused()
    {
        TfmTankShape d({}, 400, 1);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.btnApply->isEnabled());
        choose(d.cbKind, QStringLiteral("Вертикальный цилиндр"));
        QVERIFY(!d.cbEnds->isVisible());
        QVERIFY(d.eHeight->isVisible());
        enter(d.eDiameter, QStringLiteral("80"));
        // 80 mm across: 50 ml every 10 mm, no whole litre.
        QVERIFY2(d.lDifference->text().contains(QStringLiteral("единицу мельче")), qPrintable(d.lDifference->text()));
        QVERIFY(!d.btnApply->isEnabled());
        QVERIFY(d.Rows().isEmpty());
        QCOMPARE(VolumeAxis(d.chCompare)->titleText(), QStringLiteral("Объём, л"));
        QCOMPARE(LevelAxis(d.chCompare)->titleText(), QStringLiteral("Уровень, мм"));
        choose(d.cbUnit, QStringLiteral("миллилитры"));
        QCOMPARE(VolumeAxis(d.chCompare)->titleText(), QStringLiteral("Объём, мл"));
        QVERIFY(d.btnApply->isEnabled());
        QCOMPARE(d.Rows().size(), 41);
        QCOMPARE(d.Rows()[1], int32_t(std::round(3.14159265358979 * 40 * 40 * 10 / 1000)));
        QVERIFY(d.lDifference->text().contains(QStringLiteral("мм")));

        choose(d.cbKind, QStringLiteral("Горизонтальный цилиндр"));
        enter(d.eSlope, QStringLiteral("5"));
        enter(d.eGauge, QStringLiteral("9999"));
        QVERIFY2(d.lDifference->text().contains(QStringLiteral("цилиндрической части")),
                 qPrintable(d.lDifference->text()));
        QVERIFY(!d.btnApply->isEnabled());
    }

    // Every number the dialog shows is written the Russian way, a
    // non-breaking space before its unit: "29 383 л", "2 400,0 мм", "23,79 %".
    void numbersInRussian()
    {
        QVector<std::optional<int32_t>> current;
        for (int r = 0; r <= 300; ++r)
            current << int32_t(r * 100);
        TfmTankShape d(current, 3000, 2);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QString nb(QChar(0x00A0));
        QCOMPARE(d.eDiameter->text(), QStringLiteral("2") + nb + QStringLiteral("400,0") + nb + QStringLiteral("мм"));
        QCOMPARE(d.eSlope->text(), QStringLiteral("0,00") + nb + QStringLiteral("мм/м"));
        const QRegularExpression summary(QStringLiteral(
            "^Полный объём по размерам: \\d{1,3}(\\x{00A0}\\d{3})+\\x{00A0}л\\. Наибольшая разница с текущей "
            "таблицей: \\d+,\\d\\d\\x{00A0}% полного объёма \\(на уровне \\d{1,3}(\\x{00A0}\\d{3})?\\x{00A0}мм: "
            "[+-]\\d{1,3}(\\x{00A0}\\d{3})*\\x{00A0}л\\)\\.$"));
        QVERIFY2(summary.match(d.lDifference->text()).hasMatch(), qPrintable(d.lDifference->text()));
        // A refusal of the core's words too.
        enter(d.eGauge, QStringLiteral("9999"));
        const QString refusal = d.lDifference->text();
        QVERIFY2(refusal.contains(QStringLiteral("Датчик (9") + nb + QStringLiteral("999") + nb
                                  + QStringLiteral("мм от середины)")),
                 qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("не дальше 3") + nb + QStringLiteral("000") + nb + QStringLiteral("мм")),
                 qPrintable(refusal));
    }

    void largestDifference_data()
    {
        QTest::addColumn<QVector<std::optional<int32_t>>>("current");
        QTest::addColumn<QVector<int32_t>>("computed");
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("percent");
        using R = QVector<std::optional<int32_t>>;
        QTest::newRow("equal") << R{0, 10, 20} << QVector<int32_t>{0, 10, 20} << 0 << 0.0;
        // 25 against 20 at row 2: 5 of the largest computed volume, 40.
        QTest::newRow("one row") << R{0, 10, 25, 40} << QVector<int32_t>{0, 10, 20, 40} << 2 << 12.5;
        // Empty rows do not compare; rows beyond either table neither.
        QTest::newRow("empty rows") << R{std::nullopt, 30, std::nullopt} << QVector<int32_t>{0, 20} << 1 << 50.0;
        QTest::newRow("nothing to compare") << R{} << QVector<int32_t>{0, 20} << -1 << 0.0;
    }

    void largestDifference()
    {
        QFETCH(QVector<std::optional<int32_t>>, current);
        QFETCH(QVector<int32_t>, computed);
        QFETCH(int, row);
        QFETCH(double, percent);
        const auto d = TfmTankShape::LargestDifference(current, computed);
        QCOMPARE(d.Row, row);
        QCOMPARE(d.Percent, percent);
    }
};

QTEST_MAIN(TestCalibrationShape)
#include "tst_calibration_shape.moc"
