// The calibration editor's import, export and curve, used as an engineer uses
// them: the tank grid's table button, the editor's buttons, the file dialog
// filled by typing; the imported table reaches tarn-emu with the next write.
#include "ConfigPages.h"
#include "GridModels.h"
#include "GutterEdit.h"
#include "UfmMain.h"
#include "UfmPreview.h"
#include "UfmTankCalibration.h"
#include "common/EmuProcess.h"
#include "common/ModalCatcher.h"
#include "common/UserInput.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QChartView>
#include <QFileDialog>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// Types a path into a file dialog's name box, as a user does, and presses Enter.
void FillFileDialog(QFileDialog *dialog, const QString &path)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    User::click(name);
    QTRY_COMPARE(User::focus(), static_cast<QWidget *>(name));
    User::retype(path);
    User::key(Qt::Key_Return);
}

QList<QPointF> Points(const QXYSeries *s)
{
    return s->points();
}

TTankTable MakeTable(int hmax)
{
    TTankTable t;
    t.Number = 2;
    t.Loaded = true;
    t.HMax = hmax;
    for (int j = 0; j < TTankTable::Entries; ++j)
        t.Volumes[j] = 7000 + j;
    return t;
}

void SelectAllAndType(QWidget *editor, const QStringList &lines)
{
    User::click(editor);
    User::key(Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            User::key(Qt::Key_Return);
        User::type(lines[i]);
    }
}

} // namespace

class TestCalibrationIo : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void importedTableReachesTheController();
    void importAsksBeforeExtending_data();
    void importAsksBeforeExtending();
    void importErrorChangesNothing();
    void exportWritesTheText();
    void exportRefusesABadRow();
    void curveFollowsTheText();
};

// Tank 1 of the emulator's station has hmax 3000: 301 rows. The CSV's points
// sit at uneven levels, with a decimal comma and a header, as a certificate has them.
void TestCalibrationIo::importedTableReachesTheController()
{
    EmuProcess emu;
    QVERIFY(emu.start());
    const QString ini = tmp.filePath(QStringLiteral("w.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("ports/1"), emu.device());
    }
    TfmMain w(ini);
    w.WriteOptions.BackupFolder = tmp.filePath(QStringLiteral("backups"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.Terminal->IsOpen());
    w.acIcRead->trigger();
    QTRY_COMPARE(w.Pages->dsTank->rowCount(), 16);

    const QString csv = tmp.filePath(QStringLiteral("strap.csv"));
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Уровень, мм;Объём, л\r\n0;0\r\n25;100\r\n60;240,5\r\n3000;12000,5\r\n");
    }

    // The tree to the tanks' page, then the table button of the first row.
    User::clickNode(w.tvConfig, QStringLiteral("Резервуары"));
    QTableView *grid = w.Pages->grTank;
    QTRY_VERIFY(grid->isVisible());
    grid->scrollTo(w.Pages->dsTank->index(0, TTankModel::Tbl));
    const QRect rect = grid->visualRect(w.Pages->dsTank->index(0, TTankModel::Tbl));

    int step = 0;
    QString textAfterImport;
    ModalCatcher catcher([&](QWidget *modal) {
        auto *editor = qobject_cast<TfmTankCalibration *>(modal);
        auto *files = qobject_cast<QFileDialog *>(modal);
        if (editor && step == 0) {
            step = 1;
            QTimer::singleShot(0, editor, [editor] { User::click(editor->btnImport); });
        } else if (files && step == 1) {
            step = 2;
            QCOMPARE(files->nameFilters().value(0), QStringLiteral("Таблицы (*.csv *.txt)"));
            FillFileDialog(files, csv);
        } else if (editor && step == 2) {
            step = 3;
            textAfterImport = editor->Editor->toPlainText();
            User::click(editor->btnOk);
        }
    });
    User::click(grid->viewport(), QPoint(rect.right() - 4, rect.center().y()));
    QCOMPARE(step, 3);
    QCOMPARE(catcher.texts, QStringList{}); // no message box on the way

    // Worked by hand: 10: 40; 20: 80; 30: 100 + 140.5 * 5/35 = 120.07; 60: 240.5
    // rounds to 241; 70: 240.5 + 11760 * 10/2940 = 280.5 rounds to 281; 3000: 12000.5 to 12001.
    const QStringList lines = textAfterImport.split(u'\n');
    QCOMPARE(lines.size(), 301);
    QCOMPARE(lines.mid(0, 8), (QStringList{"      0", "     40", "     80", "    120", "    160", "    200",
                                           "    241", "    281"}));
    QCOMPARE(lines.last(), QStringLiteral("  12001"));
    QVERIFY(w.TankTables[0].Modified);

    const QByteArray before = emu.file(QStringLiteral("tanks.tbl"));
    const qsizetype sent = emu.commands().size();
    {
        ModalCatcher preview([](QWidget *dialog) {
            if (auto *p = qobject_cast<TfmPreview *>(dialog))
                User::click(p->btnWrite);
        });
        w.acIcWrite->trigger();
    }
    QTRY_VERIFY(!w.TankTables[0].Modified);
    QVERIFY(emu.commands().size() > sent);
    const QByteArray after = emu.file(QStringLiteral("tanks.tbl"));
    QCOMPARE(after.size(), before.size());
    // Little-endian, byte by byte through at(): GCC's bounds check
    // (-Warray-bounds) cannot tell a raw pointer into the array from one into
    // an empty array's byte.
    const auto entry = [&](int j) {
        quint32 v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | quint8(after.at(4 * j + k));
        return int32_t(v);
    };
    QCOMPARE(entry(0), 0);
    QCOMPARE(entry(3), 120);
    QCOMPARE(entry(6), 241);
    QCOMPARE(entry(7), 281);
    QCOMPARE(entry(300), 12001);
    for (int j = 1; j <= 300; ++j)
        QVERIFY(entry(j) > entry(j - 1));
    QCOMPARE(after.mid(4 * 301, 1600 - 4 * 301), before.mid(4 * 301, 1600 - 4 * 301)); // rows above hmax kept
    QCOMPARE(after.mid(1600), before.mid(1600)); // the other tanks untouched
}

void TestCalibrationIo::importAsksBeforeExtending_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("extend") << true;
    QTest::newRow("do not extend") << false;
}

