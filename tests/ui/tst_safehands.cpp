// The window at a live station, as a user handles it against tarn-emu: no
// blank write after a failed read without a question, "Стоп" for a transfer
// under way, and closing during a write that keeps the write unless the user
// says otherwise.
#include "UfmCheck.h"
#include "UfmConn.h"
#include "UfmMain.h"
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
        const QString right = w->Terminal->LinkSettings().Device;
        SetPort(*w->Terminal, 1, tmp.filePath(QStringLiteral("no-such-port")));
        w->Terminal->Close(); // the open attempt that follows fails
        QVERIFY(!w->Terminal->IsOpen());
        {
            ModalCatcher error;
            clickTool(w->acIcRead);
            QCOMPARE(error.count, 1);
            QVERIFY2(error.texts.value(0).contains(QStringLiteral("no-such-port")), qPrintable(error.texts.value(0)));
        }
        SetPort(*w->Terminal, 1, right);
        w->TryOpenPort();
        QVERIFY(w->Terminal->IsOpen());
    }

    // Runs act once, from the event loop, as soon as the status bar's
    // progress shows text starting with `step` and holding `count`.
    void whenProgress(QTimer &probe, const QString &step, const QString &count, std::function<void()> act)
    {
        connect(&probe, &QTimer::timeout, this, [this, &probe, step, count, act] {
            const QString shown = w->ProgressText();
            if (!shown.startsWith(step) || !shown.contains(count))
                return;
            probe.stop();
            act();
        });
        probe.start(5);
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
        w->ChooseFile = [file](bool) { return file; };
        clickTool(w->acLoadFromFile);
    }

