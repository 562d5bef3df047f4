// What the window says at a live station, as an engineer meets it against the
// emulator: a write that fails or is abandoned says what the controller holds
// and no more; a stop that came too late says so; a network link's boxes give
// the server's advice; "Связь" stays usable while a command waits.
#include "MainStatus.h"
#include "StationDocument.h"
#include "TransferRunner.h"
#include "UfmCheck.h"
#include "UfmConn.h"
#include "common/Ser2net.h"
#include "common/WindowOnEmulator.h"
#include "config/TankTable.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace std::chrono_literals;

class TstPlainWords : public QObject, public TWindowOnEmulator {
    Q_OBJECT

    // The controller's tables 1 to 4 on the pages, as a .cfg carrying them
    // puts them there (to be written with the configuration); those of
    // `changed` (indexes) have one volume more.
    void controllerTablesChanged(const QList<int> &changed)
    {
        const QByteArray held = emu->file(QStringLiteral("tanks.tbl"));
        for (int i = 0; i < 4; ++i) {
            TTankTable &t = w->Document->Tables[size_t(i)];
            QByteArray bytes = held.mid(i * TTankTable::Bytes, TTankTable::Bytes);
            if (changed.contains(i))
                bytes[4 * 5] = char(bytes[4 * 5] + 1); // the volume at 50 mm
            t.FillFromBytes(bytes);
            t.Loaded = t.Modified = true;
        }
    }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
    }

    // The write's first read fails: the box ends with what the controller holds.
    void failedWriteSaysNothingWasWritten()
    {
        commandTimeout = 300ms;
        QVERIFY(start({QStringLiteral("--silent-after"), QStringLiteral("0")}));
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::BlankWrite, TAnswer::Yes);
        ModalCatcher boxes;
        clickTool(w->Actions->acIcWrite);
        QTRY_COMPARE(boxes.count, 1);
        const QString text = boxes.texts.value(0);
        QVERIFY2(text.startsWith(QStringLiteral("Не удалось прочитать конфигурацию из контроллера")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nВ контроллер ничего не записано.\n")), qPrintable(text));
        QVERIFY(emu->commands().size() >= 1);
        for (const QByteArray &c : emu->commands())
            QVERIFY2(!c.startsWith("wrfile"), c.constData());
    }

    // The window closed while tank 1's table goes out; tank 2's was to
    // follow, tanks 3 and 4 held what the pages hold: the statement names
    // only tanks 1 and 2, and the window stays until it is answered.
    void closedMidWriteNamesOnlyWhatWasPlanned()
    {
        emu = std::make_unique<EmuProcess>(QStringList{QStringLiteral("--gate"), QStringLiteral("wrfile tanks.tbl 0 ")});
        QVERIFY(emu->start());
        QVERIFY(openWindow(emu->device()));
        (void)QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 5000);
        readFromController();
        controllerTablesChanged({0, 1});
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::CloseDuringTransfer, TAnswer::Yes);
        questions.give(TQuestionId::UnsavedEdits, TAnswer::Discard);
        QStringList statements;
        bool windowShown = false;
        ModalCatcher boxes([&](QWidget *modal) {
            if (auto *preview = qobject_cast<TfmPreview *>(modal)) {
                User::click(preview->btnWrite);
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                statements << box->text();
                windowShown = w->isVisible();
                User::click(box->button(QMessageBox::Ok));
            } else {
                modal->close();
            }
        });
        emu->whenGateHolds([this](const QByteArray &) { QVERIFY(!w->close()); });
        clickTool(w->Actions->acIcWrite);
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(questions.texts(TQuestionId::CloseDuringTransfer).size(), 1);
        QCOMPARE(statements, QStringList{QStringLiteral("Запись в контроллер прервана: программа закрывается.\n"
                                                        "Конфигурация контроллера не изменена; таблица резервуара 1 "
                                                        "в файле \"tanks.tbl\" может быть записана частично; таблица "
                                                        "резервуара 2 не записана, в контроллере прежняя: повторите "
                                                        "запись.")});
        QVERIFY(windowShown);
    }

    // "Стоп" after the first piece of tank 2's table: a warning, the offer to
    // write again or to put back the old table; the status says the table is
    // partly written until it is whole.
    void stoppedTableWrite_data()
    {
        QTest::addColumn<TAnswer>("answer");
        QTest::newRow("put back") << TAnswer::PutBack;
        QTest::newRow("write again") << TAnswer::WriteAgain;
    }
    void stoppedTableWrite()
    {
        QFETCH(TAnswer, answer);
        emu = std::make_unique<EmuProcess>(QStringList{QStringLiteral("--gate"), QStringLiteral("wrfile tanks.tbl 1600 ")});
        QVERIFY(emu->start());
        QVERIFY(openWindow(emu->device()));
        (void)QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 5000);
        const QByteArray before = emu->file(QStringLiteral("tanks.tbl"));
        readFromController();
        controllerTablesChanged({1});
        QByteArray wanted = w->Document->Tables[1].ToBytes();
        wanted[100] = char(wanted[100] + 1); // a second piece differs: the stop comes between the two
        w->Document->Tables[1].FillFromBytes(wanted);
        // The check list shows, as the engineer keeps it open while writing.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        User::key(Qt::Key_F7);
        QTRY_VERIFY(w->CheckList->isVisible());
        const auto partlyFindings = [this] {
            QStringList texts;
            QTreeWidget *list = w->CheckList->lvCheck;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                if (list->topLevelItem(i)->text(TfmCheck::ColId) == QLatin1String("table-partly-written"))
                    texts << list->topLevelItem(i)->text(TfmCheck::ColText);
            }
            return texts;
        };
        QCOMPARE(partlyFindings(), QStringList());
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::WriteStoppedPartly, answer);
        // What the window says as the question comes.
        QList<int> partly;
        QString warning;
        QStringList found;
        const auto answerer = w->Ask;
        w->Ask = [&, answerer](const TQuestion &q) {
            if (q.Id == TQuestionId::WriteStoppedPartly) {
                partly = w->Document->PartlyWritten();
                warning = w->Status->WarningText();
                found = partlyFindings();
            }
            return answerer(q);
        };
        emu->whenGateHolds([&](const QByteArray &) {
            User::click(w->Actions->ToolBar->widgetForAction(w->Actions->acStop));
            QVERIFY(emu->releaseGate());
        });
        ModalCatcher previews(answerPreview(true));
        clickTool(w->Actions->acIcWrite);
        QCOMPARE(questions.texts(TQuestionId::WriteStoppedPartly),
                 QStringList{QStringLiteral("Запись в контроллер остановлена.\nКонфигурация контроллера не изменена; "
                                            "таблица резервуара 2 в файле \"tanks.tbl\" записана частично: повторите "
                                            "запись.\n\nЗаписать снова или вернуть в контроллер таблицу резервуара 2, "
                                            "которая была в нём до записи (из резервной копии)?")});
        QCOMPARE(questions.asked.size(), 1);
        QCOMPARE(partly, QList<int>{1});
        QCOMPARE(warning, QStringLiteral("Таблица резервуара 2 в контроллере записана частично: запишите её снова"));
        QCOMPARE(found, QStringList{QStringLiteral("Таблица резервуара 2 в контроллере записана частично: запишите её снова")});
        // The answer's work follows once the stopped write has wound up.
        const QByteArray expected = answer == TAnswer::PutBack ? before.mid(TTankTable::Bytes, TTankTable::Bytes) : wanted;
        QTRY_COMPARE(emu->file(QStringLiteral("tanks.tbl")).mid(TTankTable::Bytes, TTankTable::Bytes), expected);
        QTRY_VERIFY(!w->Transfer->Busy());
        QTRY_COMPARE(w->Status->WarningText(), QString());
        QVERIFY(w->Document->PartlyWritten().isEmpty());
        QCOMPARE(partlyFindings(), QStringList());
        QCOMPARE(w->Status->ResultText(), answer == TAnswer::PutBack
                                              ? QStringLiteral("В контроллер возвращена прежняя таблица резервуара 2")
                                              : QStringLiteral("Конфигурация записана и проверена"));
        QCOMPARE(previews.count, answer == TAnswer::PutBack ? 1 : 2);
        // The other tables are as they were.
        QCOMPARE(emu->file(QStringLiteral("tanks.tbl")).left(TTankTable::Bytes), before.left(TTankTable::Bytes));
    }

    // "Стоп" while the configuration's one read command is on the line: the
    // read completes, and the window says the stop came too late.
    void stopTooLateIsSaid()
    {
        emu = std::make_unique<EmuProcess>(QStringList{QStringLiteral("--gate"), QStringLiteral("rdfile config")});
        QVERIFY(emu->start());
        QVERIFY(openWindow(emu->device()));
        (void)QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 5000);
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::TransferStopped, TAnswer::Ok);
        emu->whenGateHolds([this](const QByteArray &) {
            QWidget *stop = w->Actions->ToolBar->widgetForAction(w->Actions->acStop);
            QVERIFY(stop && stop->isEnabled());
            User::click(stop);
            QVERIFY(emu->releaseGate());
        });
        clickTool(w->Actions->acIcRead);
        QCOMPARE(questions.texts(TQuestionId::TransferStopped),
                 QStringList{QStringLiteral("Чтение закончилось раньше, чем подействовала остановка: конфигурация "
                                            "считана полностью.")});
        QCOMPARE(w->Pages->dsFuel->rowCount(), 10);
        QVERIFY(!w->Document->HoldsNoConfig());
    }

    // "Связь" while a read waits for the controller: the dialog opens; a port
    // change asks first, then ends the read.
    void connectionUsableWhileACommandWaits()
    {
        emu = std::make_unique<EmuProcess>(QStringList{QStringLiteral("--gate"), QStringLiteral("rdfile config")});
        QVERIFY(emu->start());
        QVERIFY(openWindow(emu->device()));
        (void)QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 5000);
        TQuestionAnswers questions(w.get());
        questions.give(TQuestionId::ChangePortDuringTransfer, TAnswer::Yes);
        bool dialogSeen = false;
        QStringList errors;
        ModalCatcher boxes([&](QWidget *modal) {
            if (auto *conn = qobject_cast<TfmConn *>(modal)) {
                dialogSeen = true;
                User::click(conn->eComPort);
                User::retype(QStringLiteral("2"));
                User::key(Qt::Key_Return);
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                errors << box->text();
                User::click(box->button(QMessageBox::Ok));
            } else {
                modal->close();
            }
        });
        emu->whenGateHolds([this](const QByteArray &) {
            QWidget *config = w->Actions->ToolBar->widgetForAction(w->Actions->acConfig);
            QVERIFY(config && config->isEnabled());
            User::click(config);
        });
        clickTool(w->Actions->acIcRead);
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY(dialogSeen);
        QCOMPARE(questions.texts(TQuestionId::ChangePortDuringTransfer).size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("Не удалось прочитать конфигурацию из контроллера")),
                 qPrintable(errors[0]));
        QCOMPARE(w->Link->PortNo(), 2);
    }

    // A controller that does not answer behind ser2net: the advice is the
    // server's, not a cable's and a port number's.
    void networkLinkAdvice()
    {
        commandTimeout = 300ms;
        emu = std::make_unique<EmuProcess>(QStringList{QStringLiteral("--silent-after"), QStringLiteral("0")});
        QVERIFY(emu->start());
        Ser2net server;
        QVERIFY(server.start(emu->device(), QString()));
        QVERIFY(openWindow(QStringLiteral("tcp://127.0.0.1:%1").arg(server.port())));
        ModalCatcher boxes;
        clickTool(w->Actions->acIcRead);
        QTRY_COMPARE(boxes.count, 1);
        const QString text = boxes.texts.value(0);
        QVERIFY2(text.endsWith(QStringLiteral("\nКонтроллер не отвечает: проверьте адрес и порт сервера в «Связь», что "
                                              "сервер работает и его настройки линии (9600 8N1), затем кабель от "
                                              "сервера и питание контроллера.")),
                 qPrintable(text));
        w.reset();
        server.stop();
    }
};

QTEST_MAIN(TstPlainWords)
#include "tst_plainwords.moc"