// Points up to 20 mm for a 40 mm table: the editor asks; yes extends the
// last segment, no reports the gap and leaves the text as it was.
void TestCalibrationIo::importAsksBeforeExtending()
{
    QFETCH(bool, yes);
    const QString csv = tmp.filePath(QStringLiteral("short.txt"));
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0\t10\n20\t30\n");
    }
    TTankTable table = MakeTable(40);
    TfmTankCalibration dialog(table);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString before = dialog.Editor->toPlainText();
    QStringList questions;
    ModalCatcher catcher([&](QWidget *modal) {
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            FillFileDialog(files, csv);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box->icon() == QMessageBox::Question) {
                questions << box->text();
                User::click(box->button(yes ? QMessageBox::Yes : QMessageBox::No));
            } else {
                User::click(box->button(QMessageBox::Ok));
            }
        }
    });
    User::click(dialog.btnImport);
    QCOMPARE(questions, QStringList{QStringLiteral("Точки в файле кончаются ниже уровня 40 мм, до которого идёт "
                                                   "таблица (hmax 40).\nПродлить последний отрезок до 40 мм?")});
    if (yes) {
        QCOMPARE(dialog.Editor->toPlainText(), QStringLiteral("     10\n     20\n     30\n     40\n     50"));
        QCOMPARE(catcher.texts.size(), 1);
    } else {
        QCOMPARE(dialog.Editor->toPlainText(), before);
        QCOMPARE(catcher.texts.size(), 2);
        QCOMPARE(catcher.texts[1], QDir::toNativeSeparators(csv)
                                       + QStringLiteral(": Строка 2: точки кончаются на уровне 20 мм, а таблица "
                                                        "резервуара идёт до 40 мм (hmax 40): добавьте точки или "
                                                        "продлите последний отрезок"));
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(table.Volumes[1], 7001); // nothing stored before "Сохранить"
}

void TestCalibrationIo::importErrorChangesNothing()
{
    const QString csv = tmp.filePath(QStringLiteral("bad.csv"));
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("level;volume\n0;0\n10;20\n20;15\n");
    }
    TTankTable table = MakeTable(20);
    TfmTankCalibration dialog(table);
    dialog.show();
    const QString before = dialog.Editor->toPlainText();
    ModalCatcher catcher([&](QWidget *modal) {
        if (auto *files = qobject_cast<QFileDialog *>(modal))
            FillFileDialog(files, csv);
        else if (auto *box = qobject_cast<QMessageBox *>(modal))
            User::click(box->button(QMessageBox::Ok));
    });
    User::click(dialog.btnImport);
    QCOMPARE(catcher.texts, QStringList{QDir::toNativeSeparators(csv)
                                        + QStringLiteral(": Строка 4: объём 15 не больше объёма в строке 3 (20): "
                                                         "объёмы должны расти")});
    QCOMPARE(catcher.icons, QList<QMessageBox::Icon>{QMessageBox::Critical});
    QCOMPARE(dialog.Editor->toPlainText(), before);
}

