// The toolbar commands in the real window against tarn-emu: what the
// controller receives and what the user sees.
#include "ConfigPages.h"
#include "GridModels.h"
#include "UfmConn.h"
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "GutterEdit.h"
#include "UfmTankCalibration.h"
#include "common/LinkSetup.h"
#include "common/ModalCatcher.h"
#include "common/QuestionAnswers.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

QList<QByteArray> commandsSince(const EmuProcess &emu, qsizetype from)
{
    return emu.commands().mid(from);
}

} // namespace

class TstCommands : public QObject, TWindowOnEmulator {
    Q_OBJECT

    QList<QAction *> dataActions() const
    {
        return {w->Actions->acIcRead, w->Actions->acIcWrite, w->Actions->acWriteToFile, w->Actions->acLoadFromFile, w->Actions->acCheck, w->Actions->acCompare};
    }

    // Success paths wait with the controller's full time-out; the tests with a
    // controller that does not answer shorten the window's, once it is open.
    void shortTimeout() { SetCommandTimeout(*w->Link->Terminal, 700ms); }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
        commandTimeout.reset();
    }

    void readFillsThePages()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});
        QCOMPARE(w->Pages->dsFuel->rowCount(), 10);
        QCOMPARE(w->Pages->dsTank->rowCount(), 16);
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("АЗС №7"));
        QVERIFY(!w->Transfer->Busy());
        for (QAction *a : dataActions())
            QVERIFY(a->isEnabled());
    }

    void readFromSilentControllerShowsReasonAndLeavesPagesEmpty()
    {
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("0")}));
        shortTimeout();
        ModalCatcher catcher;
        clickTool(w->Actions->acIcRead);
        QCOMPARE(catcher.count, 1);
        QCOMPARE(catcher.texts[0], QStringLiteral("Не удалось прочитать конфигурацию из контроллера.\nКонтроллер не "
                                                  "ответил за 0,7 с\nКонтроллер не отвечает: проверьте кабель, питание "
                                                  "контроллера и номер порта в «Связь»."));
        // Until a command succeeds again, the status bar says so: an open port alone is no answer.
        QCOMPARE(w->Status->PortText(), QStringLiteral("COM1 (%1) открыт, контроллер не отвечает").arg(emu->device()));
        w->Link->TryOpenPort();
        QCOMPARE(w->Status->PortText(), QStringLiteral("COM1 (%1) открыт, контроллер не отвечает").arg(emu->device()));
        QCOMPARE(w->Pages->dsFuel->rowCount(), 0);
        QCOMPARE(w->Pages->dsTank->rowCount(), 0);
        QVERIFY(!w->Transfer->Busy());
        for (QAction *a : dataActions())
            QVERIFY(a->isEnabled());
    }

    // The controller answers again: the next command that succeeds clears the notice.
    void answerAfterTimeOutClearsTheNotice()
    {
        commandTimeout = 700ms; // the write's first piece is given up after that
        QVERIFY(start({QStringLiteral("--fail-wrfile"), QStringLiteral("1")}));
        clickTool(w->Actions->acIcRead);
        const QString open = QStringLiteral("COM1 (%1) открыт").arg(emu->device());
        QCOMPARE(w->Status->PortText(), open);
        // An edit, so that there is something to write.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        User::key(Qt::Key_End);
        User::type(QStringLiteral("x"));
        ModalCatcher catcher(answerPreview(true));
        clickTool(w->Actions->acIcWrite); // the first chunk is never answered
        QStringList boxes = catcher.texts;
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(QStringLiteral("Контроллер не отвечает")), qPrintable(boxes[0]));
        QCOMPARE(w->Status->PortText(), open + QStringLiteral(", контроллер не отвечает"));
        clickTool(w->Actions->acIcWrite);
        QCOMPARE(catcher.texts.size(), 1); // no error box this time
        QCOMPARE(w->Status->PortText(), open);
    }

    // "5x" in a fuel code cell, then the write command without leaving the
    // cell: one refusal, nothing sent, the cell still editing "5x".
    void refusedCellReportsOnceAndKeepsItsText()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Виды топлива"));
        QWidget *editor = User::editCell(w->Pages->grFuel, 0, TFuelModel::Code);
        QVERIFY(editor);
        User::retype(QStringLiteral("5x"));
        const qsizetype sent = emu->commands().size();
        ModalCatcher catcher(answerPreview(true));
        clickTool(w->Actions->acIcWrite);
        QTest::qWait(300);
        QCOMPARE(catcher.count, 1);
        QCOMPARE(catcher.texts[0], QStringLiteral("'5x' is not a valid integer value for field 'code'"));
        QCOMPARE(emu->commands().size(), sent);
        const QModelIndex cell = w->Pages->dsFuel->index(0, TFuelModel::Code);
        auto *edit = qobject_cast<QLineEdit *>(w->Pages->grFuel->indexWidget(cell));
        QVERIFY(edit);
        QCOMPARE(static_cast<QWidget *>(edit), editor);
        QCOMPARE(edit->text(), QStringLiteral("5x"));
        QTRY_COMPARE(User::focus(), editor);
        // Corrected, the write goes through.
        User::key(Qt::Key_Backspace);
        clickTool(w->Actions->acIcWrite);
        QCOMPARE(catcher.texts.size(), 1);
        QCOMPARE(uint8_t(emu->file(QStringLiteral("config")).at(ConfigImage::Fuels + 1)), uint8_t(5));
    }

    // OK in the connection dialog while a write runs asks first: "No" keeps
    // the dialog open and the port as it is; "Yes" closes the port.
    void connectionDialogAsksDuringATransfer()
    {
        // The write (of the empty editor's defaults) reads the controller
        // first; its answer waits at the gate while the user goes to «Связь».
        QVERIFY(start({QStringLiteral("--gate"), QStringLiteral("rdfile config ")}));
        QStringList questions;
        int answered = 0;
        int closesWhileBusy = 0;
        TTerminalLink observer;
        observer.OnClose = [&](TTerminal *) { closesWhileBusy += w->Transfer->Busy() ? 1 : 0; };
        w->Link->Terminal->AddLink(&observer);
        ModalCatcher catcher([&](QWidget *modal) {
            if (auto *conn = qobject_cast<TfmConn *>(modal)) {
                User::click(conn->btnOk);
                return;
            }
            if (auto *preview = qobject_cast<TfmPreview *>(modal)) {
                User::click(preview->btnCancel);
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return;
            if (box->icon() == QMessageBox::Question) {
                questions << box->text();
                QCOMPARE(closesWhileBusy, 0); // asked before anything happens to the port
                // First "No": the dialog stays; then OK again and "Yes".
                User::click(box->button(++answered == 1 ? QMessageBox::No : QMessageBox::Yes));
            } else {
                User::click(box->button(QMessageBox::Ok));
            }
        });
        bool busyAtTheGate = false;
        emu->whenGateHolds([&](const QByteArray &) {
            busyAtTheGate = w->Transfer->Busy();
            clickTool(w->Actions->acConfig);
        });
        clickTool(w->Actions->acIcWrite);
        w->Link->Terminal->RemoveLink(&observer);
        QVERIFY(busyAtTheGate);
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions[0], QStringLiteral("Идёт обмен с контроллером. Сменить порт и прервать обмен?\n\n"
                                              "Прерванная запись оставит в контроллере частично записанный файл: "
                                              "после смены порта повторите запись."));
        QCOMPARE(closesWhileBusy, 1);
        QVERIFY(!w->Transfer->Busy());
    }

    void writeWithoutEditsSaysThereIsNothingToWrite()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        QString summary;
        bool canWrite = true;
        ModalCatcher catcher([&](QWidget *dialog) {
            if (auto *preview = qobject_cast<TfmPreview *>(dialog)) {
                summary = preview->lblSummary->text();
                canWrite = preview->btnWrite->isVisible();
                User::click(preview->btnCancel);
            }
        });
        clickTool(w->Actions->acIcWrite);
        QCOMPARE(catcher.count, 1);
        QCOMPARE(summary, QStringLiteral("Различий нет: контроллер уже содержит эту конфигурацию. Записывать нечего."));
        QVERIFY(!canWrite);
        // What the controller holds was known from the read: nothing more was sent.
        QCOMPARE(emu->commands(), QList<QByteArray>{"rdfile config 0 0"});
    }

    void loadedTablesAreWrittenOnceAtTheirOffsets()
    {
        QVERIFY(start());
        const QString file = tmp.filePath(QStringLiteral("two-tables.cfg"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<configure>\r\n<tanks>\r\n"
                    "<item index=\"0\" active=\"1\" fuel_idx=\"0\" hmin=\"0\" hmax=\"20\"><tbl>"
                    "<item level=\"0\" volume=\"5\"/><item level=\"10\" volume=\"7\"/></tbl></item>\r\n"
                    "<item index=\"3\" active=\"1\" fuel_idx=\"0\" hmin=\"0\" hmax=\"10\"><tbl>"
                    "<item level=\"10\" volume=\"9\"/></tbl></item>\r\n"
                    "<item index=\"5\" active=\"1\" fuel_idx=\"0\" hmin=\"0\" hmax=\"10\"/>\r\n"
                    "</tanks>\r\n</configure>\r\n");
        }
        w->Files->ChooseFile = [&](bool save) { return save ? QString() : file; };
        clickTool(w->Actions->acLoadFromFile);
        QCOMPARE(w->Pages->dsTank->rowCount(), 16);
        const QByteArray before = emu->file(QStringLiteral("tanks.tbl"));
        writeThroughPreview();
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        const QByteArray after = emu->file(QStringLiteral("tanks.tbl"));
        QByteArray table0(1600, '\0'), table3(1600, '\0');
        table0[0] = 5;
        table0[4] = 7;
        table3[4] = 9;
        QCOMPARE(after.mid(0, 1600), table0);
        QCOMPARE(after.mid(4800, 1600), table3);
        QCOMPARE(after.mid(1600, 3200), before.mid(1600, 3200));
        QCOMPARE(after.mid(6400), before.mid(6400));
        // Only the two tables were written, each at its own offsets.
        for (const QByteArray &c : emu->commands()) {
            if (!c.startsWith("wrfile tanks.tbl "))
                continue;
            const int offset = c.split(' ').at(2).toInt();
            QVERIFY2((offset >= 0 && offset < 1600) || (offset >= 4800 && offset < 6400), c.constData());
        }
        // Written once: a second write finds nothing that differs and sends nothing.
        const qsizetype sent = emu->commands().size();
        {
            ModalCatcher again(answerPreview(true));
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(again.count, 1);
        }
        QCOMPARE(emu->commands().size(), sent);
    }

    // While a command runs, the actions on the configuration are disabled, on
    // the page they belong to and after a round through the other tab;
    // "Связь" stays, to leave a command that does not end.
    void actionsDuringACommand()
    {
        // The read's answer waits at the gate while the user looks.
        QVERIFY(start({QStringLiteral("--gate"), QStringLiteral("rdfile config ")}));
        const QList<QPair<QAction *, bool>> table{
            {w->Actions->acIcRead, false},      {w->Actions->acIcWrite, false}, {w->Actions->acWriteToFile, false},
            {w->Actions->acLoadFromFile, false}, {w->Actions->acCheck, false},   {w->Actions->acCompare, false},
            {w->Actions->acConfig, true},
        };
        QStringList wrong;
        bool busy = false;
        auto look = [&](const QString &when) {
            for (const auto &[action, enabled] : table) {
                QWidget *button = w->Actions->ToolBar->widgetForAction(action);
                if (action->isEnabled() != enabled || button->isEnabled() != enabled)
                    wrong << QStringLiteral("%1 %2: %3").arg(action->objectName(), when,
                                                            action->isEnabled() ? "enabled" : "disabled");
            }
        };
        emu->whenGateHolds([&](const QByteArray &) {
            busy = w->Transfer->Busy();
            look(QStringLiteral("during the read"));
            clickTab(w->tsTerminal);
            clickTab(w->tsConfig);
            look(QStringLiteral("back on the pages"));
            QVERIFY(emu->releaseGate());
        });
        clickTool(w->Actions->acIcRead);
        QVERIFY(busy); // the look was taken while the read ran
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        QCOMPARE(w->Pages->dsTank->rowCount(), 16);
        for (const auto &row : table)
            QVERIFY2(row.first->isEnabled(), qPrintable(row.first->objectName()));
    }

    void progressShownDuringWrite()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("AZS 8"));
        w->Document->Tables[1].Loaded = w->Document->Tables[1].Modified = true;
        // What the status bar shows, each time the transfer moves on.
        QStringList seen;
        const QMetaObject::Connection probe = connect(w->Transfer, &TTransferRunner::progressChanged, this, [&] {
            const QString text = w->Status->ProgressText();
            if (!text.isEmpty() && (seen.isEmpty() || seen.last() != text))
                seen << text;
        });
        writeThroughPreview();
        disconnect(probe);
        const QString all = seen.join('|');
        // The controller's table is read for the preview, the changed pieces written, then read back.
        QVERIFY2(seen.contains(QStringLiteral("Чтение резервуара 2…")), qPrintable(all));
        QVERIFY2(seen.contains(QStringLiteral("Проверка конфигурации…")), qPrintable(all));
        QVERIFY2(seen.filter(QStringLiteral("Запись резервуара 2: ")).size() > 3, qPrintable(all));
        QVERIFY2(seen.contains(QStringLiteral("Проверка резервуара 2…")), qPrintable(all));
        QVERIFY(w->Status->ProgressText().isEmpty());
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        // Another port may lead to another controller: the result line goes with the port.
        ModalCatcher port([](QWidget *dialog) {
            if (qobject_cast<TfmConn *>(dialog)) {
                User::retype(QStringLiteral("9"));
                User::key(Qt::Key_Return);
            }
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(port.count, 1);
        QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, 9);
        QCOMPARE(w->Status->ResultText(), QString());
    }

    void connectionDialog()
    {
        QVERIFY(start());
        // Empty field: OK disabled; Cancel keeps the number and still makes an open attempt.
        w->Link->Terminal->Close();
        ModalCatcher cancel([](QWidget *dialog) {
            auto *conn = qobject_cast<TfmConn *>(dialog);
            if (!conn)
                return;
            QCOMPARE(User::focus(), static_cast<QWidget *>(conn->eComPort));
            User::key(Qt::Key_A, Qt::ControlModifier);
            User::key(Qt::Key_Backspace);
            QVERIFY(!conn->btnOk->isEnabled());
            User::key(Qt::Key_Return); // Enter does not confirm
            QVERIFY(conn->isVisible());
            User::click(conn->btnCancel);
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(cancel.count, 1);
        QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, 1);
        QVERIFY(w->Link->Terminal->IsOpen());
        QCOMPARE(w->Status->PortText(), QStringLiteral("COM1 (%1) открыт").arg(emu->device()));
    }

    void connectionDialogOkReopensAndSaves()
    {
        QVERIFY(start());
        int closes = 0;
        TTerminalLink observer;
        observer.OnClose = [&](TTerminal *) { ++closes; };
        w->Link->Terminal->AddLink(&observer);
        auto setNumber = [](const QString &n) {
            return [n](QWidget *dialog) {
                if (qobject_cast<TfmConn *>(dialog)) {
                    User::retype(n);
                    User::key(Qt::Key_Return);
                }
            };
        };
        {
            ModalCatcher same(setNumber(QStringLiteral("1")));
            clickTool(w->Actions->acConfig);
        }
        QCOMPARE(closes, 1); // closed and opened again under the same number
        QVERIFY(w->Link->Terminal->IsOpen());
        {
            ModalCatcher missing(setNumber(QStringLiteral("9")));
            clickTool(w->Actions->acConfig);
        }
        w->Link->Terminal->RemoveLink(&observer);
        QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, 9);
        QVERIFY(!w->Link->Terminal->IsOpen());
        QVERIFY2(w->Status->PortText().startsWith(QStringLiteral("COM9 (/dev/ttyS8): ")), qPrintable(w->Status->PortText()));
        QCOMPARE(QSettings(w->IniPath(), QSettings::IniFormat).value(QStringLiteral("conn/port")).toInt(), 9);
        QVERIFY(w->Link->ReconnectTimer->isActive());
    }

    // «Связь» shows the INI's command time-out in seconds; the user tabs to
    // it and types another: the INI keeps it and the window's commands wait so long.
    void connectionDialogSetsTheCommandTimeout()
    {
        commandTimeout = 2500ms;
        const bool started = start({QStringLiteral("--silent-after"), QStringLiteral("0")});
        commandTimeout.reset();
        QVERIFY(started);
        double shown = 0;
        QString suffix;
        ModalCatcher conn([&](QWidget *dialog) {
            auto *c = qobject_cast<TfmConn *>(dialog);
            if (!c)
                return;
            shown = c->eTimeout->value();
            suffix = c->eTimeout->suffix();
            User::key(Qt::Key_Tab);
            QCOMPARE(User::focus(), static_cast<QWidget *>(c->eTimeout));
            QCOMPARE(c->lblTimeout->buddy(), static_cast<QWidget *>(c->eTimeout));
            QCOMPARE(c->lblTimeout->text(), QStringLiteral("&Ожидание ответа:"));
            User::retype(QStringLiteral("1"));
            User::key(Qt::Key_Return);
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(conn.count, 1);
        QCOMPARE(shown, 2.5);
        QCOMPARE(suffix, QStringLiteral(" с"));
        QCOMPARE(QSettings(w->IniPath(), QSettings::IniFormat).value(QStringLiteral("conn/timeout")).toInt(), 1000);
        QCOMPARE(int(w->Link->Terminal->LinkSettings().CommandTimeout.count()), 1000);

        ModalCatcher error;
        clickTool(w->Actions->acIcRead);
        QCOMPARE(error.count, 1);
        QVERIFY2(error.texts.value(0).contains(QStringLiteral("Контроллер не ответил за 1 с")),
                 qPrintable(error.texts.value(0)));
    }

    void saveReadsTablesOfTanksInUse()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        const QString file = tmp.filePath(QStringLiteral("station.cfg"));
        w->Files->ChooseFile = [&](bool) { return file; };
        clickTool(w->Actions->acWriteToFile);
        const auto sent = commandsSince(*emu, 1);
        QCOMPARE(sent, (QList<QByteArray>{"rdfile tanks.tbl 0 1600", "rdfile tanks.tbl 1600 1600",
                                          "rdfile tanks.tbl 3200 1600", "rdfile tanks.tbl 4800 1600"}));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count("<tbl>"), 4);
        QCOMPARE(w->Files->SaveDialogFile, file);
    }

    void saveWithSilentControllerSaysWhichTablesWereLeftOut()
    {
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("1")}));
        shortTimeout();
        clickTool(w->Actions->acIcRead);
        const QString file = tmp.filePath(QStringLiteral("partial.cfg"));
        w->Files->ChooseFile = [&](bool) { return file; };
        ModalCatcher catcher;
        clickTool(w->Actions->acWriteToFile);
        QCOMPARE(catcher.count, 1);
        QVERIFY2(catcher.texts[0].contains(QStringLiteral("резервуаров 1, 2, 3, 4")), qPrintable(catcher.texts[0]));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray doc = f.readAll();
        QVERIFY(!doc.contains("<tbl"));
        QVERIFY(doc.contains("<tanks>"));
        // Only one table was tried: a controller that does not answer is not asked sixteen times.
        QCOMPARE(emu->commands().size(), 2);
    }

    void editedTableGoesToTheControllerWithTheNextWrite()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        // hmax as the grid holds it, not yet stored: 30 gives four rows.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        QVERIFY(User::editCell(w->Pages->grTank, 0, TTankModel::HMax));
        User::retype(QStringLiteral("30"));
        int rows = -1;
        ModalCatcher catcher([&](QWidget *dialog) {
            if (auto *cal = qobject_cast<TfmTankCalibration *>(dialog)) {
                rows = cal->RowCount;
                User::key(Qt::Key_A, Qt::ControlModifier);
                User::paste(QStringLiteral("1\n2\n3\n4"));
                User::click(cal->btnOk);
            }
        });
        clickTableButton(0);
        QCOMPARE(rows, 4);
        QCOMPARE(emu->commands().mid(1), QList<QByteArray>{"rdfile tanks.tbl 0 1600"});
        QVERIFY(w->Document->Tables[0].Loaded && w->Document->Tables[0].Modified);
        QCOMPARE(w->Document->Tables[0].HMax, 30);
        const QByteArray before = emu->file(QStringLiteral("tanks.tbl"));
        writeThroughPreview();
        // The reads for the pages and the editor stand for what the controller
        // holds: only the piece with hmax and the table's first piece differ;
        // each is sent and its file read back.
        const auto sent = emu->commands().mid(2);
        QCOMPARE(sent.size(), 5);
        QVERIFY2(sent[0].startsWith("wrfile config 256 "), sent[0].constData());
        QCOMPARE(sent.mid(1, 2), (QList<QByteArray>{"reload", "rdfile config 0 0"}));
        QCOMPARE(sent[3].toUpper(), "WRFILE TANKS.TBL 0 " + QByteArray("01000000020000000300000004000000")
                                        + before.mid(16, 16).toHex().toUpper());
        QCOMPARE(sent[4], QByteArray("rdfile tanks.tbl 0 1600"));
        QVERIFY(!w->Document->Tables[0].Modified);
        const QByteArray after = emu->file(QStringLiteral("tanks.tbl"));
        QCOMPARE(after.left(16), QByteArray("\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0", 16));
        QCOMPARE(after.mid(16, 1584), before.mid(16, 1584)); // entries past the rows kept
        QCOMPARE(after.mid(1600), before.mid(1600));
    }

    // The table button while a write waits for the controller: the editor
    // does not open (the write would clear the table's flag over an edit).
    void tableEditorWaitsForARunningCommand()
    {
        // The read and the write's piece are answered, the piece only once the
        // user has clicked (at the gate); "reload" after it never is.
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("2"), QStringLiteral("--gate"),
                       QStringLiteral("wrfile config ")}));
        clickTool(w->Actions->acIcRead);
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("AZS 8"));
        SetCommandTimeout(*w->Link->Terminal, TLinkSettings::DefaultCommandTimeout); // the wait the button is clicked in
        QStringList boxes;
        bool clicked = false;
        ModalCatcher catcher([&](QWidget *dialog) {
            if (auto *preview = qobject_cast<TfmPreview *>(dialog)) {
                User::click(preview->btnWrite);
            } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                boxes << box->text();
                box->close();
            }
        });
        QString progress;
        emu->whenGateHolds([&](const QByteArray &) {
            QVERIFY(w->Transfer->Busy());
            progress = w->Status->ProgressText();
            User::reactivate(w.get());
            clickTableButton(0);
            clicked = true;
            // What follows the piece is given up soon.
            shortTimeout();
            QVERIFY(emu->releaseGate());
        });
        clickTool(w->Actions->acIcWrite);
        QVERIFY(clicked);
        QVERIFY2(progress.startsWith(QStringLiteral("Запись конфигурации")), qPrintable(progress));
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes[0], QStringLiteral("Дождитесь окончания обмена с контроллером."));
        QCOMPARE(boxes.size(), 2); // then the write's time-out
        QVERIFY2(boxes[1].startsWith(QStringLiteral("Не удалось записать конфигурацию в контроллер.\nКонтроллер не "
                                                    "ответил за ")),
                 qPrintable(boxes[1]));
        const QList<QByteArray> sent = emu->commands();
        QVERIFY(std::none_of(sent.begin(), sent.end(), [](const QByteArray &c) { return c.startsWith("rdfile tanks.tbl"); }));
    }

    void tableReadFailureIsAnnouncedBeforeTheEditorOpens()
    {
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("1")}));
        shortTimeout();
        clickTool(w->Actions->acIcRead);
        ModalCatcher catcher([](QWidget *box) {
            if (auto *mb = qobject_cast<QMessageBox *>(box))
                User::click(mb->button(QMessageBox::No));
        });
        clickTableButton(0);
        QCOMPARE(catcher.count, 1);
        QVERIFY2(catcher.texts[0].startsWith(QStringLiteral("Не удалось прочитать градуировочную таблицу резервуара 1 "
                                                            "из контроллера\nКонтроллер не ответил за 0,7 с\n")),
                 qPrintable(catcher.texts[0]));
        QVERIFY(!w->Document->Tables[0].Loaded);
        // As after any read the controller left unanswered, the status bar says so.
        QVERIFY2(w->Status->PortText().endsWith(QStringLiteral("открыт, контроллер не отвечает")), qPrintable(w->Status->PortText()));
        QVERIFY(!w->Transfer->Busy());
    }

    // Closing the window mid-write asks, says what a write cut short leaves,
    // and before the window goes says what the controller holds.
    void closingWhileWritingSaysWhatTheControllerHolds()
    {
        // The table's second piece waits at the gate: its first is answered.
        QVERIFY(start({QStringLiteral("--gate"), QStringLiteral("wrfile tanks.tbl "), QStringLiteral("--gate-count"),
                       QStringLiteral("2")}));
        clickTool(w->Actions->acIcRead);
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("AZS 8"));
        TTankTable &table = w->Document->Tables[1];
        for (int j = 0; j < TTankTable::Entries; ++j)
            table.Volumes[j] = 7 * j + 1;
        table.Loaded = table.Modified = true;

        QStringList questions, errors, unsaved;
        ModalCatcher catcher([&](QWidget *dialog) {
            if (auto *preview = qobject_cast<TfmPreview *>(dialog)) {
                User::click(preview->btnWrite);
            } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                // After the statement, the edits the write did not take are offered: the user lets them go.
                if (box->objectName() == QLatin1String("UnsavedEditsBox")) {
                    unsaved << box->text();
                    User::click(box->findChild<QPushButton *>(QStringLiteral("btnDiscardEdits")));
                    return;
                }
                const bool question = box->icon() == QMessageBox::Question;
                (question ? questions : errors) << box->text();
                User::click(box->button(question ? QMessageBox::Yes : QMessageBox::Ok));
            }
        });
        QString progress;
        emu->whenGateHolds([&](const QByteArray &) {
            progress = w->Status->ProgressText();
            w->close();
        });
        clickTool(w->Actions->acIcWrite);
        // Closed once a piece of the table was answered.
        QVERIFY2(progress.startsWith(QStringLiteral("Запись резервуара 2: "))
                     && !progress.startsWith(QStringLiteral("Запись резервуара 2: 0 ")),
                 qPrintable(progress));
        QCOMPARE(questions, QStringList{QStringLiteral("Идёт запись в контроллер. Прервать её и закрыть программу?\n\n"
                                                       "Прерванная запись может оставить в контроллере частично "
                                                       "записанный файл: перед закрытием программа скажет, что он "
                                                       "содержит.")});
        QCOMPARE(errors, QStringList{QStringLiteral("Запись в контроллер прервана: программа закрывается.\n"
                                                    "Конфигурация записана и принята в работу; таблица резервуара 2 "
                                                    "в файле \"tanks.tbl\" записана частично: повторите запись.")});
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(unsaved.size(), 1);
        QVERIFY(!w->Link->Terminal->IsOpen());
    }

    void closingWhileBusyAbandonsTheTransfer()
    {
        // The read reaches the controller and is held there, never answered.
        QVERIFY(start({QStringLiteral("--gate"), QStringLiteral("rdfile config "), QStringLiteral("--gate-before-run")}));
        SetCommandTimeout(*w->Link->Terminal, 60s); // only the close may end this wait
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::CloseDuringTransfer, TAnswer::Yes);
        ModalCatcher errors;
        emu->whenGateHolds([this](const QByteArray &) { w->close(); });
        QElapsedTimer timer;
        timer.start();
        clickTool(w->Actions->acIcRead);
        QVERIFY(timer.elapsed() < 10000);
        // The question only: no error box for the abandoned read.
        QCOMPARE(questions.texts(TQuestionId::CloseDuringTransfer),
                 QStringList{QStringLiteral("Идёт обмен с контроллером. Прервать его и закрыть программу?")});
        QCOMPARE(errors.count, 0);
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!w->Link->Terminal->IsOpen());
    }
};

QTEST_MAIN(TstCommands)
#include "tst_commands.moc"
