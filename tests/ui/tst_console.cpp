// The console page as a user works with it: clearing the log, saving it,
// capturing it to a file, the lines' times, the hex view, the find bar, the
// marker of new lines, command files and the history kept between sessions.
#include "Console.h"
#include "FindBar.h"
#include "HexView.h"
#include "LogView.h"
#include "common/MainWindow.h"
#include "common/ModalCatcher.h"
#include "common/PtyPair.h"
#include "common/ToolRun.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "config/Cp1251.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// 12:34:56.789 and a second later, as times of day.
constexpr int T1 = ((12 * 60 + 34) * 60 + 56) * 1000 + 789;
constexpr int T2 = T1 + 1000;

} // namespace

class TstConsole : public QObject, public TWindowOnEmulator {
    Q_OBJECT

    // A window whose port leads nowhere: what arrives is what the test hands it.
    std::unique_ptr<TfmMain> offlineWindow(const QString &iniText = QStringLiteral("[ports]\n1=/nonexistent/tty\n"))
    {
        const QString path = tmp.filePath(QStringLiteral("offline-%1.ini").arg(++m_n));
        writeFile(path, iniText.toUtf8());
        auto window = std::make_unique<TfmMain>(path);
        window->show();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
        window->pc->setCurrentWidget(window->tsTerminal);
        return window;
    }
    int m_n = 0;

    static void clickAction(TConsole *console, QAction *action)
    {
        QWidget *button = console->ConsoleBar->widgetForAction(action);
        QVERIFY(button && button->isVisible() && button->isEnabled());
        User::click(button);
    }

    // The file the console's dialog would return, for each role.
    static void answerFiles(TConsole *console, const QString &name)
    {
        console->ChooseFile = [name](TConsole::TFileRole) { return name; };
    }

private slots:
    void clearEmptiesTheLogOnRequest()
    {
        auto window = offlineWindow();
        TConsole *c = window->Console;
        c->AppendLog("first\r\nsecond\r\npart");
        QCOMPARE(c->LogText(), QStringLiteral("first\nsecond\npart"));
        clickAction(c, c->acClear);
        QCOMPARE(c->LogText(), QString());
        QCOMPARE(c->mLog->lineCount(), 1);
        QCOMPARE(c->HexView->rowCount(), 0);
        // The log goes on from empty: the line cut by the clear is not joined.
        c->AppendLog(" more\r\nnext");
        QCOMPARE(c->LogText(), QStringLiteral(" more\nnext"));
        QCOMPARE(c->HexView->rowText(0).left(10 + 3 * 6), QStringLiteral("00000000  20 6D 6F 72 65 0D "));
    }

    void saveWritesTheLogAsShown_data()
    {
        QTest::addColumn<bool>("times");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("text") << false << QByteArray("\xD0\x94\xD0\xA2 ready\nsecond line\n\nlast");
        QTest::newRow("with times") << true
                                    << QByteArray("12:34:56.789 \xD0\x94\xD0\xA2 ready\n12:34:57.289 second line\n"
                                                  "12:34:57.789 \n12:34:57.789 last");
    }
    void saveWritesTheLogAsShown()
    {
        QFETCH(bool, times);
        QFETCH(QByteArray, file);
        auto window = offlineWindow();
        TConsole *c = window->Console;
        c->AppendLog("\xC4\xD2 rea", T1);
        c->AppendLog("dy\r\nsecond ", T1 + 500); // the line's time is its first byte's
        c->AppendLog("line\r\n\r\nlast", T2);
        if (times)
            clickAction(c, c->acTimes);
        QCOMPARE(c->mLog->showTimes(), times);
        const QString name = tmp.filePath(QStringLiteral("saved.txt"));
        answerFiles(c, name);
        clickAction(c, c->acSaveLog);
        QCOMPARE(readFile(name), file);
    }

