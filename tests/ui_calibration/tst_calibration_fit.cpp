// The calibration editor's "Уточнить по заправкам…", used as an engineer
// uses it: "Рассчитать по размерам…", the tank's drawing typed there, then
// "Уточнить по заправкам…", the deliveries file typed, "Подобрать", the curves,
// residuals and parameters looked at, "Применить"; Ctrl+Z takes the fitted
// table back.
#include "UfmDeliveryFit.h"
#include "UfmTankCalibration.h"
#include "UfmTankShape.h"
#include "GutterEdit.h"
#include "common/ModalCatcher.h"
#include "common/SyntheticDeliveries.h"
#include "common/ToolRun.h"
#include "common/UserInput.h"

#include "config/DeliveryFit.h"
#include "config/TankShape.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives the real dialogs with simulated clicks and keys, and checks them against the fitting
// functions called directly on the same drawing and deliveries file. The editor opens the shape
// dialog, and that opens the delivery fit, each modal inside the click that raised it; a catcher's
// handler plays the user in both. What the handler sees is kept in locals and compared once the
// outermost click returns. One test follows a fit through to the applied text and its undo, the
// other the two refusals.
constexpr int HMax = 2300;

// The table the editor starts from is computed from the drawing without tilt, so it differs from
// what the fit should find. Rows stand 10 mm apart from level 0: HMax 2300 gives 231 of them, and
// entries above keep their defaults.
TTankTable MakeTable()
{
    TTankShape drawing = StandardFill().Tank;
    drawing.Slope = 0;
    const QVector<int32_t> rows = ShapeTable(drawing, HMax, TVolumeUnit::Litre).Rows;
    TTankTable t;
    t.Number = 2;
    t.Loaded = true;
    t.HMax = HMax;
    for (int j = 0; j < rows.size(); ++j)
        t.Volumes[j] = rows[j];
    return t;
}

// Picks an item with the keyboard. The arrows are counted from the current index, so at most one
// of the two loops runs; from 0 to 2 is two presses of Down. A failed check leaves this helper
// only, not the calling test.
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

// The wait for focus comes first because the typing names no widget: keys sent too early would
// land in another box.
void enter(QWidget *box, const QString &text)
{
    User::click(box);
    QTRY_COMPARE(User::focus(), box);
    User::retype(text);
}

// The cast drops fractions, which loses nothing as long as the series holds whole litres.
QVector<int32_t> Volumes(const QLineSeries *s)
{
    QVector<int32_t> v;
    for (const QPointF &p : s->points())
        v << int32_t(p.y());
    return v;
}

} // namespace

