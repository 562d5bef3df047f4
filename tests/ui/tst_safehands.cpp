// The window at a live station, as a user handles it against tarn-emu: no
// blank write after a failed read without a question, "Стоп" for a transfer
// under way, and closing during a write that keeps the write unless the user
// says otherwise.
#include "UfmCheck.h"
#include "UfmConn.h"
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "common/LinkSetup.h"
#include "common/ModalCatcher.h"
#include "common/QuestionAnswers.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

using namespace std::chrono_literals;

class TstSafeHands : public QObject, TWindowOnEmulator {
    Q_OBJECT

    // Commands the controller received that write something.
    int writes() const
    {
        int n = 0;
        for (const QByteArray &c : emu->commands())
            n += c.startsWith("wrfile") || c.startsWith("reload");
        return n;
    }
    int tableReads() const
    {
        int n = 0;
        for (const QByteArray &c : emu->commands())
            n += c.startsWith("rdfile tanks.tbl");
        return n;
    }

    // A read through the tool button on a port that leads nowhere (the
    // wrong port), then the right port back, as the reconnect does it.
    void failReadOnAWrongPort()
    {
        const QString right = w->Link->Terminal->LinkSettings().Device;
        SetPort(*w->Link->Terminal, 1, tmp.filePath(QStringLiteral("no-such-port")));
        w->Link->Terminal->Close(); // the open attempt that follows fails
        QVERIFY(!w->Link->Terminal->IsOpen());
        {
            ModalCatcher error;
            clickTool(w->Actions->acIcRead);
            QCOMPARE(error.count, 1);
            QVERIFY2(error.texts.value(0).contains(QStringLiteral("no-such-port")), qPrintable(error.texts.value(0)));
        }
        SetPort(*w->Link->Terminal, 1, right);
        w->Link->TryOpenPort();
        QVERIFY(w->Link->Terminal->IsOpen());
    }

    // Loads a .cfg with tank 1 in use through the load button.
    void loadTankFile()
    {
        const QString file = tmp.filePath(QStringLiteral("tank.cfg"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<configure>\r\n<tanks>\r\n"
                "<item index=\"0\" active=\"1\" fuel_idx=\"0\" hmin=\"0\" hmax=\"2000\"/>\r\n"
                "</tanks>\r\n</configure>\r\n");
        f.close();
        w->Files->ChooseFile = [file](bool) { return file; };
        clickTool(w->Actions->acLoadFromFile);
    }

public:
    TstSafeHands() { commandTimeout = 5000ms; }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
        commandTimeout = 5000ms;
        reconnectInterval.reset();
    }