    void saveFailureIsShown()
    {
        auto window = offlineWindow();
        TConsole *c = window->Console;
        c->AppendLog("text");
        answerFiles(c, tmp.filePath(QStringLiteral("no/such/folder/saved.txt")));
        ModalCatcher catcher;
        clickAction(c, c->acSaveLog);
        QTRY_COMPARE(catcher.count, 1);
        QVERIFY2(catcher.texts[0].startsWith(QStringLiteral("Не удалось сохранить журнал в ")),
                 qPrintable(catcher.texts[0]));
    }

    // Each chunk is in the file as soon as it arrived, until the capture stops.
    void captureAppendsEachChunk_data()
    {
        QTest::addColumn<bool>("times");
        QTest::addColumn<QList<QByteArray>>("afterEach");
        QTest::newRow("text") << false
                              << QList<QByteArray>{"old\nab", "old\nabc\n\xD0\x94", "old\nabc\n\xD0\x94\n\n"};
        QTest::newRow("with times") << true
                                    << QList<QByteArray>{"old\n12:34:56.789 ab",
                                                         "old\n12:34:56.789 abc\n12:34:57.789 \xD0\x94",
                                                         "old\n12:34:56.789 abc\n12:34:57.789 \xD0\x94\n"
                                                         "12:34:58.789 \n"};
    }
    void captureAppendsEachChunk()
    {
        QFETCH(bool, times);
        QFETCH(QList<QByteArray>, afterEach);
        auto window = offlineWindow();
        TConsole *c = window->Console;
        c->AppendLog("before the capture\r\n");
        const QString name = tmp.filePath(QStringLiteral("capture-%1.txt").arg(times));
        writeFile(name, "old"); // an earlier capture is added to, on a line of its own
        answerFiles(c, name);
        if (times)
            clickAction(c, c->acTimes);
        clickAction(c, c->acCapture);
        QVERIFY(c->acCapture->isChecked());
        QVERIFY(c->Capturing());
        const QList<QByteArray> chunks{"ab", "c\r\n\xC4", "\r\n\n"};
        for (int i = 0; i < chunks.size(); ++i) {
            c->AppendLog(chunks[i], T1 + 1000 * i);
            QCOMPARE(readFile(name), afterEach[i]);
        }
        clickAction(c, c->acCapture);
        QVERIFY(!c->acCapture->isChecked());
        c->AppendLog("after\r\n");
        QCOMPARE(readFile(name), afterEach.last());
    }