public:
    TstSafeHands() { commandTimeout = 5000ms; }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
        commandTimeout = 5000ms;
    }

    // After a failed read the pages say they hold nothing; a write asks first,
    // "Отмена" (Enter) writes nothing, and the preview says what it would write.
    void blankPagesAfterAFailedReadAskBeforeAWrite()
    {
        QVERIFY(start());
        QVERIFY(w->lblNoConfig->isHidden());
        failReadOnAWrongPort();
        QVERIFY(w->PagesHoldNoConfig());
        QVERIFY(w->lblNoConfig->isVisible());
        QCOMPARE(w->lblNoConfig->text(), QStringLiteral("Конфигурация не прочитана"));

        // Enter on the real question takes its default, "Отмена".
        QStringList asked;
        {
            ModalCatcher question([&](QWidget *dialog) {
                auto *box = qobject_cast<QMessageBox *>(dialog);
                QVERIFY(box);
                asked << box->objectName();
                User::key(Qt::Key_Return);
            });
            clickTool(w->acIcWrite);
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
            clickTool(w->acIcWrite);
            QCOMPARE(preview.count, 1);
        }
        QVERIFY2(summary.startsWith(QStringLiteral("Страницы пусты: чтение из контроллера не удалось.")),
                 qPrintable(summary));
        QCOMPARE(writes(), 0);

        // A read that succeeds ends the state.
        clickTool(w->acIcRead);
        QVERIFY(!w->PagesHoldNoConfig());
        QVERIFY(w->lblNoConfig->isHidden());
    }

    // The status bar: a long text elided with its whole in the tool tip; a
    // port change drops "не отвечает", and the title names the new port.
    void statusAndTitleFollowThePort()
    {
        commandTimeout = 1000ms;
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("1")}));
        clickTool(w->acIcRead);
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
                User::click(menu, menu->actionGeometry(w->acCompareWithController).center());
            });
            menuWatch.start();
            clickTool(w->acCompare);
            QTRY_COMPARE(timeout.count, 1);
        }
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("Контроллер COM1")), qPrintable(w->windowTitle()));
        QVERIFY2(w->StatusText().endsWith(QStringLiteral("открыт, контроллер не отвечает")), qPrintable(w->StatusText()));
        QCOMPARE(w->PortStatus->toolTip(), w->StatusText());
        // The emulator's long device name does not fit: the label ends in "…".
        QVERIFY2(w->PortStatus->text().endsWith(QChar(0x2026)), qPrintable(w->PortStatus->text()));
        QVERIFY(w->PortStatus->fontMetrics().horizontalAdvance(w->PortStatus->text())
                <= w->PortStatus->contentsRect().width());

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
        clickTool(w->acConfig);
        QCOMPARE(user.count, 1);
        QCOMPARE(w->Terminal->LinkSettings().PortNo, 7);
        QVERIFY2(!w->StatusText().contains(QStringLiteral("не отвечает")), qPrintable(w->StatusText()));
        QVERIFY2(w->StatusText().contains(QStringLiteral("COM7")), qPrintable(w->StatusText()));
        QCOMPARE(w->PortStatus->toolTip(), w->StatusText());
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("Контроллер COM7")), qPrintable(w->windowTitle()));
    }

    // "Проверить" before the tables are read names them; its button reads them and checks again.
    void checkNamesTheTablesItCouldNotJudge()
    {
        QVERIFY(start());
        clickTool(w->acIcRead);
        clickTool(w->acCheck);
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
            QVERIFY(w->TankTables[size_t(i)].Loaded);
    }

    // Esc during the save's read of the tables stops it after the table on
    // the line: nothing more is read, the file is not written, and the box says so.
    void escStopsTheTableReadsOfASave()
    {
        QVERIFY(start({QStringLiteral("--baud"), QStringLiteral("9600")}));
        clickTool(w->acIcRead);
        const QString file = tmp.filePath(QStringLiteral("saved.cfg"));
        w->ChooseFile = [file](bool) { return file; };
        User::clickNode(w->tvConfig, QStringLiteral("Резервуары"));
        QVERIFY(!w->acStop->isEnabled());
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::TransferStopped, TAnswer::Ok);
        QTimer probe;
        QStringList progress;
        whenProgress(probe, QStringLiteral("Чтение градуировочной таблицы резервуара 2"), QStringLiteral("1 из 4"),
                     [&] {
                         progress << w->ProgressText();
                         QVERIFY(w->acStop->isEnabled());
                         QVERIFY(User::focus());
                         User::key(Qt::Key_Escape);
                     });
        clickTool(w->acWriteToFile);
        QCOMPARE(progress, QStringList{QStringLiteral("Чтение градуировочной таблицы резервуара 2: 1 из 4")});
        QCOMPARE(answers.ids(), QList<TQuestionId>{TQuestionId::TransferStopped});
        QCOMPARE(tableReads(), 2);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!w->acStop->isEnabled());
        QVERIFY(w->ProgressText().isEmpty());
        // What was read stays read: the next save reads only the rest.
        answers.asked.clear();
        clickTool(w->acWriteToFile);
        QCOMPARE(answers.asked.size(), 0);
        QCOMPARE(tableReads(), 4);
        QVERIFY(QFile::exists(file));
    }

    // "Стоп" during a write of "config" says what the controller holds.
    void stopDuringAWriteSaysWhatTheControllerHolds()
    {
        QVERIFY(start({QStringLiteral("--config-size"), QStringLiteral("0"), QStringLiteral("--baud"),
                       QStringLiteral("9600")}));
        loadTankFile();
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::TransferStopped, TAnswer::Ok);
        ModalCatcher preview(answerPreview(true));
        QTimer probe;
        whenProgress(probe, QStringLiteral("Запись конфигурации"), QStringLiteral("3 из"),
                     [this] { User::click(w->MainToolBar->widgetForAction(w->acStop)); });
        clickTool(w->acIcWrite);
        QCOMPARE(answers.ids(), QList<TQuestionId>{TQuestionId::TransferStopped});
        const QString said = answers.texts(TQuestionId::TransferStopped).value(0);
        QCOMPARE(said, QStringLiteral("Запись в контроллер остановлена.\nКонтроллер содержит частично записанный "
                                      "файл \"config\": повторите запись."));
        int pieces = 0;
        for (const QByteArray &c : emu->commands())
            pieces += c.startsWith("wrfile config");
        QVERIFY2(pieces >= 3 && pieces <= 4, qPrintable(QString::number(pieces)));
        QVERIFY(w->ResultText().isEmpty());
        QVERIFY(!w->acStop->isEnabled());
    }

    // Closing during a write: Enter on the real question keeps the window and the write.
    void enterOnTheCloseQuestionKeepsTheWrite()
    {
        QVERIFY(start({QStringLiteral("--config-size"), QStringLiteral("0"), QStringLiteral("--baud"),
                       QStringLiteral("9600")}));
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
        QTimer probe;
        whenProgress(probe, QStringLiteral("Запись конфигурации"), QStringLiteral("2 из"), [this] { w->close(); });
        clickTool(w->acIcWrite);
        QCOMPARE(boxes, QStringList{QStringLiteral("CloseDuringTransferBox")});
        QVERIFY(w->isVisible());
        QCOMPARE(w->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        QCOMPARE(emu->file(QStringLiteral("config")).size(), 898);
    }

    // Abandoning a write to close: the statement, then the unsaved edits are
    // offered as closing offers them; "Отмена" keeps the window and the edits.
    void abandonedWriteStillOffersTheEdits()
    {
        QVERIFY(start({QStringLiteral("--config-size"), QStringLiteral("0"), QStringLiteral("--baud"),
                       QStringLiteral("9600")}));
        loadTankFile();
        User::clickNode(w->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        QTRY_VERIFY(User::focus() == w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("АЗС 9"));
        QVERIFY(w->HasUnsavedEdits());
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
        QTimer probe;
        whenProgress(probe, QStringLiteral("Запись конфигурации"), QStringLiteral("2 из"), [this] { w->close(); });
        clickTool(w->acIcWrite);
        QTRY_COMPARE(answers.ids(), (QList<TQuestionId>{TQuestionId::CloseDuringTransfer, TQuestionId::UnsavedEdits}));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("Запись в контроллер прервана: программа закрывается.\n")),
                 qPrintable(errors[0]));
        QVERIFY(w->isVisible());
        QVERIFY(w->HasUnsavedEdits());
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("АЗС 9"));
        QTRY_VERIFY(w->Terminal->IsOpen());
    }

    // The title's mark follows what the pages hold: a digit typed in a cell
    // counts, Escape takes it back and the mark with it, and closing then
    // asks nothing.
    void escapeInACellLeavesNoMark()
    {
        QVERIFY(start());
        clickTool(w->acIcRead);
        QVERIFY(!w->isWindowModified());
        User::clickNode(w->tvConfig, PageCaption(TPage::Fuels));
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
        QVERIFY(!w->HasUnsavedEdits());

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
        clickTool(w->acIcRead);
        // A grid cell: another code, Enter, then the code it held, Enter.
        User::clickNode(w->tvConfig, PageCaption(TPage::Fuels));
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
        User::clickNode(w->tvConfig, QStringLiteral("Сервер"));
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
        User::clickNode(w->tvConfig, PageCaption(TPage::Station));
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
        QVERIFY(w->TankTables[0].Loaded);
        QVERIFY(!w->isWindowModified());

        // A real edit marks the title, and closing asks about it.
        User::clickNode(w->tvConfig, PageCaption(TPage::Fuels));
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
        clickTool(w->acIcRead);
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
        clickTool(w->acIcRead);
        QVERIFY(!w->StatusText().contains(QStringLiteral("не отвечает")));
        TQuestionAnswers answers(w.get());
        answers.give(TQuestionId::TableReadFailed, TAnswer::No);
        clickTableButton(0);
        QCOMPARE(answers.ids(), QList<TQuestionId>{TQuestionId::TableReadFailed});
        QVERIFY2(answers.texts(TQuestionId::TableReadFailed)[0].startsWith(
                     QStringLiteral("Не удалось прочитать градуировочную таблицу резервуара 1 из контроллера\n"
                                    "Контроллер не ответил за 1 с\n")),
                 qPrintable(answers.texts(TQuestionId::TableReadFailed)[0]));
        QVERIFY2(w->StatusText().endsWith(QStringLiteral("открыт, контроллер не отвечает")), qPrintable(w->StatusText()));
    }
};

QTEST_MAIN(TstSafeHands)
#include "tst_safehands.moc"
