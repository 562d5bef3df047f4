// The calibration editor's import, export and curve, used as an engineer uses
// them: the tank grid's table button, the editor's buttons, the file dialog
// filled by typing; the imported table reaches tarn-emu with the next write.
#include "ConfigPages.h"
#include "GridModels.h"
#include "GutterEdit.h"
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "UfmTankCalibration.h"
#include "TankChart.h"
#include "common/EmuProcess.h"
#include "common/ModalCatcher.h"
#include "common/QuestionAnswers.h"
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
#include <QValueAxis>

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

void WriteText(const QString &fileName, const QByteArray &text)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The editor's "Импорт…" clicked and the file named in the file dialog;
// other boxes (errors) are closed with OK and their texts kept.
struct Import {
    Import(TfmTankCalibration &dialog, const QString &csv)
        : catcher([csv](QWidget *modal) {
              if (auto *files = qobject_cast<QFileDialog *>(modal))
                  FillFileDialog(files, csv);
              else if (auto *box = qobject_cast<QMessageBox *>(modal))
                  User::click(box->button(QMessageBox::Ok));
          })
    {
        User::click(dialog.btnImport);
    }
    ModalCatcher catcher;
};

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
    void importRefusesFallingLevelsFirst_data();
    void importRefusesFallingLevelsFirst();
    void importNamesWhatItLeftOut();
    void cancelAfterImportAsks_data();
    void cancelAfterImportAsks();
    void undoneImportClosesWithoutAsking();
    void windowAnswersTheEditorsQuestions();
    void titlesAndUnits();
    void zeroTableIsAFlatLineAtZero();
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
    QTRY_VERIFY(w.Link->Terminal->IsOpen());
    w.Actions->acIcRead->trigger();
    QTRY_COMPARE(w.Pages->dsTank->rowCount(), 16);

    const QString csv = tmp.filePath(QStringLiteral("strap.csv"));
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Уровень, мм;Объём, л\r\n0;0\r\n25;100\r\n60;240,5\r\n3000;12000,5\r\n");
    }

    // The tree to the tanks' page, then the table button of the first row.
    User::clickNode(w.tsConfig->tvConfig, QStringLiteral("Резервуары"));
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
    QVERIFY(w.Document->Tables[0].Modified);

    const QByteArray before = emu.file(QStringLiteral("tanks.tbl"));
    const qsizetype sent = emu.commands().size();
    {
        ModalCatcher preview([](QWidget *dialog) {
            if (auto *p = qobject_cast<TfmPreview *>(dialog))
                User::click(p->btnWrite);
        });
        w.Actions->acIcWrite->trigger();
    }
    QTRY_VERIFY(!w.Document->Tables[0].Modified);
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

// Levels that fall are refused as such, before any question about the top
// that the points do not reach.
void TestCalibrationIo::importRefusesFallingLevelsFirst_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("falling levels")
        << QByteArray("Уровень;Объём\n0;0\n30;10\n20;20\n") << "Строка 4: уровень 20 не больше уровня в строке 3 (30): уровни должны расти";
    QTest::newRow("falling volumes")
        << QByteArray("0;0\n10;10\n20;5\n") << "Строка 3: объём 5 не больше объёма в строке 2 (10): объёмы должны расти";
}

void TestCalibrationIo::importRefusesFallingLevelsFirst()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    const QString csv = tmp.filePath(QStringLiteral("falling.csv"));
    WriteText(csv, text);
    TTankTable table = MakeTable(100); // the points end far below 100 mm
    TfmTankCalibration dialog(table);
    TQuestionAnswers answers(&dialog); // no answer given: any question fails the test
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString before = dialog.Editor->toPlainText();
    Import import(dialog, csv);
    QCOMPARE(import.catcher.texts, QStringList{QDir::toNativeSeparators(csv) + QStringLiteral(": ") + error});
    QCOMPARE(answers.ids(), QList<TQuestionId>{});
    QCOMPARE(dialog.Editor->toPlainText(), before);
}

