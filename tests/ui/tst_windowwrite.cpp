// Writing to a live controller from the window, as a user does it: the
// preview of what changes, the verified write, the comparison, and edits
// never lost without a question. Runs the real window against tarn-emu;
// clicks tool buttons, tree nodes, cells and buttons, and types into whatever
// has the focus.
#include "ConfigPages.h"
#include "GridModels.h"
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "UfmTankCalibration.h"
#include "GutterEdit.h"
#include "common/LinkSetup.h"
#include "common/ModalCatcher.h"
#include "common/QuestionAnswers.h"
#include "common/ToolRun.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "config/CfgFile.h"
#include "config/TerminalConfig.h"
#include "terminal/ConfigFile.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalCommand.h"
#include "UfmConn.h"

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

using namespace std::chrono_literals;

namespace {

// Answers the unsaved-edits question with the button of the given name; any
// other modal widget is closed.
std::function<void(QWidget *)> answer(const QString &button)
{
    return [button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->objectName() == QLatin1String("UnsavedEditsBox")) {
            auto *b = box->findChild<QPushButton *>(button);
            QVERIFY2(b, qPrintable(button));
            User::click(b);
        } else {
            w->close();
        }
    };
}

// What a preview or comparison showed.
struct TShown {
    QString title, summary, backup;
    bool canWrite = false;
    QList<QStringList> lines; // page, row, field, old, new
    QStringList oldNew;       // the value columns' titles
    int warnings = -1;
};

TShown read(TfmPreview *dialog)
{
    TShown shown;
    shown.title = dialog->windowTitle();
    shown.summary = dialog->lblSummary->text();
    shown.backup = dialog->lblBackup->isVisible() ? dialog->lblBackup->text() : QString();
    shown.canWrite = dialog->btnWrite && dialog->btnWrite->isVisible();
    for (int i = 0; i < dialog->lvDifferences->topLevelItemCount(); ++i) {
        QStringList line;
        for (int c = 0; c < 5; ++c)
            line << dialog->lvDifferences->topLevelItem(i)->text(c);
        shown.lines << line;
    }
    shown.oldNew << dialog->lvDifferences->headerItem()->text(3) << dialog->lvDifferences->headerItem()->text(4);
    shown.warnings = dialog->lvWarnings->isVisible() ? dialog->lvWarnings->topLevelItemCount() : 0;
    return shown;
}

// Reads the preview or comparison into shown, then clicks the named button.
std::function<void(QWidget *)> look(TShown &shown, const QString &button)
{
    return [&shown, button](QWidget *w) {
        auto *dialog = qobject_cast<TfmPreview *>(w);
        if (!dialog) {
            w->close();
            return;
        }
        shown = read(dialog);
        User::click(dialog->findChild<QPushButton *>(button));
    };
}

// The title over pages read from or written to the controller on COM1, with
// the station and the time: "Контроллер COM1: АЗС 7, считано 18.12.2026 01:45".
bool controllerTitle(const QString &title, const QString &done)
{
    static const QRegularExpression form(QStringLiteral(
        "^Контроллер COM1: .+, (считано|записано) \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\\[\\*\\] - tarn-conf v" TARN_VERSION "$"));
    const QRegularExpressionMatch match = form.match(title);
    return match.hasMatch() && match.captured(1) == done;
}

} // namespace

class TstWindowWrite : public QObject, TWindowOnEmulator {
    Q_OBJECT

    // A click on "Сравнить", then on the item of its drop-down menu.
    void chooseCompare(QAction *item)
    {
        QTimer menuWatch;
        menuWatch.setInterval(10);
        connect(&menuWatch, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            menuWatch.stop();
            User::click(menu, menu->actionGeometry(item).center());
        });
        menuWatch.start();
        clickTool(w->Actions->acCompare);
        QTRY_VERIFY(!menuWatch.isActive());
        backToTheWindow();
    }
    // As the window manager does when a dialog closes: the main window is active again.
    void backToTheWindow()
    {
        QApplication::setActiveWindow(w.get());
        QTRY_VERIFY(w->isActiveWindow());
    }
    void openPage(const QString &node)
    {
        User::clickNode(w->tsConfig->tvConfig, node);
        QCOMPARE(w->tsConfig->lblConfigCaption->text(), node);
    }
    void clickInto(QWidget *control)
    {
        User::click(control);
        QTRY_VERIFY(User::focus() == control);
    }
    void editStationName(const QString &name)
    {
        openPage(QStringLiteral("Регистрационная информация"));
        clickInto(w->Pages->eAzsInfoAzs);
        User::retype(name);
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), name);
    }
    QList<QByteArray> commandsAfterRead() const { return emu->commands().mid(1); }

    static TTerminalConfig loadCfg(const QString &file)
    {
        TTerminalConfig config = EmptyConfig();
        TTankTables tables{};
        LoadFromFile(file, config, tables, QString());
        return config;
    }
    static QString stationName(const TTerminalConfig &config) { return FieldToStr(config.azsinfo.name, 19); }
    // What the user sees in a cell: its editor's text while one is open.
    static QString cellText(QTableView *grid, int row, int column)
    {
        const QModelIndex index = grid->model()->index(row, column);
        if (auto *edit = qobject_cast<QLineEdit *>(grid->indexWidget(index)))
            return edit->text();
        return index.data().toString();
    }

    // Loads through the load button a .cfg that carries only tank 1 (in use,
    // hmax 2000); returns its name.
    QString loadTankFile()
    {
        const QString file = tmp.filePath(QStringLiteral("tank.cfg"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<configure>\r\n<tanks>\r\n"
                "<item index=\"0\" active=\"1\" fuel_idx=\"0\" hmin=\"0\" hmax=\"2000\"/>\r\n"
                "</tanks>\r\n</configure>\r\n");
        f.close();
        w->Files->ChooseFile = [file](bool) { return file; };
        clickTool(w->Actions->acLoadFromFile);
        return file;
    }

    // "Записать в контроллер", "Записать" in the preview; the texts of the
    // message boxes on the way, each closed.
    QStringList writeCollectingBoxes()
    {
        QStringList boxes;
        ModalCatcher catcher([&](QWidget *dialog) {
            if (auto *preview = qobject_cast<TfmPreview *>(dialog)) {
                User::click(preview->btnWrite);
            } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                boxes << box->text();
                box->close();
            }
        });
        clickTool(w->Actions->acIcWrite);
        return boxes;
    }

    // The same controller answers again on the line, holding what the first held.
    void sameControllerAgain()
    {
        auto next = std::make_unique<EmuProcess>();
        next->writeFile(QStringLiteral("config"), emu->file(QStringLiteral("config")));
        next->writeFile(QStringLiteral("tanks.tbl"), emu->file(QStringLiteral("tanks.tbl")));
        QVERIFY(next->start());
        QVERIFY(linkLine(*next));
        emu = std::move(next);
    }