    // After a failed read the pages say they hold nothing; a write asks first,
    // "Отмена" (Enter) writes nothing, and the preview says what it would write.
    void blankPagesAfterAFailedReadAskBeforeAWrite()
    {
        QVERIFY(start());
        QVERIFY(w->tsConfig->lblNoConfig->isHidden());
        failReadOnAWrongPort();
        QVERIFY(w->Document->HoldsNoConfig());
        QVERIFY(w->tsConfig->lblNoConfig->isVisible());
        QCOMPARE(w->tsConfig->lblNoConfig->text(), QStringLiteral("Конфигурация не прочитана"));

        // Enter on the real question takes its default, "Отмена".
        QStringList asked;
        {
            ModalCatcher question([&](QWidget *dialog) {
                auto *box = qobject_cast<QMessageBox *>(dialog);
                QVERIFY(box);
                asked << box->objectName();
                User::key(Qt::Key_Return);
            });
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(question.count, 1);
            QVERIFY2(question.texts.value(0).startsWith(QStringLiteral(
                         "Страницы пусты: чтение из контроллера не удалось. Записать пустую конфигурацию в "
                         "контроллер?")),
                     qPrintable(question.texts.value(0)));
        }
        QCOMPARE(asked, QStringList{QStringLiteral("BlankWriteBox")});
        QCOMPARE(emu->commands().size(), 0);

        // "Да": the preview says it at its top; "Отмена" there writes nothing.
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::BlankWrite, TAnswer::Yes);
        QString summary;
        {
            ModalCatcher preview([&](QWidget *dialog) {
                auto *p = qobject_cast<TfmPreview *>(dialog);
                QVERIFY(p);
                summary = p->lblSummary->text();
                User::click(p->btnCancel);
            });
            clickTool(w->Actions->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        QVERIFY2(summary.startsWith(QStringLiteral("Страницы пусты: чтение из контроллера не удалось.")),
                 qPrintable(summary));
        QCOMPARE(writes(), 0);

        // A read that succeeds ends the state.
        clickTool(w->Actions->acIcRead);
        QVERIFY(!w->Document->HoldsNoConfig());
        QVERIFY(w->tsConfig->lblNoConfig->isHidden());
    }

    // The status bar: a long text elided with its whole in the tool tip; a
    // port change drops "не отвечает" and names the new port there, while the
    // title goes on naming the controller the pages were read from.
    void statusAndTitleFollowThePort()
    {
        commandTimeout = 1000ms;
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("1")}));
        clickTool(w->Actions->acIcRead);
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("Контроллер COM1")), qPrintable(w->windowTitle()));
        {
            // "Сравнить с контроллером" from the tool button's menu: the controller is silent.
            ModalCatcher timeout;
            QTimer menuWatch;
            menuWatch.setInterval(10);
            connect(&menuWatch, &QTimer::timeout, this, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible())
                    return;
                menuWatch.stop();
                User::click(menu, menu->actionGeometry(w->Actions->acCompareWithController).center());
            });
            menuWatch.start();
            clickTool(w->Actions->acCompare);
            QTRY_COMPARE(timeout.count, 1);
        }
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("Контроллер COM1")), qPrintable(w->windowTitle()));
        QVERIFY2(w->Status->PortText().endsWith(QStringLiteral("открыт, контроллер не отвечает")), qPrintable(w->Status->PortText()));
        QCOMPARE(w->Status->PortStatus->toolTip(), w->Status->PortText());
        // The emulator's long device name has the bar's room: the label shows it whole.
        QTRY_COMPARE(w->Status->PortStatus->text(), w->Status->PortText());
        QVERIFY(w->Status->PortStatus->fontMetrics().horizontalAdvance(w->Status->PortStatus->text())
                <= w->Status->PortStatus->contentsRect().width());

        ModalCatcher user([](QWidget *dialog) {
            auto *conn = qobject_cast<TfmConn *>(dialog);
            if (!conn) {
                dialog->close();
                return;
            }
            User::click(conn->eComPort);
            User::retype(QStringLiteral("7"));
            User::click(conn->btnOk);
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(user.count, 1);
        QCOMPARE(w->Link->Terminal->LinkSettings().PortNo, 7);
        QVERIFY2(!w->Status->PortText().contains(QStringLiteral("не отвечает")), qPrintable(w->Status->PortText()));
        QVERIFY2(w->Status->PortText().contains(QStringLiteral("COM7")), qPrintable(w->Status->PortText()));
        QCOMPARE(w->Status->PortStatus->toolTip(), w->Status->PortText());
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("Контроллер COM1: ")), qPrintable(w->windowTitle()));
    }

    // "Проверить" before the tables are read names them; its button reads them and checks again.
    void checkNamesTheTablesItCouldNotJudge()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        clickTool(w->Actions->acCheck);
        QVERIFY(w->CheckList->isVisible());
        QVERIFY(w->CheckList->lblUnchecked->isVisible());
        QCOMPARE(w->CheckList->lblUnchecked->text(),
                 QStringLiteral("Таблицы резервуаров 1, 2, 3, 4 не прочитаны и не проверены"));
        QCOMPARE(tableReads(), 0);
        ModalCatcher noError;
        User::click(w->CheckList->btnReadAndCheck);
        QCOMPARE(noError.count, 0);
        QCOMPARE(tableReads(), 4);
        QVERIFY(w->CheckList->lblUnchecked->isHidden());
        QVERIFY(w->CheckList->btnReadAndCheck->isHidden());
        for (int i = 0; i < 4; ++i)
            QVERIFY(w->Document->Tables[size_t(i)].Loaded);
    }

    // Esc during the save's read of the tables stops it after the table on
    // the line: nothing more is read, the file is not written, and the box says so.
    void escStopsTheTableReadsOfASave()
    {
        // The second table's answer waits at the gate while the user presses Esc.
        QVERIFY(start({QStringLiteral("--gate"), QStringLiteral("rdfile tanks.tbl "), QStringLiteral("--gate-count"),
                       QStringLiteral("2")}));
        clickTool(w->Actions->acIcRead);
        const QString file = tmp.filePath(QStringLiteral("saved.cfg"));
        w->Files->ChooseFile = [file](bool) { return file; };
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        QVERIFY(!w->Actions->acStop->isEnabled());
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::TransferStopped, TAnswer::Ok);
        QStringList progress;
        emu->whenGateHolds([&](const QByteArray &held) {
            QCOMPARE(held, QByteArray("rdfile tanks.tbl 1600 1600"));
            progress << w->Status->ProgressText();
            QVERIFY(w->Actions->acStop->isEnabled());
            QVERIFY(User::focus());
            User::key(Qt::Key_Escape);
            QVERIFY(emu->releaseGate());
        });
        clickTool(w->Actions->acWriteToFile);
        QCOMPARE(progress, QStringList{QStringLiteral("Чтение градуировочной таблицы резервуара 2: 1 из 4")});
        QCOMPARE(answers.ids(), QList<TQuestionId>{TQuestionId::TransferStopped});
        QCOMPARE(tableReads(), 2);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!w->Actions->acStop->isEnabled());
        QVERIFY(w->Status->ProgressText().isEmpty());
        // What was read stays read: the next save reads only the rest.
        answers.asked.clear();
        clickTool(w->Actions->acWriteToFile);
        QCOMPARE(answers.asked.size(), 0);
        QCOMPARE(tableReads(), 4);
        QVERIFY(QFile::exists(file));
    }

    // "Стоп" during a write of "config" says what the controller holds.
    void stopDuringAWriteSaysWhatTheControllerHolds()
    {
        // Three pieces are answered; the fourth waits at the gate while the user clicks "Стоп".
        QVERIFY(start({QStringLiteral("--config-size"), QStringLiteral("0"), QStringLiteral("--gate"),
                       QStringLiteral("wrfile config "), QStringLiteral("--gate-count"), QStringLiteral("4")}));
        loadTankFile();
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::TransferStopped, TAnswer::Ok);
        ModalCatcher preview(answerPreview(true));
        QString progress;
        emu->whenGateHolds([&](const QByteArray &) {
            progress = w->Status->ProgressText();
            User::click(w->Actions->ToolBar->widgetForAction(w->Actions->acStop));
            QVERIFY(emu->releaseGate());
        });
        clickTool(w->Actions->acIcWrite);
        QVERIFY2(progress.startsWith(QStringLiteral("Запись конфигурации")) && progress.contains(QStringLiteral("3 из")),
                 qPrintable(progress));
        QCOMPARE(answers.ids(), QList<TQuestionId>{TQuestionId::TransferStopped});
        const QString said = answers.texts(TQuestionId::TransferStopped).value(0);
        QCOMPARE(said, QStringLiteral("Запись в контроллер остановлена.\nКонтроллер содержит частично записанный "
                                      "файл \"config\": повторите запись."));
        int pieces = 0;
        for (const QByteArray &c : emu->commands())
            pieces += c.startsWith("wrfile config");
        QVERIFY2(pieces >= 3 && pieces <= 4, qPrintable(QString::number(pieces)));
        QVERIFY(w->Status->ResultText().isEmpty());
        QVERIFY(!w->Actions->acStop->isEnabled());
    }

    // Closing during a write: Enter on the real question keeps the window and the write.
    void enterOnTheCloseQuestionKeepsTheWrite()
    {
        // Two pieces are answered; the third waits at the gate while the user closes.
        QVERIFY(start({QStringLiteral("--config-size"), QStringLiteral("0"), QStringLiteral("--gate"),
                       QStringLiteral("wrfile config "), QStringLiteral("--gate-count"), QStringLiteral("3")}));
        loadTankFile();
        QStringList boxes;
        ModalCatcher catcher([&](QWidget *dialog) {
            if (auto *p = qobject_cast<TfmPreview *>(dialog)) {
                User::click(p->btnWrite);
            } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                boxes << box->objectName();
                User::key(Qt::Key_Return);
            }
        });
        QString progress;
        emu->whenGateHolds([&](const QByteArray &) {
            progress = w->Status->ProgressText();
            w->close();
            QVERIFY(emu->releaseGate());
        });
        clickTool(w->Actions->acIcWrite);
        QVERIFY2(progress.startsWith(QStringLiteral("Запись конфигурации")) && progress.contains(QStringLiteral("2 из")),
                 qPrintable(progress));
        QCOMPARE(boxes, QStringList{QStringLiteral("CloseDuringTransferBox")});
        QVERIFY(w->isVisible());
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        QCOMPARE(emu->file(QStringLiteral("config")).size(), 898);
    }

    // Abandoning a write to close: the statement, then the unsaved edits are
    // offered as closing offers them; "Отмена" keeps the window and the edits.
    void abandonedWriteStillOffersTheEdits()
    {
        // Two pieces are answered; the third waits at the gate while the user
        // closes. The port, closed to abandon the write, opens again within 300 ms.
        reconnectInterval = 300ms;
        QVERIFY(start({QStringLiteral("--config-size"), QStringLiteral("0"), QStringLiteral("--gate"),
                       QStringLiteral("wrfile config "), QStringLiteral("--gate-count"), QStringLiteral("3")}));
        loadTankFile();
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        QTRY_VERIFY(User::focus() == w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("АЗС 9"));
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::CloseDuringTransfer, TAnswer::Yes);
        answers.give(TQuestionId::UnsavedEdits, TAnswer::Cancel);
        QStringList errors;
        ModalCatcher catcher([&](QWidget *dialog) {
            if (auto *p = qobject_cast<TfmPreview *>(dialog)) {
                User::click(p->btnWrite);
            } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                errors << box->text();
                box->close();
            }
        });
        QString progress;
        emu->whenGateHolds([&](const QByteArray &) {
            progress = w->Status->ProgressText();
            w->close();
        });
        clickTool(w->Actions->acIcWrite);
        QVERIFY2(progress.startsWith(QStringLiteral("Запись конфигурации")) && progress.contains(QStringLiteral("2 из")),
                 qPrintable(progress));
        QTRY_COMPARE(answers.ids(), (QList<TQuestionId>{TQuestionId::CloseDuringTransfer, TQuestionId::UnsavedEdits}));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("Запись в контроллер прервана: программа закрывается.\n")),
                 qPrintable(errors[0]));
        QVERIFY(w->isVisible());
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("АЗС 9"));
        QTRY_VERIFY(w->Link->Terminal->IsOpen());
    }

    // The title's mark follows what the pages hold: a digit typed in a cell
    // counts, Escape takes it back and the mark with it, and closing then
    // asks nothing.
    void escapeInACellLeavesNoMark()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        QVERIFY(!w->isWindowModified());
        User::clickNode(w->tsConfig->tvConfig, PageCaption(TPage::Fuels));
        QTableView *grid = w->Pages->grFuel;
        const QModelIndex code = grid->model()->index(0, TFuelModel::Code);
        const QString held = code.data().toString();
        User::clickCell(grid, 0, TFuelModel::Code);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(User::focus()));
        User::key(Qt::Key_End);
        User::type(QStringLiteral("7"));
        QVERIFY(w->isWindowModified());
        User::key(Qt::Key_Escape);
        QTRY_VERIFY(!grid->indexWidget(code));
        QCOMPARE(code.data().toString(), held);
        QVERIFY(!w->isWindowModified());
        QVERIFY(!w->tsConfig->HasUnsavedEdits());

        // Closed as the title bar's button closes it.
        TQuestionAnswers none(w.get()); // any question fails the test
        QVERIFY(w->close());
        QCOMPARE(none.asked.size(), 0);
        QVERIFY(!w->isVisible());
    }

    // An edit taken back by the user is no edit; a real one is.
    void anEditTakenBackLeavesNoMark()
    {
        QVERIFY(start());
        clickTool(w->Actions->acIcRead);
        // A grid cell: another code, Enter, then the code it held, Enter.
        User::clickNode(w->tsConfig->tvConfig, PageCaption(TPage::Fuels));
        QTableView *grid = w->Pages->grFuel;
        const QModelIndex code = grid->model()->index(0, TFuelModel::Code);
        const QString held = code.data().toString();
        QVERIFY(User::editCell(grid, 0, TFuelModel::Code));
        User::retype(QStringLiteral("42"));
        User::key(Qt::Key_Return);
        QTRY_COMPARE(code.data().toString(), QStringLiteral("42"));
        QVERIFY(w->isWindowModified());
        QVERIFY(User::editCell(grid, 0, TFuelModel::Code));
        User::retype(held);
        User::key(Qt::Key_Return);
        QTRY_COMPARE(code.data().toString(), held);
        QVERIFY(!w->isWindowModified());

        // A number box: typing counts at once, Tab takes it; the same again back.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Сервер"));
        User::click(w->Pages->eWWWPort);
        QTRY_VERIFY(User::focus() == w->Pages->eWWWPort);
        const QString port = w->Pages->eWWWPort->text();
        User::retype(QStringLiteral("8081"));
        QVERIFY(w->isWindowModified());
        User::key(Qt::Key_Tab);
        QCOMPARE(w->Pages->eWWWPort->value(), std::optional<double>(8081));
        QVERIFY(w->isWindowModified());
        User::click(w->Pages->eWWWPort);
        QTRY_VERIFY(User::focus() == w->Pages->eWWWPort);
        User::retype(port);
        User::key(Qt::Key_Tab);
        QVERIFY(!w->isWindowModified());

        // A text box: a letter more, then erased.
        User::clickNode(w->tsConfig->tvConfig, PageCaption(TPage::Station));
        User::click(w->Pages->eAzsInfoAzs);
        QTRY_VERIFY(User::focus() == w->Pages->eAzsInfoAzs);
        User::key(Qt::Key_End);
        User::type(QStringLiteral("Я"));
        QVERIFY(w->isWindowModified());
        User::key(Qt::Key_Backspace);
        QVERIFY(!w->isWindowModified());

        // A tank's table read through its button and closed unchanged is no edit.
        {
            ModalCatcher editor;
            clickTableButton(0);
            QTRY_COMPARE(editor.count, 1);
        }
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(w->Document->Tables[0].Loaded);
        QVERIFY(!w->isWindowModified());

        // A real edit marks the title, and closing asks about it.
        User::clickNode(w->tsConfig->tvConfig, PageCaption(TPage::Fuels));
        QVERIFY(User::editCell(grid, 0, TFuelModel::Code));
        User::retype(QStringLiteral("42"));
        User::key(Qt::Key_Return);
        QVERIFY(w->isWindowModified());
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::UnsavedEdits, TAnswer::Cancel);
        QVERIFY(!w->close());
        QCOMPARE(answers.ids(), QList<TQuestionId>{TQuestionId::UnsavedEdits});
        QVERIFY(w->isVisible());
    }

    // A time-out's box says in words what failed and why; the command line
    // waits under the box's details button, which the user opens.
    void aTimeOutsBoxStartsWithWordsTheCommandInItsDetails()
    {
        commandTimeout = 1000ms;
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("0")}));
        QString text, details, shownDetails;
        ModalCatcher box([&](QWidget *dialog) {
            auto *b = qobject_cast<QMessageBox *>(dialog);
            QVERIFY(b);
            text = b->text();
            details = b->detailedText();
            QPushButton *more = nullptr;
            for (QPushButton *button : b->findChildren<QPushButton *>()) {
                if (button != b->button(QMessageBox::Ok))
                    more = button;
            }
            QVERIFY(more);
            User::click(more);
            for (QTextEdit *edit : b->findChildren<QTextEdit *>()) {
                if (edit->isVisible())
                    shownDetails = edit->toPlainText();
            }
            User::click(b->button(QMessageBox::Ok));
        });
        clickTool(w->Actions->acIcRead);
        QCOMPARE(box.count, 1);
        QCOMPARE(text, QStringLiteral("Не удалось прочитать конфигурацию из контроллера.\nКонтроллер не ответил за 1 с\n"
                                      "Контроллер не отвечает: проверьте кабель, питание контроллера и номер порта в "
                                      "«Связь»."));
        QCOMPARE(details, QStringLiteral("Команда: rdfile config 0 0"));
        QCOMPARE(shownDetails, details);
    }

    // The table button's read, silent: the question says it in words, and
    // the status bar says "не отвечает" as after any other read.
    void aSilentTableReadSaysSoInTheStatusBar()
    {
        commandTimeout = 1000ms;
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("1")}));
        clickTool(w->Actions->acIcRead);
        QVERIFY(!w->Status->PortText().contains(QStringLiteral("не отвечает")));
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::TableReadFailed, TAnswer::No);
        clickTableButton(0);
        QCOMPARE(answers.ids(), QList<TQuestionId>{TQuestionId::TableReadFailed});
        QVERIFY2(answers.texts(TQuestionId::TableReadFailed)[0].startsWith(
                     QStringLiteral("Не удалось прочитать градуировочную таблицу резервуара 1 из контроллера\n"
                                    "Контроллер не ответил за 1 с\n")),
                 qPrintable(answers.texts(TQuestionId::TableReadFailed)[0]));
        QVERIFY2(w->Status->PortText().endsWith(QStringLiteral("открыт, контроллер не отвечает")), qPrintable(w->Status->PortText()));
    }
};

QTEST_MAIN(TstSafeHands)
#include "tst_safehands.moc"