// Points below level 0 and above hmax: the table is made from the points
// between, and a notice names the lines left out.
void TestCalibrationIo::importNamesWhatItLeftOut()
{
    const QString csv = tmp.filePath(QStringLiteral("wide.csv"));
    WriteText(csv, "Уровень, мм;Объём, л\r\n-10;0\r\n10;100\r\n30;300\r\n40;400\r\n50;500\r\n");
    TTankTable table = MakeTable(30);
    TfmTankCalibration dialog(table);
    TQuestionAnswers answers(&dialog);
    answers.give(TQuestionId::TableImportNotice, TAnswer::Ok);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Import import(dialog, csv);
    QCOMPARE(import.catcher.texts, QStringList{}); // no error box
    QCOMPARE(answers.ids(), QList<TQuestionId>{TQuestionId::TableImportNotice});
    QCOMPARE(answers.asked[0].Text,
             QStringLiteral("Таблица импортирована из файла %1, но не все точки вошли в неё как есть:\n\n"
                            "Строка 2: точка на уровне -10 мм ниже нуля, а таблица начинается с уровня 0: проверьте, "
                            "от какого нуля отсчитаны уровни в файле\n\n"
                            "Строки 5–6: точки на уровнях от 40 до 50 мм выше верхней строки таблицы (30 мм при hmax "
                            "30) и в таблицу не вошли")
                 .arg(QDir::toNativeSeparators(csv)));
    QCOMPARE(MakeQuestion(TQuestionId::TableImportNotice, {}, nullptr).Buttons, QList<TAnswer>{TAnswer::Ok});
    // Level 0 from the segment -10..10: 50.
    QCOMPARE(dialog.Editor->toPlainText(), QStringLiteral("     50\n    100\n    200\n    300"));
    QCOMPARE(dialog.VolumeUnit(), QStringLiteral("л"));
}

void TestCalibrationIo::cancelAfterImportAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("discard");
    QTest::newRow("Отмена, back to the table") << "button" << false;
    QTest::newRow("Отмена, throw it away") << "button" << true;
    QTest::newRow("Escape, back to the table") << "escape" << false;
    QTest::newRow("Escape, throw it away") << "escape" << true;
    QTest::newRow("close box, throw it away") << "close" << true;
    QTest::newRow("close box, back to the table") << "close" << false;
}