public:
    TstWindowWrite() { commandTimeout = 5000ms; }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
        commandTimeout = 5000ms;
        reconnectInterval.reset();
    }

    // --- the preview and the verified write ---------------------------------

    void previewListsTheChangeAndCancelSendsNothing()
    {
        QVERIFY(start());
        readFromController();
        const QByteArray before = emu->file(QStringLiteral("config"));
        editStationName(QStringLiteral("АЗС 8"));
        TShown shown;
        {
            ModalCatcher preview(look(shown, QStringLiteral("btnCancel")));
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        QCOMPARE(shown.title, QStringLiteral("Запись в контроллер"));
        QCOMPARE(shown.summary, QStringLiteral("В контроллер будут записаны изменения (1):"));
        QCOMPARE(shown.lines, (QList<QStringList>{{QStringLiteral("Регистрационная информация"), QString(),
                                                    QStringLiteral("АЗС"), QStringLiteral("АЗС №7"),
                                                    QStringLiteral("АЗС 8")}}));
        QCOMPARE(shown.oldNew, (QStringList{QStringLiteral("В контроллере"), QStringLiteral("Станет")}));
        QVERIFY2(shown.backup.contains(backups() + QLatin1Char('/')), qPrintable(shown.backup));
        QVERIFY(shown.canWrite);
        // Nothing sent after the read (what the controller holds was known), no backup made.
        QCOMPARE(commandsAfterRead(), QList<QByteArray>());
        QCOMPARE(emu->file(QStringLiteral("config")), before);
        QVERIFY(!QDir(backups()).exists() || QDir(backups()).isEmpty());
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        QVERIFY(w->Status->ResultText().isEmpty());
    }

    void writeSendsTheChangedPieceThenVerifies()
    {
        QVERIFY(start());
        readFromController();
        editStationName(QStringLiteral("АЗС 8"));
        TShown shown;
        {
            ModalCatcher preview(look(shown, QStringLiteral("btnWrite")));
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        // The station name lies in bytes 40 to 59: one 32-byte piece at 32, "reload", the read-back.
        const auto sent = commandsAfterRead();
        QCOMPARE(sent.size(), 3);
        QVERIFY2(sent[0].startsWith("wrfile config 32 "), sent[0].constData());
        QCOMPARE(sent.mid(1), (QList<QByteArray>{"reload", "rdfile config 0 0"}));
        QCOMPARE(emu->file(QStringLiteral("config")).mid(40, 6), QByteArray("\x05\xC0\xC7\xD1 8", 6));
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        QVERIFY(!w->tsConfig->HasUnsavedEdits());
        QVERIFY2(controllerTitle(w->windowTitle(), QStringLiteral("записано")), qPrintable(w->windowTitle()));
        // The backup named in the preview holds what the controller held.
        const QStringList files = QDir(backups()).entryList({QStringLiteral("*.cfg")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString backup = QDir(backups()).filePath(files.first());
        QVERIFY2(shown.backup.endsWith(backup), qPrintable(shown.backup + " / " + backup));
        QCOMPARE(stationName(loadCfg(backup)), QStringLiteral("АЗС №7"));
    }

    void writeWithoutAReadReadsFirstAndShowsIt()
    {
        // The read's answer waits at the gate until the user has seen it under way.
        QVERIFY(start({QStringLiteral("--gate"), QStringLiteral("rdfile config ")}));
        // A file loaded: this session has not read the controller.
        const QString file = loadTankFile();
        QVERIFY(!file.isEmpty());
        QStringList progress;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            if (!w->Status->ProgressText().isEmpty() && !progress.contains(w->Status->ProgressText()))
                progress << w->Status->ProgressText();
        });
        probe.start(5);
        emu->whenGateHolds([&](const QByteArray &) {
            QTRY_VERIFY(!progress.isEmpty());
            QVERIFY(emu->releaseGate());
        });
        TShown shown;
        {
            ModalCatcher preview(look(shown, QStringLiteral("btnCancel")));
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        probe.stop();
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});
        QCOMPARE(progress, QStringList{QStringLiteral("Чтение конфигурации…")});
        QVERIFY(shown.canWrite);
        QVERIFY(shown.lines.contains(QStringList{QStringLiteral("Резервуары"), QStringLiteral("1"),
                                                 QStringLiteral("Hmax"), QStringLiteral("3000 мм"),
                                                 QStringLiteral("2000 мм")}));
    }

    void storedWronglyOnceIsRewrittenWholeTwiceIsAnError_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("written");
        QTest::newRow("once: the whole file again, verified")
            << QStringList{QStringLiteral("--corrupt-wrfile"), QStringLiteral("1")} << true;
        QTest::newRow("twice: the error names the field")
            << QStringList{QStringLiteral("--corrupt-wrfile"), QStringLiteral("1"), QStringLiteral("--corrupt-wrfile"),
                           QStringLiteral("2")}
            << false;
    }
    void storedWronglyOnceIsRewrittenWholeTwiceIsAnError()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, written);
        QVERIFY(start(faults));
        readFromController();
        editStationName(QStringLiteral("АЗС 8"));
        const QStringList boxes = writeCollectingBoxes();
        const auto sent = emu->commands();
        const auto wrfiles = std::count_if(sent.begin(), sent.end(),
                                           [](const QByteArray &c) { return c.startsWith("wrfile config "); });
        QCOMPARE(wrfiles, 1 + 29); // the piece, then the whole image
        if (written) {
            QCOMPARE(boxes, QStringList());
            QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
            QVERIFY(!w->tsConfig->HasUnsavedEdits());
        } else {
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes[0].startsWith(QStringLiteral("Контроллер хранит не то, что записано")), qPrintable(boxes[0]));
            // The first byte of the image, inverted: the organization's length.
            QVERIFY2(boxes[0].contains(QStringLiteral("Регистрационная информация, Организация")), qPrintable(boxes[0]));
            QVERIFY(w->Status->ResultText().isEmpty());
            QVERIFY(w->tsConfig->HasUnsavedEdits());
        }
    }

    void doubleClickOnADifferenceGoesToTheCell()
    {
        QVERIFY(start());
        readFromController();
        openPage(QStringLiteral("Виды топлива"));
        User::clickCell(w->Pages->grFuel, 2, TFuelModel::Code);
        User::retype(QStringLiteral("778"));
        openPage(QStringLiteral("Регистрационная информация"));
        ModalCatcher preview([](QWidget *dialog) {
            auto *p = qobject_cast<TfmPreview *>(dialog);
            QVERIFY(p);
            QTreeWidget *list = p->lvDifferences;
            QCOMPARE(list->topLevelItemCount(), 1);
            const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
            User::click(list->viewport(), at);
            User::doubleClick(list->viewport(), at);
        });
        clickTool(w->Actions->acIcWrite);
        QCOMPARE(preview.count, 1);
        QCOMPARE(commandsAfterRead(), QList<QByteArray>()); // not written
        QCOMPARE(w->tsConfig->lblConfigCaption->text(), QStringLiteral("Виды топлива"));
        QCOMPARE(w->Pages->grFuel->currentIndex(), w->Pages->dsFuel->index(2, TFuelModel::Code));
    }

    void previewShowsTheCheckFindingsAboveTheDifferences()
    {
        QVERIFY(start());
        readFromController();
        // Tank 2 out of use while dispenser 1's second nozzle draws from it.
        openPage(QStringLiteral("Резервуары"));
        const QRect cell = w->Pages->grTank->visualRect(w->Pages->dsTank->index(1, TTankModel::Active));
        User::click(w->Pages->grTank->viewport(), cell.center());
        if (w->Pages->dsTank->intAt(1, TTankModel::Active) != 0)
            User::key(Qt::Key_Space);
        QCOMPARE(w->Pages->dsTank->intAt(1, TTankModel::Active), 0);
        TShown shown;
        ModalCatcher preview(look(shown, QStringLiteral("btnCancel")));
        clickTool(w->Actions->acIcWrite);
        QVERIFY2(shown.warnings > 0, qPrintable(shown.summary));
        QVERIFY(shown.canWrite);
        QCOMPARE(shown.lines.size(), 1);
    }

    // A file that leaves out sections a write would clear (only <azsinfo>:
    // the station emptied) is warned of in the preview, above the
    // differences, before "Записать"; once the pages come from the
    // controller the warning is gone.
    void previewWarnsOfAFileWithoutSections()
    {
        QVERIFY(start());
        const QString file = tmp.filePath(QStringLiteral("only.cfg"));
        QVERIFY(writeFile(file, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<configure>\r\n"
                                "<azsinfo organization=\"O\" name=\"N\" address=\"A\"/>\r\n</configure>\r\n"));
        w->Files->ChooseFile = [file](bool) { return file; };
        clickTool(w->Actions->acLoadFromFile);
        const QString said = QStringLiteral("В файле нет разделов fuels, tanks, pumps, modem, www, host, users: "
                                            "записанная в контроллер, такая конфигурация заменит их данные значениями "
                                            "по умолчанию (Виды топлива, Резервуары, ТРК, Модем, WWW, Хост, "
                                            "Пользователи)");
        const auto warningsShown = [&] {
            QStringList texts;
            ModalCatcher preview([&](QWidget *dialog) {
                auto *p = qobject_cast<TfmPreview *>(dialog);
                if (!p) {
                    dialog->close();
                    return;
                }
                for (int i = 0; p->lvWarnings->isVisible() && i < p->lvWarnings->topLevelItemCount(); ++i)
                    texts << p->lvWarnings->topLevelItem(i)->text(1);
                User::click(p->btnCancel);
            });
            clickTool(w->Actions->acIcWrite);
            return texts;
        };
        const QStringList first = warningsShown();
        QVERIFY2(!first.isEmpty() && first.first() == said, qPrintable(first.join('\n')));
        QVERIFY(!emu->commands().join(' ').contains("wrfile"));

        readFromController();
        QVERIFY(!warningsShown().contains(said));
    }

    // --- the comparison -----------------------------------------------------

    void compareWithAFileAndWithTheController()
    {
        QVERIFY(start());
        readFromController();
        const QString file = tmp.filePath(QStringLiteral("kept.cfg"));
        w->Files->ChooseFile = [&](bool) { return file; };
        clickTool(w->Actions->acWriteToFile);
        const qsizetype sentBefore = emu->commands().size();

        TShown same;
        {
            ModalCatcher dialog(look(same, QStringLiteral("btnCancel")));
            chooseCompare(w->Actions->acCompareWithFile);
            QCOMPARE(dialog.count, 1);
        }
        QCOMPARE(same.summary, QStringLiteral("Различий нет: конфигурация на страницах совпадает с файлом «kept.cfg»."));
        QVERIFY(same.lines.isEmpty());

        openPage(QStringLiteral("Виды топлива"));
        User::clickCell(w->Pages->grFuel, 0, TFuelModel::Name);
        User::retype(QStringLiteral("А-80"));
        TShown withFile;
        {
            ModalCatcher dialog(look(withFile, QStringLiteral("btnCancel")));
            chooseCompare(w->Actions->acCompareWithFile);
            QCOMPARE(dialog.count, 1);
        }
        QCOMPARE(withFile.title, QStringLiteral("Сравнение с файлом kept.cfg"));
        QCOMPARE(withFile.oldNew, (QStringList{QStringLiteral("В файле"), QStringLiteral("На страницах")}));
        QCOMPARE(withFile.lines, (QList<QStringList>{{QStringLiteral("Виды топлива"), QStringLiteral("1"),
                                                       QStringLiteral("Наименование"), QStringLiteral("АИ-92"),
                                                       QStringLiteral("А-80")}}));
        QCOMPARE(emu->commands().size(), sentBefore); // the file only

        TShown withController;
        {
            ModalCatcher dialog(look(withController, QStringLiteral("btnCancel")));
            chooseCompare(w->Actions->acCompareWithController);
            QCOMPARE(dialog.count, 1);
        }
        QCOMPARE(withController.title, QStringLiteral("Сравнение с контроллером"));
        QCOMPARE(withController.lines, withFile.lines);
        QCOMPARE(withController.oldNew, (QStringList{QStringLiteral("В контроллере"), QStringLiteral("На страницах")}));
        // Read afresh, with the tables the save had read; nothing written; the pages keep their edit.
        QCOMPARE(emu->commands().mid(sentBefore),
                 (QList<QByteArray>{"rdfile config 0 0", "rdfile tanks.tbl 0 1600", "rdfile tanks.tbl 1600 1600",
                                    "rdfile tanks.tbl 3200 1600", "rdfile tanks.tbl 4800 1600"}));
        QCOMPARE(cellText(w->Pages->grFuel, 0, TFuelModel::Name), QStringLiteral("А-80"));
        QVERIFY(w->tsConfig->HasUnsavedEdits());
    }

    // A table the controller cannot send is not compared: the comparison
    // shows the rest and says which tables were not, in diff's words.
    void compareSaysWhichTablesWereNotCompared()
    {
        // The read is command 1, the save's four tables 2 to 5; the
        // comparison's "config" 6 and table 1 7; the controller hangs up on table 2.
        QVERIFY(start({QStringLiteral("--hangup-after"), QStringLiteral("7")}));
        readFromController();
        w->Files->ChooseFile = [this](bool) { return tmp.filePath(QStringLiteral("tables.cfg")); };
        clickTool(w->Actions->acWriteToFile);
        TShown shown;
        {
            ModalCatcher dialog(look(shown, QStringLiteral("btnCancel")));
            chooseCompare(w->Actions->acCompareWithController);
            QCOMPARE(dialog.count, 1);
        }
        QCOMPARE(shown.title, QStringLiteral("Сравнение с контроллером"));
        QVERIFY(shown.lines.isEmpty());
        QVERIFY2(shown.summary.startsWith(QStringLiteral("Различий нет: конфигурация на страницах совпадает с "
                                                        "контроллером.\nТаблицы резервуаров 2, 3, 4 не прочитаны и не "
                                                        "сравнены.\nНе удалось прочитать градуировочную таблицу "
                                                        "резервуара 2 из контроллера\n")),
                 qPrintable(shown.summary));
    }

    // --- edits not lost -----------------------------------------------------

    void titleShowsWhereThePagesCameFromAndTheirEdits()
    {
        QVERIFY(start());
        QCOMPARE(w->windowTitle(), QStringLiteral("tarn-conf v" TARN_VERSION));
        QVERIFY(!w->isWindowModified());

        readFromController();
        QVERIFY2(controllerTitle(w->windowTitle(), QStringLiteral("считано")), qPrintable(w->windowTitle()));
        QVERIFY(!w->isWindowModified());

        editStationName(QStringLiteral("АЗС 8"));
        QVERIFY(w->isWindowModified());

        const QString file = tmp.filePath(QStringLiteral("station.cfg"));
        w->Files->ChooseFile = [&](bool) { return file; };
        clickTool(w->Actions->acWriteToFile);
        QCOMPARE(w->windowTitle(), QStringLiteral("station.cfg[*] - tarn-conf v" TARN_VERSION));
        QVERIFY(!w->isWindowModified());
        QVERIFY(!w->tsConfig->HasUnsavedEdits());

        // A grid cell typed into counts before the cell is left.
        openPage(QStringLiteral("Виды топлива"));
        User::clickCell(w->Pages->grFuel, 0, TFuelModel::Name);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(User::focus()));
        User::type(QStringLiteral("X"));
        QVERIFY(w->isWindowModified());

        writeThroughPreview();
        QVERIFY2(controllerTitle(w->windowTitle(), QStringLiteral("записано")), qPrintable(w->windowTitle()));
        QVERIFY(!w->isWindowModified());
    }

    void movingThroughCellsIsNoEdit()
    {
        QVERIFY(start());
        readFromController();
        openPage(QStringLiteral("Резервуары"));
        User::clickCell(w->Pages->grTank, 0, TTankModel::HMin);
        for (int i = 0; i < 6; ++i)
            User::key(Qt::Key_Down);
        User::key(Qt::Key_Tab); // out of the grid
        openPage(QStringLiteral("Виды топлива"));
        User::clickCell(w->Pages->grFuel, 1, TFuelModel::Code);
        User::key(Qt::Key_Down);
        User::key(Qt::Key_Tab);
        QVERIFY(!w->tsConfig->HasUnsavedEdits());
        TQuestionAnswers noQuestion(w.get());
        ModalCatcher noError;
        QVERIFY(w->close());
        QCOMPARE(noQuestion.asked.size(), 0);
        QCOMPARE(noError.count, 0);
    }

    void closingWithUnsavedEditsAsks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saves");
        QTest::newRow("cancel keeps the window and the edit") << "btnCancel" << false << false;
        QTest::newRow("discard closes") << "btnDiscardEdits" << true << false;
        QTest::newRow("save to a file, then close") << "btnSaveEdits" << true << true;
    }
    void closingWithUnsavedEditsAsks()
    {
        QFETCH(QString, button);
        QFETCH(bool, closes);
        QFETCH(bool, saves);
        QVERIFY(start());
        readFromController();
        editStationName(QStringLiteral("Новая"));
        const QString file = tmp.filePath(QStringLiteral("closing.cfg"));
        QFile::remove(file);
        w->Files->ChooseFile = [&](bool) { return file; };

        ModalCatcher catcher(answer(button));
        w->close();
        QCOMPARE(catcher.count, 1);
        QCOMPARE(catcher.texts[0], QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены "
                                                  "в файл.\nПри закрытии программы они будут потеряны."));
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(w->Link->Terminal->IsOpen(), !closes);
        QCOMPARE(QFile::exists(file), saves);
        if (saves)
            QCOMPARE(stationName(loadCfg(file)), QStringLiteral("Новая"));
        if (!closes)
            QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Новая"));
    }

    void saveChosenAtCloseButCancelledInTheDialogKeepsTheWindow()
    {
        QVERIFY(start());
        readFromController();
        editStationName(QStringLiteral("Новая"));
        w->Files->ChooseFile = [](bool) { return QString(); }; // the user cancels the save dialog
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::UnsavedEdits, TAnswer::SaveToFile);
        w->close();
        QCOMPARE(questions.ids(), QList<TQuestionId>{TQuestionId::UnsavedEdits});
        QVERIFY(w->isVisible());
        QVERIFY(w->tsConfig->HasUnsavedEdits());
    }

    void readingOverUnsavedEditsAsks()
    {
        QVERIFY(start());
        readFromController();
        openPage(QStringLiteral("Виды топлива"));
        User::clickCell(w->Pages->grFuel, 0, TFuelModel::Name);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(User::focus()));
        User::retype(QStringLiteral("А-80"));
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::UnsavedEdits, TAnswer::Cancel);
        clickTool(w->Actions->acIcRead);
        QCOMPARE(questions.texts(TQuestionId::UnsavedEdits),
                 QStringList{QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены в "
                                            "файл.\nКонфигурация, считанная из контроллера, заменит их.")});
        QCOMPARE(emu->commands().size(), 1); // nothing read
        QCOMPARE(cellText(w->Pages->grFuel, 0, TFuelModel::Name), QStringLiteral("А-80"));
        questions.give(TQuestionId::UnsavedEdits, TAnswer::Discard);
        clickTool(w->Actions->acIcRead);
        QCOMPARE(questions.asked.size(), 2);
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile config 0 0"}));
        QCOMPARE(w->Pages->dsFuel->textAt(0), QStringLiteral("АИ-92"));
        QVERIFY(!w->tsConfig->HasUnsavedEdits());
    }

    void loadingOverUnsavedEditsAsks()
    {
        QVERIFY(start());
        readFromController();
        const QString file = tmp.filePath(QStringLiteral("other.cfg"));
        w->Files->ChooseFile = [&](bool) { return file; };
        clickTool(w->Actions->acWriteToFile);
        editStationName(QStringLiteral("Правка"));
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::UnsavedEdits, TAnswer::Cancel);
        clickTool(w->Actions->acLoadFromFile);
        QCOMPARE(questions.asked.size(), 1);
        QVERIFY(questions.asked[0].Text.endsWith(QStringLiteral("Конфигурация из файла заменит их.")));
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Правка"));
        questions.give(TQuestionId::UnsavedEdits, TAnswer::Discard);
        clickTool(w->Actions->acLoadFromFile);
        QCOMPARE(questions.asked.size(), 2);
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("АЗС №7"));
        QCOMPARE(w->windowTitle(), QStringLiteral("other.cfg[*] - tarn-conf v" TARN_VERSION));
        QVERIFY(!w->isWindowModified());
    }

    void choiceAndTableEditsCount()
    {
        QVERIFY(start());
        readFromController();
        openPage(QStringLiteral("Модем"));
        // Click the choice box: its list drops down; move to the other item and press Enter.
        TChoiceBox *box = w->Pages->eModemActive;
        const int before = box->currentIndex();
        User::click(box);
        QTRY_VERIFY(User::focus() == box->view());
        User::key(before > 0 ? Qt::Key_Up : Qt::Key_Down);
        User::key(Qt::Key_Return);
        QTRY_VERIFY(box->currentIndex() != before);
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        writeThroughPreview();
        QVERIFY(!w->tsConfig->HasUnsavedEdits());

        // A table changed in the calibration editor is an edit too.
        QStringList refusals;
        ModalCatcher editor([&](QWidget *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                refusals << box->text();
                box->close();
                return;
            }
            auto *cal = qobject_cast<TfmTankCalibration *>(dialog);
            if (!cal)
                return;
            // The last volume times ten and one: still the largest.
            User::click(cal->Editor->viewport());
            User::key(Qt::Key_End, Qt::ControlModifier);
            User::key(Qt::Key_1);
            User::click(cal->btnOk);
        });
        clickTableButton(0);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(refusals, QStringList());
        QVERIFY(w->Document->Tables[0].Modified);
        QVERIFY(w->tsConfig->HasUnsavedEdits());
    }

    // --- what the controller holds, told ------------------------------------

    // A short reply reads as zeros where it stops; the user is told where.
    void shortRepliesAreSaid()
    {
        QVERIFY(start({QStringLiteral("--truncate"), QStringLiteral("750")}));
        QStringList boxes;
        ModalCatcher catcher([&](QWidget *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                boxes << box->text();
            else if (auto *cal = qobject_cast<TfmTankCalibration *>(dialog))
                User::click(cal->btnCancel);
            dialog->close();
        });
        clickTool(w->Actions->acIcRead);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith(QStringLiteral("Контроллер передал 750 байт файла \"config\" из 898; не "
                                                    "переданы и считаются нулями: Принтер (частично), WWW, Хост, "
                                                    "Пользователи.")),
                 qPrintable(boxes[0]));

        // The table button reads the table: short too.
        clickTableButton(0);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[1].startsWith(QStringLiteral("Резервуар 1: контроллер передал 750 байт градуировочной таблицы "
                                                    "из 1600; объёмы от уровня 1870 считаются нулями.")),
                 qPrintable(boxes[1]));
        QCOMPARE(catcher.count, 3); // the two notices and the editor
    }

    // A write that fails part way says what the controller holds now.
    void failedWriteSaysWhatTheControllerHolds_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("holds");
        // The read is command 1; the piece 2; "reload" 3.
        QTest::newRow("the piece stored, its reply lost")
            << QStringList{QStringLiteral("--hangup-after-wrfile"), QStringLiteral("1")}
            << "Контроллер может содержать частично записанный файл \"config\": повторите запись.";
        QTest::newRow("no answer to reload")
            << QStringList{QStringLiteral("--hangup-after"), QStringLiteral("2")}
            << "Конфигурация записана, но контроллер не подтвердил, что принял её в работу (\"reload\"): "
               "повторите запись: она отправит \"reload\", даже если различий нет.";
    }
    void failedWriteSaysWhatTheControllerHolds()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, holds);
        QVERIFY(start(faults));
        readFromController();
        editStationName(QStringLiteral("АЗС 8"));
        const QStringList boxes = writeCollectingBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(QLatin1Char('\n') + holds + QLatin1Char('\n')), qPrintable(boxes[0]));
        QCOMPARE(emu->file(QStringLiteral("config")).mid(40, 6), QByteArray("\x05\xC0\xC7\xD1 8", 6));
        QVERIFY(w->Status->ResultText().isEmpty());
        QVERIFY(w->tsConfig->HasUnsavedEdits());
    }

    // "reload" unanswered: the station is owed it, and the next write there
    // sends it although nothing differs.
    void unansweredReloadIsSentByTheNextWrite()
    {
        // The read is command 1, the piece 2; the controller hangs up on "reload".
        // The window tries its closed port again every 300 ms.
        reconnectInterval = 300ms;
        QVERIFY(start({QStringLiteral("--hangup-after"), QStringLiteral("2")}, true));
        readFromController();
        editStationName(QStringLiteral("АЗС 8"));
        QCOMPARE(writeCollectingBoxes().size(), 1);
        QCOMPARE(emu->file(QStringLiteral("config")).mid(40, 6), QByteArray("\x05\xC0\xC7\xD1 8", 6));

        // The same controller answers again on the port.
        sameControllerAgain();
        QTRY_VERIFY_WITH_TIMEOUT(w->Link->Terminal->IsOpen() && !emu->record().isEmpty(), 10000);

        TShown shown;
        {
            ModalCatcher preview(look(shown, QStringLiteral("btnWrite")));
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        QVERIFY(shown.canWrite);
        QVERIFY(shown.lines.isEmpty());
        QCOMPARE(shown.summary, QStringLiteral("Различий нет, но контроллер не подтвердил, что принял прошлую запись в "
                                               "работу: будет отправлена только команда \"reload\"."));
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 0", "reload"}));
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Различий нет; контроллер принял конфигурацию в работу (\"reload\")"));

        // Answered now: the write after it has nothing to send.
        {
            ModalCatcher preview(look(shown, QStringLiteral("btnCancel")));
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        QVERIFY(!shown.canWrite);
        QCOMPARE(emu->commands().count("reload"), 1);
    }

    // The owed "reload" is the station's, not the window's: the command-line
    // tool's next write to it sends "reload", and a window's write after that
    // has nothing to send.
    void reloadOwedAfterTheWindowIsSentByTheTool()
    {
        QVERIFY(start({QStringLiteral("--hangup-after"), QStringLiteral("2")}, true));
        readFromController();
        editStationName(QStringLiteral("АЗС 8"));
        QCOMPARE(writeCollectingBoxes().size(), 1);
        QCOMPARE(emu->commands().constLast(), QByteArray("reload"));
        // The window goes; the same controller answers again on the line.
        w.reset();
        sameControllerAgain();

        const QString same = tmp.filePath(QStringLiteral("same.cfg"));
        const QString tool = QStringLiteral(TARN_CLI_PATH);
        ToolRun r = runTool(tool, {QStringLiteral("read"), QStringLiteral("--no-library"), QStringLiteral("--device"),
                                   line(), QStringLiteral("-o"), same});
        QCOMPARE(r.status, 0);
        const qsizetype before = emu->commands().size();
        r = runTool(tool, {QStringLiteral("write"), QStringLiteral("--no-library"), QStringLiteral("--no-backup"),
                           QStringLiteral("--device"), line(), same});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.endsWith("Различий нет\nРазличий нет; контроллер принял конфигурацию в работу (\"reload\")\n"),
                 r.out.constData());
        QCOMPARE(emu->commands().mid(before).count("reload"), 1);
        QCOMPARE(emu->commands().constLast(), QByteArray("reload"));

        QVERIFY(openWindow(line()));
        readFromController();
        TShown shown;
        {
            ModalCatcher preview(look(shown, QStringLiteral("btnCancel")));
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        QVERIFY(!shown.canWrite);
        QCOMPARE(shown.summary, QStringLiteral("Различий нет: контроллер уже содержит эту конфигурацию. Записывать нечего."));
        QCOMPARE(emu->commands().count("reload"), 1);
    }

    // A controller without "config" is written whole, and the preview says so.
    void controllerWithoutConfigIsWrittenWhole()
    {
        QVERIFY(start({QStringLiteral("--config-size"), QStringLiteral("0")}));
        // A read finds nothing, and the box says what to do.
        QStringList boxes;
        {
            ModalCatcher catcher([&](QWidget *dialog) {
                if (auto *box = qobject_cast<QMessageBox *>(dialog))
                    boxes << box->text();
                dialog->close();
            });
            clickTool(w->Actions->acIcRead);
        }
        QCOMPARE(boxes, QStringList{QStringLiteral("Контроллер не передал файл \"config\"\n"
                                                   "Ответ на \"rdfile config 0 0\" пуст\n"
                                                   "В контроллере нет конфигурации: откройте файл .cfg (например, "
                                                   "резервную копию) и запишите его в контроллер.")});
        const QString file = loadTankFile();
        QVERIFY(!file.isEmpty());
        TShown shown;
        {
            ModalCatcher preview(look(shown, QStringLiteral("btnWrite")));
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        QVERIFY2(shown.summary.startsWith(QStringLiteral("В контроллере нет файла \"config\": он будет записан "
                                                        "целиком.\n")),
                 qPrintable(shown.summary));
        // The file does not carry the printer's cut and copy settings: said as the command-line tool says it.
        QVERIFY2(shown.summary.contains(QStringLiteral("\nПоля принтера «Обрезка» и «Копия чека», которых нет в файле, "
                                                      "записываются по умолчанию (0).\n")),
                 qPrintable(shown.summary));
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        const QByteArray image = emu->file(QStringLiteral("config"));
        QCOMPARE(image.size(), 898);
        QCOMPARE(int16_t(loadCfg(file).tanks[0].hmax), int16_t(ConfigFromImage(image).tanks[0].hmax));
    }

    void editsMadeWhileWritingStayMarked()
    {
        // The write's read back (the second read) waits at the gate while the user types.
        QVERIFY(start({QStringLiteral("--gate"), QStringLiteral("rdfile config "), QStringLiteral("--gate-count"),
                       QStringLiteral("2")}));
        readFromController();
        editStationName(QStringLiteral("Первая"));
        // The user types on while the write waits for the controller.
        bool typed = false;
        ModalCatcher preview([&](QWidget *dialog) {
            auto *p = qobject_cast<TfmPreview *>(dialog);
            if (!p)
                return;
            User::click(p->btnWrite);
        });
        emu->whenGateHolds([&](const QByteArray &) {
            QVERIFY2(w->Status->ProgressText().startsWith(QStringLiteral("Проверка конфигурации")),
                     qPrintable(w->Status->ProgressText()));
            backToTheWindow();
            clickInto(w->Pages->eAzsInfoOrg);
            User::type(QStringLiteral("!"));
            typed = true;
            QVERIFY(emu->releaseGate());
        });
        clickTool(w->Actions->acIcWrite);
        QVERIFY(typed);
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        QVERIFY(w->isWindowModified());
    }

    // As above, for "Сохранить": an edit typed while the save reads the
    // tables is not in the file, and the window still holds it as unsaved.
    void editsMadeWhileSavingStayMarked()
    {
        // The first table's answer waits at the gate while the user types.
        QVERIFY(start({QStringLiteral("--gate"), QStringLiteral("rdfile tanks.tbl ")}));
        readFromController();
        const QString organization = w->Pages->eAzsInfoOrg->text();
        editStationName(QStringLiteral("Первая"));
        const QString file = tmp.filePath(QStringLiteral("saved-while-typing.cfg"));
        w->Files->ChooseFile = [&](bool) { return file; };
        bool typed = false;
        emu->whenGateHolds([&](const QByteArray &) {
            QVERIFY2(w->Status->ProgressText().startsWith(QStringLiteral("Чтение градуировочной таблицы")),
                     qPrintable(w->Status->ProgressText()));
            clickInto(w->Pages->eAzsInfoOrg);
            User::type(QStringLiteral("!"));
            typed = true;
            QVERIFY(emu->releaseGate());
        });
        clickTool(w->Actions->acWriteToFile);
        QVERIFY(typed);
        QCOMPARE(w->Pages->eAzsInfoOrg->text(), organization + QStringLiteral("!"));
        const TTerminalConfig saved = loadCfg(file);
        QCOMPARE(stationName(saved), QStringLiteral("Первая"));
        QCOMPARE(FieldToStr(saved.azsinfo.organization, 39), organization);
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        QVERIFY(w->isWindowModified());
        QCOMPARE(w->windowTitle(), QStringLiteral("saved-while-typing.cfg[*] - tarn-conf v" TARN_VERSION));
    }

    // The time-out the window and the command-line tool have of themselves,
    // nothing set, is 10 s: the window's link and «Связь» hold it, the
    // tool's link from the same settings too, and a time-out says it in
    // these words.
    void defaultTimeOutIsTenSeconds()
    {
        commandTimeout.reset();
        QVERIFY(start());
        QCOMPARE(w->Link->Terminal->LinkSettings().CommandTimeout, std::chrono::milliseconds(10000));
        double shown = 0;
        ModalCatcher conn([&](QWidget *dialog) {
            auto *c = qobject_cast<TfmConn *>(dialog);
            if (!c) {
                dialog->close();
                return;
            }
            shown = c->eTimeout->value();
            User::click(c->btnCancel);
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(conn.count, 1);
        QCOMPARE(shown, 10.0);
        const TLinkSettings tool = Settings::LinkSettingsFromArguments(w->IniPath(), {{}, emu->device(), {}, false});
        QCOMPARE(tool.CommandTimeout, std::chrono::milliseconds(10000));
        QCOMPARE(TTerminalCommand::TimeoutText(tool.CommandTimeout), QStringLiteral("Контроллер не ответил за 10 с"));
    }

    // It is silence that the time-out counts, in the window and in the
    // command-line tool: a controller that pauses inside its replies for less
    // than the time-out is waited for, although each reply lasts longer than
    // it; one that says nothing is given up after it, the box and the tool
    // saying so in the same words. Scaled: a time-out of 800 ms, pauses of
    // 400 ms, three in each read of "config".
    void timeOutWaitsOutPausesAndEndsSilence()
    {
        commandTimeout = 800ms;
        const QString toolTimeout = QStringLiteral("800");
        const QStringList paced{QStringLiteral("--chunk"), QStringLiteral("768"), QStringLiteral("--gap"),
                                QStringLiteral("400")};

        // The tool: a file written over what the controller holds (a station
        // with no tank in use: no table to read). It runs beside the window.
        TTerminalConfig station = EmptyConfig();
        StrToField(QStringLiteral("Пауза"), station.azsinfo.name, 19);
        TTerminalConfig held = station;
        StrToField(QStringLiteral("Прежняя"), held.azsinfo.name, 19);
        TTankTables noTables;
        ResetTankTables(noTables);
        const QString cfg = tmp.filePath(QStringLiteral("paced.cfg"));
        QVERIFY(writeFile(cfg, WriteCfg(station, noTables)));
        EmuProcess toolEmu(paced);
        toolEmu.writeFile(QStringLiteral("config"), ConfigToImage(held));
        QVERIFY(toolEmu.start());
        QProcess pacedTool;
        pacedTool.start(QStringLiteral(TARN_CLI_PATH),
                        {QStringLiteral("write"), QStringLiteral("--device"), toolEmu.device(), QStringLiteral("--timeout"),
                         toolTimeout, QStringLiteral("--backup-dir"), tmp.filePath(QStringLiteral("cli-backups")), cfg});

        // The window: a read, an edit, the write and its read back.
        QVERIFY(start(paced));
        readFromController();
        // The read's reply came in pieces, its pauses together longer than the time-out.
        qint64 sent = -1, prompted = -1;
        for (const auto &[us, event] : emu->record()) {
            if (event == "cmd:rdfile config 0 0")
                sent = us;
            else if (event == "prompt" && sent >= 0 && prompted < 0)
                prompted = us;
        }
        QVERIFY2(sent >= 0 && prompted - sent > 800000, qPrintable(QString::number(prompted - sent)));
        editStationName(QStringLiteral("Пауза"));
        writeThroughPreview();
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        QCOMPARE(stationName(ConfigFromImage(emu->file(QStringLiteral("config")))), QStringLiteral("Пауза"));

        QVERIFY(pacedTool.state() == QProcess::NotRunning || pacedTool.waitForFinished(30000));
        const QByteArray pacedErr = pacedTool.readAllStandardError();
        // Only the check's finding that nothing is in use: no time-out, no failure.
        QVERIFY2(pacedErr.startsWith("station-empty: ") && pacedErr.count('\n') == 1, pacedErr.constData());
        QCOMPARE(pacedTool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pacedTool.exitCode(), 0);
        QCOMPARE(stationName(ConfigFromImage(toolEmu.file(QStringLiteral("config")))), QStringLiteral("Пауза"));

        // Silent controllers: the tool's read runs beside the window's.
        EmuProcess silentForTool({QStringLiteral("--silent-after"), QStringLiteral("0")});
        QVERIFY(silentForTool.start());
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("0")}));
        QProcess tool;
        QElapsedTimer toolTime;
        qint64 toolAfter = -1; // when it ended, also while the window waits
        connect(&tool, &QProcess::finished, this, [&] { toolAfter = toolTime.elapsed(); });
        toolTime.start();
        tool.start(QStringLiteral(TARN_CLI_PATH), {QStringLiteral("read"), QStringLiteral("--device"),
                                                   silentForTool.device(), QStringLiteral("--timeout"), toolTimeout,
                                                   QStringLiteral("-o"), tmp.filePath(QStringLiteral("silent.cfg"))});
        QElapsedTimer windowTime;
        qint64 boxAfter = -1;
        ModalCatcher catcher([&](QWidget *box) {
            boxAfter = windowTime.elapsed();
            box->close();
        });
        windowTime.start();
        clickTool(w->Actions->acIcRead);
        QCOMPARE(catcher.count, 1);
        QVERIFY2(catcher.texts[0].startsWith(QStringLiteral("Не удалось прочитать конфигурацию из контроллера.\n"
                                                            "Контроллер не ответил за 0,8 с\n")),
                 qPrintable(catcher.texts[0]));
        QVERIFY2(boxAfter >= 800 && boxAfter < 5800, qPrintable(QString::number(boxAfter)));

        QTRY_VERIFY_WITH_TIMEOUT(toolAfter >= 0, 30000);
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 1);
        const QByteArray err = tool.readAllStandardError();
        // The same words as the window's box, then the reason, then the command.
        QVERIFY2(err.startsWith("tarn-conf-cli: Не удалось прочитать конфигурацию из контроллера: Контроллер не "
                                "ответил за 0,8 с (Команда: rdfile config 0 0)"),
                 err.constData());
        // The tool's time includes its start; its wait is no shorter.
        QVERIFY2(toolAfter >= 800 && toolAfter < 5800, qPrintable(QString::number(toolAfter)));
    }
};

QTEST_MAIN(TstWindowWrite)
#include "tst_windowwrite.moc"