    // A capture may hold the controller's passwords: a file it makes is its
    // owner's only; one it adds to keeps its permissions.
    void captureFileIsTheOwnersOnly()
    {
        auto window = offlineWindow();
        TConsole *c = window->Console;
        const QString made = tmp.filePath(QStringLiteral("capture-new.txt"));
        const QString kept = tmp.filePath(QStringLiteral("capture-kept.txt"));
        writeFile(kept, "old\n");
        const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(kept, shared));
        const QFileDevice::Permissions all = shared | QFileDevice::ExeOwner | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString &name : {made, kept}) {
            answerFiles(c, name);
            clickAction(c, c->acCapture);
            QVERIFY(c->Capturing());
            c->AppendLog("psw=1234\r\n");
            clickAction(c, c->acCapture);
            QVERIFY(!c->Capturing());
            QVERIFY(readFile(name).endsWith("psw=1234\n"));
        }
        QCOMPARE(QFileInfo(made).permissions() & all, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QFileInfo(kept).permissions() & all, shared);
    }

    void captureNotStartedWithoutAFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("boxes");
        QTest::newRow("dialog cancelled") << QString() << 0;
        QTest::newRow("folder missing") << QStringLiteral("no/such/folder/c.txt") << 1;
    }
    void captureNotStartedWithoutAFile()
    {
        QFETCH(QString, file);
        QFETCH(int, boxes);
        auto window = offlineWindow();
        TConsole *c = window->Console;
        answerFiles(c, file.isEmpty() ? file : tmp.filePath(file));
        ModalCatcher catcher;
        clickAction(c, c->acCapture);
        QTest::qWait(50);
        QTRY_COMPARE(catcher.count, boxes);
        if (boxes)
            QVERIFY2(catcher.texts[0].startsWith(QStringLiteral("Не удалось открыть файл записи журнала ")),
                     qPrintable(catcher.texts[0]));
        QVERIFY(!c->acCapture->isChecked());
        QVERIFY(!c->Capturing());
    }

    // Every byte value, and the log itself unchanged by the switch there and back.
    void hexViewShowsEveryByte()
    {
        auto window = offlineWindow();
        TConsole *c = window->Console;
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        c->AppendLog("ok\r\n");
        c->AppendLog(all);
        const QString text = c->LogText();
        clickAction(c, c->acHex);
        QVERIFY(c->HexView->isVisible());
        QVERIFY(!c->mLog->isVisible());
        QCOMPARE(c->HexView->rowCount(), 17); // 4 + 256 bytes
        QCOMPARE(c->HexView->rowText(0),
                 QStringLiteral("00000000  6F 6B 0D 0A 00 01 02 03 04 05 06 07 08 09 0A 0B  ok.............."));
        QCOMPARE(c->HexView->rowText(2),
                 QStringLiteral("00000020  1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 29 2A 2B  .... !\"#$%&'()*+"));
        QCOMPARE(c->HexView->rowText(9),
                 QStringLiteral("00000090  8C 8D 8E 8F 90 91 92 93 94 95 96 97 98 99 9A 9B  ЊЌЋЏђ‘’“”•–—.™љ›"));
        QCOMPARE(c->HexView->rowText(12),
                 QStringLiteral("000000C0  BC BD BE BF C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB  јЅѕїАБВГДЕЖЗИЙКЛ"));
        QCOMPARE(c->HexView->rowText(16),
                 QStringLiteral("00000100  FC FD FE FF                                      ьэюя"));
        // Bytes keep coming into both views.
        c->AppendLog("x");
        QCOMPARE(c->HexView->rowCount(), 17);
        QVERIFY(c->HexView->rowText(16).endsWith(QStringLiteral("ьэюяx")));
        clickAction(c, c->acHex);
        QVERIFY(c->mLog->isVisible());
        QCOMPARE(c->LogText(), text + QLatin1Char('x'));
    }

    // Ctrl+F from the log, a word that came in two chunks, found whatever its case.
    void findAcrossChunkBorders()
    {
        auto window = offlineWindow();
        TConsole *c = window->Console;
        c->AppendLog("tank 1 level 120\r\nTank 2 tem");
        c->AppendLog("perature 15\r\n");
        for (int i = 0; i < 300; ++i)
            c->AppendLog("filler line " + QByteArray::number(i) + "\r\n");
        c->AppendLog("tank 3 Temp");
        c->AppendLog("erature 16\r\n\xD0\xE5\xE7\xE5\xF0\xE2\xF3\xE0\xF0 3\r\n");
        // The user goes to the top and clicks the first line: the find starts there.
        User::click(c->mLog);
        User::key(Qt::Key_Home, Qt::ControlModifier);
        User::click(c->mLog->viewport(), QPoint(1, 2));
        User::key(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(c->FindBar->isVisible());
        QCOMPARE(User::focus(), static_cast<QWidget *>(c->FindBar->eFind));
        User::type(QStringLiteral("TEMPERATURE"));
        QCOMPARE(c->mLog->selectedText(), QStringLiteral("temperature"));
        QCOMPARE(c->mLog->selectionStart(), QPoint(7, 1));
        QCOMPARE(c->FindBar->lblFound->text(), QStringLiteral("Строка 2"));
        User::key(Qt::Key_Return); // the next
        QCOMPARE(c->mLog->selectedText(), QStringLiteral("Temperature"));
        QCOMPARE(c->mLog->selectionStart(), QPoint(7, 302));
        // The view went to the match.
        QScrollBar *bar = c->mLog->verticalScrollBar();
        QVERIFY(bar->value() <= 302 && 302 < bar->value() + bar->pageStep());
        User::key(Qt::Key_F3); // round the end to the first again
        QCOMPARE(c->mLog->selectionStart(), QPoint(7, 1));
        User::key(Qt::Key_F3, Qt::ShiftModifier); // back round the top to the last
        QCOMPARE(c->mLog->selectionStart(), QPoint(7, 302));
        // Russian letters, any case.
        User::key(Qt::Key_A, Qt::ControlModifier);
        User::type(QStringLiteral("РЕЗЕРВУАР"));
        QCOMPARE(c->mLog->selectedText(), QStringLiteral("Резервуар"));
        // Case matters once asked.
        User::click(c->FindBar->cbCase);
        QVERIFY(c->FindBar->cbCase->isChecked());
        User::click(c->FindBar->eFind);
        User::key(Qt::Key_Return);
        QCOMPARE(c->FindBar->lblFound->text(), QStringLiteral("Не найдено"));
        User::key(Qt::Key_A, Qt::ControlModifier);
        User::type(QStringLiteral("Temperature"));
        QCOMPARE(c->mLog->selectionStart(), QPoint(7, 302));
        User::key(Qt::Key_Escape);
        QVERIFY(!c->FindBar->isVisible());
        QCOMPARE(User::focus(), static_cast<QWidget *>(c->mLog));
    }

    // Scrolled up, the view stays; the marker counts what came; a click returns to the end.
    void newLinesMarker()
    {
        auto window = offlineWindow();
        TConsole *c = window->Console;
        for (int i = 0; i < 200; ++i)
            c->AppendLog("line " + QByteArray::number(i) + "\r\n");
        QScrollBar *bar = c->mLog->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QToolButton *marker = c->mLog->newLinesMarker();
        QVERIFY(!marker->isVisible());
        User::click(c->mLog);
        User::key(Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        c->AppendLog("more 1\r\nmore 2\r\nmore");
        c->AppendLog(" 3\r\n");
        QCOMPARE(bar->value(), 0);
        QVERIFY(marker->isVisible());
        QCOMPARE(marker->text(), QStringLiteral("▼ Новые строки: 3"));
        User::click(marker);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(!marker->isVisible());
        // Scrolling to the end by hand clears it too.
        User::key(Qt::Key_PageUp);
        c->AppendLog("again\r\n");
        QVERIFY(marker->isVisible());
        User::key(Qt::Key_End, Qt::ControlModifier);
        QVERIFY(!marker->isVisible());
    }

    // A typed command's line carries the moment it was sent, not the time
    // the prompt before it came; sending while scrolled up goes to the end,
    // where its answer comes.
    void sentLineTimeAndEnd()
    {
        QVERIFY(start());
        clickTab(w->tsTerminal);
        TConsole *c = w->Console;
        for (int i = 0; i < 200; ++i)
            c->AppendLog("line " + QByteArray::number(i) + "\r\n", T1);
        c->AppendLog(">", T1); // a prompt long ago
        clickAction(c, c->acTimes);
        QScrollBar *bar = c->mLog->verticalScrollBar();
        User::click(c->mLog);
        User::key(Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        User::click(c->cbTx);
        User::type(QStringLiteral("reload"));
        const int before = TLogView::timeOfDayNow();
        User::key(Qt::Key_Return);
        const int after = TLogView::timeOfDayNow();
        QCOMPARE(bar->value(), bar->maximum());
        QTRY_VERIFY(c->LogText().endsWith(QStringLiteral(">reload\nOK\n>")));
        QCOMPARE(bar->value(), bar->maximum());
        const QStringList lines = c->mLog->logText(true).split(QLatin1Char('\n'));
        const QString sent = lines[lines.size() - 3];
        QVERIFY2(sent.endsWith(QStringLiteral(" >reload")), qPrintable(sent));
        const QString stamp = sent.left(12);
        QVERIFY2(stamp >= TLogView::timeText(before) && stamp <= TLogView::timeText(after), qPrintable(sent));
        // The saved log says the same.
        const QString name = tmp.filePath(QStringLiteral("sent.txt"));
        answerFiles(c, name);
        clickAction(c, c->acSaveLog);
        QVERIFY(readFile(name).contains((sent + QLatin1Char('\n')).toUtf8()));
    }

    // A long command typed in the console is cut short by Ctrl+C in the entry
    // or by "Стоп": the controller drops the rest of its answer and prompts.
    void typedCommandInterrupted_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("Ctrl+C") << false;
        QTest::newRow("Стоп") << true;
    }
    void typedCommandInterrupted()
    {
        QFETCH(bool, byStop);
        QVERIFY(start({QStringLiteral("--baud"), QStringLiteral("9600")}));
        clickTab(w->tsTerminal);
        TConsole *c = w->Console;
        QVERIFY(!c->acStop->isEnabled());
        User::click(c->cbTx);
        User::type(QStringLiteral("rdfile tanks.tbl 0 0")); // 25600 bytes: over a minute at 9600 baud
        User::key(Qt::Key_Return);
        // Some lines of its answer have come.
        QTRY_VERIFY(c->LogText().section(QStringLiteral("rdfile tanks.tbl 0 0\n"), 1).count(QLatin1Char('\n')) >= 5);
        QVERIFY(c->acStop->isEnabled());
        if (byStop) {
            clickAction(c, c->acStop);
        } else {
            QCOMPARE(User::focus(), static_cast<QWidget *>(c->cbTx));
            User::key(Qt::Key_C, Qt::ControlModifier);
        }
        QTRY_VERIFY2(c->LogText().endsWith(QStringLiteral("^C\n>")), qPrintable(c->LogText().right(200)));
        QVERIFY(!c->acStop->isEnabled());
        // Far fewer than the table's 1600 lines came.
        const QString reply = c->LogText().section(QStringLiteral("rdfile tanks.tbl 0 0\n"), 1);
        QVERIFY2(reply.count(QLatin1Char('\n')) < 1000, qPrintable(QString::number(reply.count(QLatin1Char('\n')))));
        // The console goes on: the next command is answered.
        User::click(c->cbTx);
        User::type(QStringLiteral("reload"));
        User::key(Qt::Key_Return);
        QTRY_VERIFY(c->LogText().endsWith(QStringLiteral(">reload\nOK\n>")));
    }

    // Three commands, the second of which times out: the third is never sent.
    void commandFileStopsAtTheFailedLine()
    {
        commandTimeout = std::chrono::milliseconds(300);
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("1")}));
        clickTab(w->tsTerminal);
        TConsole *c = w->Console;
        const QString name = tmp.filePath(QStringLiteral("three.txt"));
        writeFile(name, "# three commands\nreload\nrdfile config 0 4\n\nreload\n");
        answerFiles(c, name);
        ModalCatcher catcher;
        clickAction(c, c->acRunFile);
        QTRY_COMPARE(catcher.count, 1);
        QVERIFY2(catcher.texts[0].startsWith(
                     QStringLiteral("Файл команд three.txt остановлен на ошибке. Строка 3: rdfile config 0 4")),
                 qPrintable(catcher.texts[0]));
        QVERIFY2(catcher.texts[0].contains(QStringLiteral("Контроллер не ответил за 0,3 с")), qPrintable(catcher.texts[0]));
        QCOMPARE(emu->commands(), (QList<QByteArray>{"reload", "rdfile config 0 4"}));
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Файл команд three.txt не выполнен"));
        QVERIFY(c->acRunFile->isEnabled());
        QVERIFY(!c->acStop->isEnabled());
        QVERIFY(c->EntryPanel->isEnabled());
        // Its echo and output are in the log.
        QVERIFY(c->LogText().contains(QStringLiteral("reload\nOK\n>")));
    }

    // The controller's error reply to a line is a failure: the box names the
    // line and the reply, the status says the file was not run, nothing more goes.
    void commandFileStopsAtAnErrorReply()
    {
        QVERIFY(start());
        clickTab(w->tsTerminal);
        TConsole *c = w->Console;
        const QString name = tmp.filePath(QStringLiteral("cmds.txt"));
        writeFile(name, "reload\nrdfile config 0 4\nbogus\nreload\nreload\n");
        answerFiles(c, name);
        ModalCatcher catcher;
        clickAction(c, c->acRunFile);
        QTRY_COMPARE(catcher.count, 1);
        QCOMPARE(catcher.texts[0], QStringLiteral("Файл команд cmds.txt остановлен на ошибке. Строка 3: bogus.\n"
                                                  "Контроллер ответил ошибкой: ERROR: unknown command"));
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Файл команд cmds.txt не выполнен"));
        QCOMPARE(emu->commands(), (QList<QByteArray>{"reload", "rdfile config 0 4", "bogus"}));
    }

    void commandFileRunsAndStops()
    {
        QVERIFY(start());
        clickTab(w->tsTerminal);
        TConsole *c = w->Console;
        const QString name = tmp.filePath(QStringLiteral("ok.txt"));
        writeFile(name, "rdfile config 0 4\nreload\n");
        answerFiles(c, name);
        clickAction(c, c->acRunFile);
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Файл команд ok.txt выполнен (команд: 2)"));
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 4", "reload"}));
        // "Стоп" while the first command is on the line: the second is not sent.
        bool stopEnabled = false, entryDisabled = false, windowBusy = false;
        QTimer::singleShot(0, this, [&] {
            stopEnabled = c->acStop->isEnabled();
            entryDisabled = !c->EntryPanel->isEnabled();
            windowBusy = w->Transfer->Busy();
            clickAction(c, c->acStop);
        });
        clickAction(c, c->acRunFile);
        QVERIFY(stopEnabled);
        QVERIFY(entryDisabled);
        QVERIFY(windowBusy);
        QVERIFY(!w->Transfer->Busy());
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Файл команд ok.txt остановлен перед строкой 2 (выполнено команд: 1)"));
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 4", "reload", "rdfile config 0 4"}));
    }

    // The sent lines come back in the next session, the 50 newest.
    void historyKeptAcrossSessions()
    {
        QStringList seeded;
        for (int i = 0; i < 60; ++i)
            seeded << QStringLiteral("rdfile config %1 1").arg(i);
        PtyPair pty;
        const QString ini = tmp.filePath(QStringLiteral("history.ini"));
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("ports/1"), pty.slave());
            s.setValue(QStringLiteral("console/history"), seeded);
        }
        {
            TfmMain first(ini);
            first.show();
            QApplication::setActiveWindow(&first);
            QVERIFY(QTest::qWaitForWindowActive(&first));
            QComboBox *cb = first.Console->cbTx;
            QCOMPARE(cb->count(), 50);
            QCOMPARE(cb->itemText(0), seeded[0]);
            User::click(first.pc->tabBar(), first.pc->tabBar()->tabRect(1).center());
            User::click(cb);
            User::type(QStringLiteral("reload, ДТ"));
            User::key(Qt::Key_Return);
            User::type(QStringLiteral("rdfile config 3 1"));
            User::key(Qt::Key_Return);
            QCOMPARE(pty.read(100, 300), QByteArray("reload, \xC4\xD2\rrdfile config 3 1\r"));
        }
        TfmMain second(ini);
        QComboBox *cb = second.Console->cbTx;
        QCOMPARE(cb->count(), 50);
        QCOMPARE(cb->itemText(0), QStringLiteral("rdfile config 3 1"));
        QCOMPARE(cb->itemText(1), QStringLiteral("reload, ДТ"));
        QCOMPARE(cb->itemText(2), seeded[0]);
        QCOMPARE(cb->itemText(49), seeded[48]); // the older ones fell off, the 4th moved up
        QCOMPARE(cb->findText(seeded[49]), -1);
        QCOMPARE(cb->currentText(), QString());
    }
};

QTEST_MAIN(TstConsole)
#include "tst_console.moc"