// An imported table not saved yet is not thrown away unasked; "Отмена" in the
// question leaves the editor open with the imported rows.
void TestCalibrationIo::cancelAfterImportAsks()
{
    QFETCH(QString, how);
    QFETCH(bool, discard);
    const QString csv = tmp.filePath(QStringLiteral("strap.csv"));
    WriteText(csv, "0;0\n20;200\n");
    TTankTable table = MakeTable(20);
    const TTankTable before = table;
    TfmTankCalibration dialog(table);
    TQuestionAnswers answers(&dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    {
        Import import(dialog, csv);
    }
    QCOMPARE(dialog.Editor->toPlainText(), QStringLiteral("      0\n    100\n    200"));
    answers.give(TQuestionId::DiscardTable, discard ? TAnswer::Discard : TAnswer::Cancel);
    if (how == "button") {
        User::click(dialog.btnCancel);
    } else if (how == "escape") {
        User::click(dialog.Editor->viewport());
        User::key(Qt::Key_Escape);
    } else {
        dialog.close();
    }
    QCOMPARE(answers.texts(TQuestionId::DiscardTable),
             QStringList{QStringLiteral("Таблица, импортированная из файла %1, не сохранена.\nЗакрыть редактор без "
                                        "сохранения?")
                             .arg(QDir::toNativeSeparators(csv))});
    QCOMPARE(dialog.isVisible(), !discard);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(std::equal(std::begin(table.Volumes), std::end(table.Volumes), std::begin(before.Volumes)));
    if (discard)
        return;
    // Back in the editor, the imported rows are there to be saved.
    QCOMPARE(dialog.Editor->toPlainText(), QStringLiteral("      0\n    100\n    200"));
    User::click(dialog.btnOk);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(table.Volumes[1], 100);
    QCOMPARE(answers.ids().size(), 1);
}

// Ctrl+Z takes the import back; then nothing would be lost and nothing is asked.
void TestCalibrationIo::undoneImportClosesWithoutAsking()
{
    const QString csv = tmp.filePath(QStringLiteral("undo.csv"));
    WriteText(csv, "0;0\n20;200\n");
    TTankTable table = MakeTable(20);
    TfmTankCalibration dialog(table);
    TQuestionAnswers answers(&dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    const QString before = dialog.Editor->toPlainText();
    {
        Import import(dialog, csv);
    }
    User::click(dialog.Editor->viewport());
    User::key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(dialog.Editor->toPlainText(), before);
    User::click(dialog.btnCancel);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(answers.ids(), QList<TQuestionId>{});
}

// From the window: the editor asks its questions the window's way, so the
// window's answers reach them (the notice, then "Отмена" kept, then saved).
void TestCalibrationIo::windowAnswersTheEditorsQuestions()
{
    EmuProcess emu;
    QVERIFY(emu.start());
    const QString ini = tmp.filePath(QStringLiteral("q.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("ports/1"), emu.device());
    }
    TfmMain w(ini);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.Link->Terminal->IsOpen());
    w.Actions->acIcRead->trigger();
    QTRY_COMPARE(w.Pages->dsTank->rowCount(), 16);
    TQuestionAnswers answers(&w);
    answers.give(TQuestionId::TableImportNotice, TAnswer::Ok);
    answers.give(TQuestionId::DiscardTable, TAnswer::Cancel);

    // Tank 1 has hmax 3000; the points go on to 3500.
    const QString csv = tmp.filePath(QStringLiteral("beyond.csv"));
    WriteText(csv, "0;0\n3000;30000\n3500;35000\n");
    User::clickNode(w.tsConfig->tvConfig, QStringLiteral("Резервуары"));
    QTableView *grid = w.Pages->grTank;
    QTRY_VERIFY(grid->isVisible());
    grid->scrollTo(w.Pages->dsTank->index(0, TTankModel::Tbl));
    const QRect rect = grid->visualRect(w.Pages->dsTank->index(0, TTankModel::Tbl));
    int step = 0;
    ModalCatcher catcher([&](QWidget *modal) {
        auto *editor = qobject_cast<TfmTankCalibration *>(modal);
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            FillFileDialog(files, csv);
        } else if (editor && step == 0) {
            step = 1;
            QTimer::singleShot(0, editor, [editor] { User::click(editor->btnImport); });
        } else if (editor && step == 1) {
            step = 2;
            User::click(editor->btnCancel); // asked, and kept
            QVERIFY(editor->isVisible());
            User::click(editor->btnOk);
        }
    });
    User::click(grid->viewport(), QPoint(rect.right() - 4, rect.center().y()));
    QCOMPARE(step, 2);
    QCOMPARE(answers.ids(), (QList<TQuestionId>{TQuestionId::TableImportNotice, TQuestionId::DiscardTable}));
    QVERIFY(answers.asked[0].Text.contains(QStringLiteral("Строка 3: точка на уровне 3500 мм выше верхней строки "
                                                          "таблицы (3000 мм при hmax 3000) и в таблицу не вошла")));
    QVERIFY(w.Document->Tables[0].Modified);
    QCOMPARE(w.Document->Tables[0].Volumes[300], 30000);
}

// The columns and the axes carry their titles; the volume's unit comes from
// the imported file's header ("Объём, л"); a file without one leaves "Объём".
void TestCalibrationIo::titlesAndUnits()
{
    TTankTable table = MakeTable(20);
    TfmTankCalibration dialog(table);
    TQuestionAnswers answers(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto titles = [&] { return dialog.Editor->Titles(); };
    QCOMPARE(titles(), (QStringList{"Уровень, мм", "Объём"}));
    QCOMPARE(LevelAxis(dialog.chCurve)->titleText(), QStringLiteral("Уровень, мм"));
    QCOMPARE(VolumeAxis(dialog.chCurve)->titleText(), QStringLiteral("Объём"));
    // The header row lies above the margin and the text, as wide as both.
    QWidget *header = dialog.Editor->Header();
    QVERIFY(header->isVisible());
    QVERIFY(header->geometry().bottom() < dialog.Editor->viewport()->geometry().top());
    QVERIFY(header->geometry().bottom() < dialog.Editor->Gutter()->geometry().top());
    QCOMPARE(header->width(), dialog.Editor->contentsRect().width());
    QCOMPARE(header->accessibleName(), QStringLiteral("Уровень, мм; Объём"));
    // Each title whole in its column; the level's on one line (its section as wide as it needs).
    QVERIFY2(!dialog.Editor->ShownTitles().value(0).contains(u'\n'), qPrintable(dialog.Editor->ShownTitles().value(0)));
    const QFontMetrics fm = header->fontMetrics();
    const int columns[2] = {dialog.Editor->TitleWidth(0), dialog.Editor->TitleWidth(1)};
    QVERIFY(columns[0] >= dialog.Editor->GutterWidth());
    QCOMPARE(columns[0] + columns[1], header->width());
    const QStringList shown = dialog.Editor->ShownTitles();
    QCOMPARE(shown.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(QString(shown[i]).replace(u'\n', u' '), titles()[i]);
        for (const QString &line : shown[i].split(u'\n'))
            QVERIFY2(fm.horizontalAdvance(line) < columns[i], qPrintable(line));
    }
    if (shown[0].contains(u'\n'))
        QVERIFY(header->height() >= 2 * fm.height());

    const struct {
        QByteArray text;
        QString unit;
    } files[] = {{"Уровень, мм;Объём, дал\n0;0\n20;20\n", QStringLiteral("дал")},
                 {"level (mm)\tvolume (l)\n0\t0\n20\t40\n", QStringLiteral("l")},
                 {"0;0\n20;60\n", QString()}};
    for (const auto &file : files) {
        const QString csv = tmp.filePath(QStringLiteral("titled.csv"));
        WriteText(csv, file.text);
        Import import(dialog, csv);
        QCOMPARE(import.catcher.texts, QStringList{});
        const QString volume = file.unit.isEmpty() ? QStringLiteral("Объём") : QStringLiteral("Объём, ") + file.unit;
        QCOMPARE(dialog.VolumeUnit(), file.unit);
        QCOMPARE(titles(), (QStringList{"Уровень, мм", volume}));
        QCOMPARE(VolumeAxis(dialog.chCurve)->titleText(), volume);
        QCOMPARE(LevelAxis(dialog.chCurve)->titleText(), QStringLiteral("Уровень, мм"));
    }
}

// A table of zeros (a tank not calibrated yet) is one flat line at 0 across
// the plot, drawn inside it, not on its edge, and without a refused row.
void TestCalibrationIo::zeroTableIsAFlatLineAtZero()
{
    TTankTable table = MakeTable(40);
    for (int32_t &v : table.Volumes)
        v = 0;
    TfmTankCalibration dialog(table);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(Points(dialog.sCurve), (QList<QPointF>{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}));
    QVERIFY(Points(dialog.sCurveBad).isEmpty());
    QVERIFY(Points(dialog.sCurveBadLevel).isEmpty());
    const QValueAxis *volume = VolumeAxis(dialog.chCurve);
    QVERIFY(volume->min() < 0 && volume->max() > 0);
    QChart *chart = dialog.chCurve->chart();
    const QRectF plot = chart->plotArea();
    for (double level : {0.0, 20.0, 40.0}) {
        const QPointF at = chart->mapToPosition(QPointF(level, 0), dialog.sCurve);
        QVERIFY2(at.y() > plot.top() + plot.height() / 4 && at.y() < plot.bottom() - plot.height() / 4,
                 qPrintable(QStringLiteral("%1 in %2..%3").arg(at.y()).arg(plot.top()).arg(plot.bottom())));
    }

    // A real table after it: the axis takes its range again.
    SelectAllAndType(dialog.Editor, {"0", "10", "20", "30", "40"});
    QCOMPARE(volume->min(), 0.0);
    QVERIFY(volume->max() >= 40);
    QCOMPARE(volume->tickCount(), 5);
    // A zero typed into one row of a rising table is refused and marked, as before.
    SelectAllAndType(dialog.Editor, {"0", "10", "0", "30", "40"});
    QCOMPARE(Points(dialog.sCurveBad), (QList<QPointF>{{20, 0}}));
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
