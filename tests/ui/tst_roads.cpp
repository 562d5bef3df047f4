// The window's roads end to end, driven as a user drives them: clicks on what
// the window shows, keys to the widget that has the focus, and the controller
// (tarn-emu, or the test on a pseudo-terminal) at the other end of the line.
#include "ConfigPages.h"
#include "Console.h"
#include "GridModels.h"
#include "FileHistory.h"
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "UfmTankCalibration.h"
#include "common/ModalCatcher.h"
#include "common/QuestionAnswers.h"
#include "common/PtyPair.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "terminal/Terminal.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QtEndian>

#include <memory>

namespace {

using User::focus;
using User::key;

// A dialog is ready for the user's keys once it is the active window and
// holds the focus.
bool ready(QWidget *dialog)
{
    return dialog->isActiveWindow() && focus() && dialog->isAncestorOf(focus());
}

} // namespace

class TstRoads : public QObject, TWindowOnEmulator {
    Q_OBJECT

    [[nodiscard]] bool startWithEmulator() { return start() && !emu->record().isEmpty(); }

    // A click on a node of the tree by its text: its page shows.
    void clickNode(const QString &text)
    {
        User::clickNode(w->tsConfig->tvConfig, text);
        QCOMPARE(w->tsConfig->lblConfigCaption->text(), text);
    }