// Both tests share the temporary folder, so their files need different names.
class TestCalibrationFit : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void fitsAppliesAndUndoes()
    {
        TSyntheticFill fill = StandardFill();
        fill.WrongStep = 17;
        const QString file = tmp.filePath(QStringLiteral("fills.csv"));
        QVERIFY(writeFile(file, SyntheticDeliveries(fill)));
        TTankShape drawing = fill.Tank;
        drawing.Slope = 0;
        // The expected fit reads the file back instead of using the numbers in memory, so both
        // sides work from the same written digits.
        const TDeliveryFit expected = FitDeliveries(drawing, 0, ReadDeliveries(readFile(file)));
        const QVector<int32_t> fitted = ShapeTable(expected.Shape, HMax, TVolumeUnit::Litre, expected.Zero).Rows;

        TTankTable table = MakeTable();
        TfmTankCalibration editor(table);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QString before = editor.Editor->toPlainText();

        // The starting values are ones the later checks reject, so a dialog that never opened
        // can't pass.
        QString params;
        QVector<int32_t> curve;
        QVector<int32_t> current;
        int residuals = -1;
        QList<QPointF> outliers;
        bool applyBefore = true;
        bool shapeSeen = false;
        QString screenshot = qEnvironmentVariable("TARN_FIT_SCREENSHOT");
        // Runs once per modal window, and re-entrantly: the click on the shape dialog's fit button
        // returns only after the delivery dialog has been handled and closed.
        ModalCatcher catcher([&](QWidget *modal) {
            if (auto *s = qobject_cast<TfmTankShape *>(modal)) {
                shapeSeen = true;
                choose(s->cbEnds, QStringLiteral("Эллиптические"));
                enter(s->eLength, QStringLiteral("8000"));
                QVERIFY(s->btnFit->isEnabled());
                User::click(s->btnFit);
                return;
            }
            auto *d = qobject_cast<TfmDeliveryFit *>(modal);
            // An unexpected box is closed so that the test doesn't hang; the count of 2 below then
            // fails.
            if (!d) {
                modal->close();
                return;
            }
            applyBefore = d->btnApply->isEnabled();
            QVERIFY(d->chTilt->isChecked() && d->chZero->isChecked());
            QVERIFY(!d->chDiameter->isChecked() && !d->chLength->isChecked());
            // The drawing typed in the shape dialog is the start (digits grouped the Russian way).
            const QString start = d->lShape->text().remove(QChar(0x00A0)).remove(QChar(0x202F));
            QVERIFY2(start.contains(QStringLiteral("2400 × 8000мм, днища эллиптические, наклон 0,00мм/м")),
                     qPrintable(start));
            enter(d->eFile, file);
            User::click(d->btnFit);
            // Read straight after the click, without waiting, so the fit must be finished when the
            // click returns.
            params = d->lParams->text();
            curve = Volumes(d->sFitted);
            current = Volumes(d->sCurrent);
            residuals = int(d->sResiduals->points().size());
            outliers = d->sOutliers->points();
            if (!screenshot.isEmpty())
                d->grab().save(screenshot);
            QVERIFY(d->btnApply->isEnabled());
            User::click(d->btnApply);
        });
        User::click(editor.btnShape);
        QVERIFY(shapeSeen);
        QCOMPARE(catcher.count, 2);
        QVERIFY(!applyBefore);

        // The curves: the fitted table as the core makes it, beside the editor's.
        QCOMPARE(curve, fitted);
        QCOMPARE(current.size(), HMax / 10 + 1);
        QCOMPARE(current.first(), int32_t(table.Volumes[0]));
        // The residuals: 35 trusted, the wrong step apart at its level.
        QCOMPARE(residuals, 35);
        QCOMPARE(outliers.size(), 1);
        QCOMPARE(outliers[0].y(), expected.Residuals[17].Percent);
        // The parameters with their uncertainty, the Russian way.
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        for (const TFittedParam &p : expected.Params)
            QVERIFY2(params.contains(QStringLiteral("%1: <b>%2 ± %3</b>")
                                         .arg(FitParamTitle(p.Param), ru.toString(p.Value, 'f', 2),
                                              ru.toString(p.Sigma, 'f', 2))),
                     qPrintable(params));
        QVERIFY2(params.contains(QStringLiteral("Сомнительные заправки (строки файла): 19")), qPrintable(params));

        // Applied into the text as one edit.
        const QStringList lines = editor.Editor->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), fitted.size());
        for (int r = 0; r < lines.size(); ++r)
            QCOMPARE(lines[r], TfmTankCalibration::RowText(fitted[r]));
        // The click gives the text the focus, which Ctrl+Z needs. A single undo must restore
        // everything.
        User::click(editor.Editor->viewport());
        User::key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.Editor->toPlainText(), before);
    }

    // "Подобрать" without a file, and with a file that cannot be read: the
    // reason is shown and nothing can be applied.
    void saysWhyNothingIsFitted()
    {
        const QString bad = tmp.filePath(QStringLiteral("bad.csv"));
        QVERIFY(writeFile(bad, "до;после;объём\n100;350;1200\n350;200;900\n"));
        TTankTable table = MakeTable();
        TfmTankCalibration editor(table);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QString before = editor.Editor->toPlainText();
        QStringList texts;
        QList<bool> applicable;
        ModalCatcher catcher([&](QWidget *modal) {
            if (auto *s = qobject_cast<TfmTankShape *>(modal)) {
                User::click(s->btnFit);
                // Back from the deliveries without a table: the shape dialog stays.
                QVERIFY(s->isVisible());
                User::click(s->btnCancel);
                return;
            }
            auto *d = qobject_cast<TfmDeliveryFit *>(modal);
            if (!d) {
                modal->close();
                return;
            }
            // The first try comes before any path is typed, the second after; each adds one entry
            // to both lists.
            User::click(d->btnFit);
            texts << d->lParams->text();
            applicable << d->btnApply->isEnabled();
            enter(d->eFile, bad);
            User::click(d->btnFit);
            texts << d->lParams->text();
            applicable << d->btnApply->isEnabled();
            User::click(d->btnCancel);
        });
        User::click(editor.btnShape);
        // Checked before indexing, since a dialog that never opened would leave the list empty.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], QStringLiteral("Не выбран файл заправок"));
        QVERIFY2(texts[1].contains(QStringLiteral("bad.csv: Заправки не прочитаны<br>Строка 3: уровень после")),
                 qPrintable(texts[1]));
        QCOMPARE(applicable, (QList<bool>{false, false}));
        QCOMPARE(editor.Editor->toPlainText(), before);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_MAIN(TestCalibrationFit)
#include "tst_calibration_fit.moc"