void TestCalibrationIo::exportWritesTheText()
{
    TTankTable table = MakeTable(25);
    TfmTankCalibration dialog(table);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    SelectAllAndType(dialog.Editor, {"5", "", "1 234"});
    const QString out = tmp.filePath(QStringLiteral("exported")); // the dialog adds ".csv"
    QFile::remove(out + QStringLiteral(".csv"));
    ModalCatcher catcher([&](QWidget *modal) {
        if (auto *files = qobject_cast<QFileDialog *>(modal))
            FillFileDialog(files, out);
    });
    User::click(dialog.btnExport);
    QFile f(out + QStringLiteral(".csv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The rows as "Сохранить" reads them: an empty row is 0.
    QCOMPARE(f.readAll(), QByteArray("level;volume\r\n0;5\r\n10;0\r\n20;1234\r\n"));
    QCOMPARE(table.Volumes[0], 7000); // export stores nothing
    QVERIFY(dialog.isVisible());
}

void TestCalibrationIo::exportRefusesABadRow()
{
    TTankTable table = MakeTable(20);
    TfmTankCalibration dialog(table);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    SelectAllAndType(dialog.Editor, {"100", "", "50"});
    int fileDialogs = 0;
    ModalCatcher catcher([&](QWidget *modal) {
        if (qobject_cast<QFileDialog *>(modal))
            ++fileDialogs, modal->close();
        else if (auto *box = qobject_cast<QMessageBox *>(modal))
            User::click(box->button(QMessageBox::Ok));
    });
    User::click(dialog.btnExport);
    QCOMPARE(catcher.texts, QStringList{QStringLiteral("#20: Значение должно быть больше предыдущего")});
    QCOMPARE(fileDialogs, 0);
    QCOMPARE(dialog.Editor->ErrorLine(), 2);
}

// The curve holds a point per row with a value; the row the validation
// refuses is marked at its level, and the mark goes when the row is mended.
void TestCalibrationIo::curveFollowsTheText()
{
    TTankTable table = MakeTable(30);
    TfmTankCalibration dialog(table);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.chCurve->isVisible());
    QVERIFY(dialog.chCurve->geometry().left() >= dialog.Editor->geometry().right());
    QCOMPARE(Points(dialog.sCurve),
             (QList<QPointF>{{0, 7000}, {10, 7001}, {20, 7002}, {30, 7003}}));
    QVERIFY(Points(dialog.sCurveBad).isEmpty());

    SelectAllAndType(dialog.Editor, {"10", "", "30", "25"});
    QCOMPARE(Points(dialog.sCurve), (QList<QPointF>{{0, 10}, {20, 30}}));
    QCOMPARE(Points(dialog.sCurveBad), (QList<QPointF>{{30, 25}}));

    // The rows below a refused one stay on the curve.
    SelectAllAndType(dialog.Editor, {"10", "5", "30", "40"});
    QCOMPARE(Points(dialog.sCurve), (QList<QPointF>{{0, 10}, {20, 30}, {30, 40}}));
    QCOMPARE(Points(dialog.sCurveBad), (QList<QPointF>{{10, 5}}));

    SelectAllAndType(dialog.Editor, {"10", "", "30", "25"});
    QCOMPARE(Points(dialog.sCurveBad), (QList<QPointF>{{30, 25}}));
    QCOMPARE(Points(dialog.sCurveBadLevel).size(), 2);
    QCOMPARE(Points(dialog.sCurveBadLevel)[0].x(), 30.0);
    QCOMPARE(Points(dialog.sCurveBadLevel)[1].x(), 30.0);

    User::key(Qt::Key_Backspace);
    User::key(Qt::Key_Backspace);
    User::type("abc");
    QVERIFY(Points(dialog.sCurveBad).isEmpty()); // no value to put a point at
    QCOMPARE(Points(dialog.sCurveBadLevel).size(), 2);

    User::key(Qt::Key_Backspace);
    User::key(Qt::Key_Backspace);
    User::key(Qt::Key_Backspace);
    User::type("45");
    QCOMPARE(Points(dialog.sCurve), (QList<QPointF>{{0, 10}, {20, 30}, {30, 45}}));
    QVERIFY(Points(dialog.sCurveBad).isEmpty());
    QVERIFY(Points(dialog.sCurveBadLevel).isEmpty());
}

QTEST_MAIN(TestCalibrationIo)
#include "tst_calibration_io.moc"