    static quint8 byteAt(const QByteArray &file, int offset) { return quint8(file.at(offset)); }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
    }

    // What the controller sends shows in the console, as the user reads it
    // on the "Терминал" tab: code page 1251 text included.
    void bytesFromTheLineAppearInTheConsole()
    {
        PtyPair pty;
        QVERIFY(pty.ok());
        QVERIFY(openWindow(pty.slave()));
        clickTab(w->tsTerminal);
        QCOMPARE(w->pc->currentWidget(), w->tsTerminal);
        pty.write("controller 2.1\r\n\xC0\xC7\xD1 \xB9" "7 ready\r\n>");
        QTRY_VERIFY_WITH_TIMEOUT(w->Console->LogText().contains(QStringLiteral("АЗС №7 ready")), 5000);
        QVERIFY(w->Console->LogText().contains(QStringLiteral("controller 2.1")));
    }

    // A value typed on a page reaches the controller's "config" at its offset
    // with the next write: the printer's address (offset 743) and a tank's
    // gauge type picked from its list with the keyboard (tank 2: offset 288).
    void typedValuesReachTheirOffsets()
    {
        QVERIFY(startWithEmulator());
        clickTool(w->Actions->acIcRead);
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});

        clickNode(QStringLiteral("Принтер"));
        User::click(w->Pages->ePrinterAdr);
        QCOMPARE(focus(), w->Pages->ePrinterAdr);
        User::retype(QStringLiteral("77"));

        clickNode(QStringLiteral("Резервуары"));
        QTableView *grid = w->Pages->grTank;
        // Tank 2 holds PetroVend (4); the list is "-", "Start Italiano", "Гамма",
        // "Сенсор (SENS)", "Сенсор (Modbus)" (6), "PetroVend" (4), "Piusi OCIO" (7), ...
        User::clickCell(grid, 1, TTankModel::AdapterType);
        auto *combo = qobject_cast<QComboBox *>(focus());
        QVERIFY2(combo, focus() ? focus()->metaObject()->className() : "no focus");
        QCOMPARE(combo->currentText(), QStringLiteral("PetroVend"));
        key(Qt::Key_Down);
        QCOMPARE(combo->currentText(), QStringLiteral("Piusi OCIO"));
        // Away to another cell with the mouse: the pick stays.
        User::clickCell(grid, 2, TTankModel::HMin);
        QCOMPARE(grid->model()->index(1, TTankModel::AdapterType).data().toString(), QStringLiteral("Piusi OCIO"));

        const QByteArray before = emu->file(QStringLiteral("config"));
        writeThroughPreview();
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        const QByteArray after = emu->file(QStringLiteral("config"));
        QCOMPARE(byteAt(after, 743), quint8(77));
        QCOMPARE(byteAt(after, 270 + 16 + 2), quint8(7));
        // Nothing else changed.
        QByteArray expected = before;
        expected[743] = char(77);
        expected[270 + 16 + 2] = char(7);
        QCOMPARE(after, expected);
    }

    // A click on the "..." button of a tank's table cell opens the editor on
    // the controller's table; the volumes typed there reach "tanks.tbl" with
    // the next write.
    void tableButtonOpensTheEditorAndTheTableIsWritten()
    {
        QVERIFY(startWithEmulator());
        clickTool(w->Actions->acIcRead);
        clickNode(QStringLiteral("Резервуары"));

        int opened = 0;
        int rows = -1;
        ModalCatcher catcher([&](QWidget *dialog) {
            auto *editor = qobject_cast<TfmTankCalibration *>(dialog);
            if (!editor || !ready(editor) || opened++)
                return;
            rows = editor->RowCount;
            User::retype(QStringLiteral("11"));
            key(Qt::Key_Return);
            User::type(QStringLiteral("22"));
            key(Qt::Key_Return);
            User::type(QStringLiteral("33"));
            User::click(editor->btnOk);
        });
        clickTableButton(0);
        QTRY_COMPARE_WITH_TIMEOUT(opened, 1, 5000);
        QCOMPARE(rows, 3000 / 10 + 1); // tank 1's hmax is 3000
        QCOMPARE(emu->commands().mid(1), QList<QByteArray>{"rdfile tanks.tbl 0 1600"});

        const QByteArray before = emu->file(QStringLiteral("tanks.tbl"));
        writeThroughPreview();
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        const QByteArray after = emu->file(QStringLiteral("tanks.tbl"));
        QCOMPARE(after.left(12), QByteArray("\x0B\0\0\0\x16\0\0\0\x21\0\0\0", 12));
        // The rows left empty up to hmax are zero; the entries above it kept.
        QCOMPARE(after.mid(12, 4 * 301 - 12), QByteArray(4 * 301 - 12, '\0'));
        QCOMPARE(after.mid(4 * 301), before.mid(4 * 301));
    }

    // The save and open dialogs themselves: a typed name without extension
    // gets ".cfg", each dialog offers the file last chosen in it, and an
    // existing file is replaced without a question.
    void fileDialogs()
    {
        QVERIFY(startWithEmulator());
        clickTool(w->Actions->acIcRead);
        const QString dir = tmp.filePath(QStringLiteral("dialogs"));
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/station.cfg");
        // The first dialog opens in the folder the settings keep for .cfg
        // files: there the user types a bare name.
        FileHistory::RememberFolder(w->IniPath(), FileHistory::TKind::Config, dir + QStringLiteral("/earlier.cfg"));
        // Only the question given an answer below may be asked.
        TQuestionAnswers questions(w.get());

        // In the dialog, one step a tick as a user acts: select what the name
        // field holds and type over it (unless `typed` is empty), then Enter;
        // a completion list that opened is closed with Escape first.
        QStringList offered;
        auto answer = [&](const QString &typed) {
            auto begun = std::make_shared<bool>(false); // one dialog per catcher
            return [&, typed, begun](QWidget *dialog) {
                auto *fd = qobject_cast<QFileDialog *>(dialog);
                if (!fd) {
                    dialog->close(); // a message box: the test fails below on its text
                    return;
                }
                if (QApplication::activePopupWidget()) {
                    key(Qt::Key_Escape); // once the list holds the keyboard
                    return;
                }
                if (!ready(fd))
                    return;
                if (!*begun) {
                    *begun = true;
                    auto *name = qobject_cast<QLineEdit *>(focus());
                    if (!name) {
                        offered << QStringLiteral("focus on %1").arg(QLatin1String(focus()->metaObject()->className()));
                        fd->reject();
                        return;
                    }
                    offered << name->text();
                    if (!typed.isEmpty()) {
                        User::retype(typed);
                        return;
                    }
                }
                key(Qt::Key_Return);
            };
        };

        {
            ModalCatcher save(answer(QStringLiteral("station")));
            clickTool(w->Actions->acWriteToFile);
            QCOMPARE(save.texts, QStringList());
        }
        QVERIFY(QFile::exists(file));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/station")));
        QCOMPARE(w->Files->SaveDialogFile, file);

        // A changed station name, saved again through the dialog as it offers
        // itself: the same file, replaced without a question.
        clickNode(QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("АЗС 12"));
        {
            ModalCatcher again(answer(QString()));
            clickTool(w->Actions->acWriteToFile);
            QCOMPARE(again.texts, QStringList());
        }
        QCOMPARE(offered.size(), 2);
        QVERIFY2(offered[1] == QStringLiteral("station.cfg") || offered[1] == file, qPrintable(offered[1]));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("name=\"&#xC0;&#xC7;&#xD1; 12\""));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("station.cfg")});

        // Open: the name typed without extension opens station.cfg.
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("x"));
        {
            // Loading over an edit asks first: the user lets the edit go.
            questions.give(TQuestionId::UnsavedEdits, TAnswer::Discard);
            ModalCatcher open(answer(QStringLiteral("station")));
            clickTool(w->Actions->acLoadFromFile);
            QCOMPARE(open.texts, QStringList());
            QCOMPARE(questions.texts(TQuestionId::UnsavedEdits),
                     QStringList{QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены в "
                                                "файл.\nКонфигурация из файла заменит их.")});
        }
        QCOMPARE(w->Files->OpenDialogFile, file);
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("АЗС 12"));
        {
            ModalCatcher reopen(answer(QString()));
            clickTool(w->Actions->acLoadFromFile);
        }
        QCOMPARE(offered.size(), 4);
        QVERIFY2(offered[3] == QStringLiteral("station.cfg") || offered[3] == file, qPrintable(offered[3]));
        QCOMPARE(questions.asked.size(), 1);
    }
};

QTEST_MAIN(TstRoads)
#include "tst_roads.moc"
