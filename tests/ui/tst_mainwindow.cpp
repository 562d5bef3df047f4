/*
 * Runs the whole main window, TfmMain, with a settings file written for the test and a
 * pseudo-terminal or a missing device as its port, and compares what the user gets: captions, port
 * status, enabled actions, bytes on the line and message boxes. ini() gives the path the window is
 * built from, PtyPair the other end of the line, and User the clicks and keys, which need
 * showActive() first. The question boxes and error texts are tested without the main window. Tests
 * share the temporary directory and a file counter, so a fixed file name there must not be used
 * twice.
 */
#include "Console.h"
#include "LogView.h"
#include "ErrorBox.h"
#include "MainQuestions.h"
#include "common/MainWindow.h"
#include "common/CleanStation.h"
#include "common/DifferenceLines.h"
#include "common/ErrorKind.h"
#include "common/MissingDevice.h"
#include "common/ModalCatcher.h"
#include "common/PtyPair.h"
#include "common/UserInput.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetricsF>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <optional>

namespace {

// The window on the screen, active, as the user starts with it.
void showActive(QWidget &w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    // A failed QVERIFY leaves only this helper. The failure is recorded, but the calling test runs
    // on.
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// A click on a tab of the window's page control.
void clickTab(TfmMain &w, QWidget *page)
{
    // The tab is found through its page, so the tests do not depend on the order of the tabs.
    User::click(w.pc->tabBar(), w.pc->tabBar()->tabRect(w.pc->indexOf(page)).center());
}

// The console's entry focused by a click, as the user starts typing a command.
void clickConsoleEntry(TfmMain &w)
{
    // The tab comes first: the entry cannot be clicked while its page is hidden.
    clickTab(w, w.tsTerminal);
    User::click(w.Console->cbTx);
}

// The button of a question's box that gives the answer, found as a user finds
// it: Qt's own "OK", "Yes" and "No", or the box's own buttons by name.
QAbstractButton *answerButton(QMessageBox &box, TAnswer answer)
{
    // There is no default label, so the compiler can warn when an answer is added to TAnswer and
    // not handled here.
    switch (answer) {
    case TAnswer::Ok: return box.button(QMessageBox::Ok);
    case TAnswer::Yes: return box.button(QMessageBox::Yes);
    case TAnswer::No: return box.button(QMessageBox::No);
    // The box's own buttons are found by object name, so a new wording on them does not break the
    // lookup.
    case TAnswer::SaveToFile: return box.findChild<QPushButton *>(QStringLiteral("btnSaveEdits"));
    case TAnswer::Discard: return box.findChild<QPushButton *>(QStringLiteral("btnDiscardEdits"));
    case TAnswer::Cancel: return box.findChild<QPushButton *>(QStringLiteral("btnCancel"));
    case TAnswer::WriteAgain: return box.findChild<QPushButton *>(QStringLiteral("btnWriteAgain"));
    case TAnswer::PutBack: return box.findChild<QPushButton *>(QStringLiteral("btnPutBack"));
    }
    // A null result can also come from the cases above, when the box lacks the button, so callers
    // have to check for it.
    return nullptr;
}

} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    // Each call writes a new file, so no window reads or changes the settings of another. The file
    // is closed when the function returns, before a window can open it.
    QString ini(const QString &content)
    {
        const QString path = tmp.filePath(QStringLiteral("tarn-conf-%1.ini").arg(++m_n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content.toUtf8());
        return path;
    }
    // Qt Test runs all slots and rows on one object, so the counter goes on from test to test and
    // the names stay unique.
    int m_n = 0;

private slots:
    void frame()
    {
        // A device that does not exist keeps the port closed, which is why the reconnect timer has
        // to be running below.
        TfmMain w(ini(QStringLiteral("[ports]\n1=%1\n").arg(MissingDevice())));
        QCOMPARE(w.windowTitle(), QStringLiteral("tarn-conf v" TARN_VERSION));
        QCOMPARE(w.pc->count(), 2);
        QCOMPARE(w.pc->tabText(0), QStringLiteral("Конфигурация"));
        QCOMPARE(w.pc->tabText(1), QStringLiteral("Терминал"));
        QCOMPARE(w.pc->currentWidget(), w.tsConfig);
        QCOMPARE(w.tsConfig->pcConfig->count(), 9);
        QCOMPARE(w.Link->ReconnectTimer->interval(), 5000);
        QVERIFY(w.Link->ReconnectTimer->isActive());
        // The tree is 185 wide, or wider where its longest item needs it in the machine's font.
        QVERIFY(w.tsConfig->tvConfig->width() >= 185);
        showActive(w);
        const QString longest = QStringLiteral("Регистрационная информация");
        // Without MatchRecursive only the top level of the tree would be searched.
        const auto items = w.tsConfig->tvConfig->findItems(longest, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(items.size(), 1);
        const QRect item = w.tsConfig->tvConfig->visualItemRect(items.first());
        // The style draws an item's text with this margin on either side. With a margin of 3, an
        // item has to be 6 pixels wider than its text, or the text is cut short.
        const int margin = w.tsConfig->tvConfig->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w.tsConfig->tvConfig) + 1;
        const int advance = int(std::ceil(QFontMetricsF(w.tsConfig->tvConfig->font()).horizontalAdvance(longest)));
        QVERIFY2(item.width() - 2 * margin >= advance,
                 qPrintable(QStringLiteral("%1 px for a text of %2").arg(item.width() - 2 * margin).arg(advance)));
        // The item has to end inside the viewport as well, so that it can be read without
        // scrolling sideways.
        QVERIFY(item.right() < w.tsConfig->tvConfig->viewport()->width());
        QVERIFY(!w.Transfer->Busy());
        // Start-up shows the station page.
        QCOMPARE(w.tsConfig->pcConfig->currentIndex(), 7);
        QCOMPARE(w.tsConfig->lblConfigCaption->text(), QStringLiteral("Регистрационная информация"));
        // The menu text carries an "&" for its access key; the tool tip has none and shows the
        // shortcut instead.
        QCOMPARE(w.Actions->acIcRead->text(), QStringLiteral("С&читать из контроллера"));
        QCOMPARE(w.Actions->acIcRead->toolTip(), QStringLiteral("Считать из контроллера (F5)"));
        QCOMPARE(w.Actions->acIcWrite->text(), QStringLiteral("&Записать в контроллер"));
        QCOMPARE(w.Actions->acConfig->text(), QStringLiteral("&Связь..."));
        QCOMPARE(w.Actions->acWriteToFile->toolTip(), QStringLiteral("Сохранить в файл (Ctrl+S)"));
        // The tool bar's order and the buttons' accessible names.
        QStringList names;
        // Separators are written as "|", so one list checks the order, the grouping and the names
        // together.
        for (QAction *a : w.Actions->ToolBar->actions())
            names << (a->isSeparator() ? QStringLiteral("|") : w.Actions->ToolBar->widgetForAction(a)->accessibleName());
        QCOMPARE(names, QStringList({"Открыть файл", "Сохранить в файл", "|", "Связь", "|",
                                     "Считать из контроллера", "Записать в контроллер", "|", "Проверить",
                                     "Сравнить", "Архив станций…", "Парк станций…", "|", "Стоп"}));
        // "Стоп" (and its Esc) only while a transfer runs.
        QVERIFY(!w.Actions->acStop->isEnabled());
        QCOMPARE(w.Actions->acStop->shortcut(), QKeySequence(Qt::Key_Escape));
    }

    void treeSelectsPages_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("caption");
        QTest::newRow("station") << "Регистрационная информация" << 7 << "Регистрационная информация";
        // A group node opens a page of its own group: this one shows "Виды топлива", "Устройства"
        // the modem and "Связь" the server's page. Page numbers do not follow the tree, but the
        // rows together reach all nine, 0 to 8.
        QTest::newRow("station group") << "Конфигурация АЗС" << 0 << "Виды топлива";
        QTest::newRow("tanks") << "Резервуары" << 1 << "Резервуары";
        QTest::newRow("dispensers") << "ТРК" << 2 << "ТРК";
        QTest::newRow("devices") << "Устройства" << 3 << "Модем";
        QTest::newRow("printer") << "Принтер" << 8 << "Принтер";
        QTest::newRow("link") << "Связь" << 4 << "WWW";
        QTest::newRow("server") << "Сервер" << 4 << "WWW";
        QTest::newRow("host") << "Хост" << 5 << "Хост";
        QTest::newRow("service") << "Сервис" << 6 << "Пользователи";
    }
    void treeSelectsPages()
    {
        QFETCH(QString, node);
        QFETCH(int, page);
        QFETCH(QString, caption);
        TfmMain w(ini(QStringLiteral("[ports]\n1=%1\n").arg(MissingDevice())));
        showActive(w);
        // The node is clicked rather than selected by a call, so the test takes the way from the
        // mouse to the page and its caption.
        User::clickNode(w.tsConfig->tvConfig, node);
        QCOMPARE(w.tsConfig->pcConfig->currentIndex(), page);
        QCOMPARE(w.tsConfig->lblConfigCaption->text(), caption);
    }

    // Every field of the pages of single controls: the label beside its box
    // in the window and the page and caption that name it in the difference
    // list (the write's preview, diff, the window's compare). Written out here
    // from the controller's layout, not taken from the program.
    void fieldCaptions_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("offset"); // the field's first byte in the image
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("where");
        // Plain C strings keep the table short; the loop below turns them into QString. The label
        // ends with a colon as on the screen, while the name in the difference list has none.
        struct Row { const char *control; int offset; const char *label; const char *where; };
        const Row rows[] = {
            {"eAzsInfoOrg", 0, "Организация:", "Регистрационная информация, Организация"},
            {"eAzsInfoAzs", 40, "АЗС:", "Регистрационная информация, АЗС"},
            {"eAzsInfoAddress", 60, "Адрес:", "Регистрационная информация, Адрес"},
            {"eModemActive", 662, "Состояние:", "Модем, Состояние"},
            {"eModemPort", 663, "Порт:", "Модем, Порт"},
            {"eModemAPN", 664, "APN:", "Модем, APN"},
            {"eModemCusd", 696, "CUSD:", "Модем, CUSD"},
            {"eModemAdminTel", 706, "Админ. тел:", "Модем, Админ. тел"},
            {"ePrinterActive", 742, "Состояние:", "Принтер, Состояние"},
            {"ePrinterAdr", 743, "Адрес:", "Принтер, Адрес"},
            {"ePrinterPort", 744, "Порт:", "Принтер, Порт"},
            {"cbPrinterBr", 745, "Скорость:", "Принтер, Скорость"},
            {"cbPrinterParity", 749, "Четность:", "Принтер, Четность"},
            {"cbPrinterStopBits", 750, "Стоп-бит:", "Принтер, Стоп-бит"},
            {"ePrinterTimeout", 751, "Таймаут:", "Принтер, Таймаут"},
            {"ePrinterCutType", 753, "Обрезка:", "Принтер, Обрезка"},
            {"ePrinterCopyDoc", 754, "Копия чека:", "Принтер, Копия чека"},
            {"eWwwActive", 760, "Состояние:", "WWW, Состояние"},
            {"eWWWServer", 761, "Сервер:", "WWW, Сервер"},
            {"eWWWPort", 793, "Порт:", "WWW, Порт"},
            {"eWWWSyncTime", 795, "Период обмена:", "WWW, Период обмена"},
            {"eHostActive", 860, "Состояние:", "Хост, Состояние"},
            {"eHostAdr", 861, "Адрес:", "Хост, Адрес"},
            {"eHostPort", 862, "Порт:", "Хост, Порт"},
            {"cbHostBr", 863, "Скорость:", "Хост, Скорость"},
            {"cbHostParity", 867, "Четность:", "Хост, Четность"},
            {"cbHostStopBits", 868, "Стоп-бит:", "Хост, Стоп-бит"},
            {"eHostTimeout", 869, "Таймаут:", "Хост, Таймаут"},
            {"eUsersAdmin", 878, "Администратор:", "Пользователи, Администратор"},
            {"eUsersOper", 888, "Оператор:", "Пользователи, Оператор"},
        };
        // A row is named after its control, so a failure names the field.
        for (const Row &r : rows)
            QTest::newRow(r.control) << QString::fromLatin1(r.control) << r.offset << QString::fromUtf8(r.label)
                                     << QString::fromUtf8(r.where);
    }
    void fieldCaptions()
    {
        QFETCH(QString, control);
        QFETCH(int, offset);
        QFETCH(QString, label);
        QFETCH(QString, where);
        TfmMain w(ini(QStringLiteral("[ports]\n1=/nonexistent/tty\n")));
        showActive(w);
        auto *box = w.tsConfig->pcConfig->findChild<QWidget *>(control);
        QVERIFY(box);
        QLabel *caption = nullptr;
        for (QLabel *l : w.tsConfig->pcConfig->findChildren<QLabel *>()) {
            // The buddy ties a label to its box, not the position on the page. It is also what
            // makes the label's access key and a screen reader find the box.
            if (l->buddy() == box)
                caption = l;
        }
        QVERIFY2(caption, "no label beside the box");
        QCOMPARE(caption->text(), label);
        QCOMPARE(caption->parentWidget(), box->parentWidget()); // on the same page

        // One byte of the field changed: one line, naming the field.
        const TTerminalConfig before = CleanStation();
        QByteArray image = ConfigToImage(before);
        // The byte gets '7', or '8' where it is '7' already, so it differs from the old one
        // whatever the clean station holds there.
        image[offset] = image[offset] == '7' ? '8' : '7';
        const QStringList lines =
            DifferenceLines(CompareConfigs(before, CleanTables(), ConfigFromImage(image), CleanTables()));
        QCOMPARE(lines.size(), 1);
        // The colon and space after the name make sure that it ends there and is not just the
        // start of a longer one.
        QVERIFY2(lines[0].startsWith(where + QStringLiteral(": ")), qPrintable(lines[0]));
    }

    void terminalTabDisablesDataActions()
    {
        TfmMain w(ini(QStringLiteral("[ports]\n1=%1\n").arg(MissingDevice())));
        showActive(w);
        const QList<QAction *> data{w.Actions->acIcRead,       w.Actions->acIcWrite, w.Actions->acWriteToFile,
                                    w.Actions->acLoadFromFile, w.Actions->acCheck,   w.Actions->acCompare};
        for (QAction *a : data)
            QVERIFY(a->isEnabled());
        clickTab(w, w.tsTerminal);
        QCOMPARE(w.pc->currentWidget(), w.tsTerminal);
        for (QAction *a : data)
            QVERIFY(!a->isEnabled());
        QVERIFY(w.Actions->acConfig->isEnabled());
        // The tab clicked while a command runs.
        bool ran = false;
        // The command clicks the configuration's tab while Transfer is busy. Being on the pages is
        // not enough then: the actions have to stay disabled until it ends.
        w.Transfer->Run([&] {
            clickTab(w, w.tsConfig);
            for (QAction *a : data)
                QVERIFY(!a->isEnabled());
            // A QVERIFY that fails in the lambda leaves only the lambda. ran then stays false, and
            // the check after Run() stops the test.
            ran = true;
        });
        QVERIFY(ran);
        // The configuration's tab is already current after the command, so the test leaves it and
        // comes back to get a real change of tab.
        clickTab(w, w.tsTerminal);
        clickTab(w, w.tsConfig);
        for (QAction *a : data)
            QVERIFY(a->isEnabled());
    }

    void portNumberFromIni_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("port");
        // A null string stands for no INI content. It is not the same as an empty one, since only
        // isNull() is asked below.
        QTest::newRow("no file") << QString() << 1;
        QTest::newRow("port 7") << "[conn]\nport=7\n" << 7;
        // Text that is not a number gives port 1, the same as no entry.
        QTest::newRow("not a number") << "[conn]\nport=abc\n" << 1;
    }
    void portNumberFromIni()
    {
        QFETCH(QString, content);
        QFETCH(int, port);
        const QString path = content.isNull() ? tmp.filePath(QStringLiteral("missing.ini")) : ini(content);
        PtyPair pty;
        // Map the expected number to a live line: the status then proves which port was opened.
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("ports/%1").arg(port), pty.slave());
        // The window reads the same path through its own settings, so the mapping has to be on the
        // disk before it is built.
        s.sync();
        TfmMain w(path);
        QCOMPARE(w.Link->Terminal->LinkSettings().PortNo, port);
        QCOMPARE(w.Status->PortText(), QStringLiteral("COM%1 (%2) открыт").arg(port).arg(pty.slave()));
        QVERIFY(w.Link->Terminal->IsOpen());
        QFile::remove(path);
    }

    void missingDeviceIsRetriedUntilItAppears()
    {
        // Nothing exists at this path yet. The link made later plays the part of an adapter that
        // is plugged in after the start.
        const QString link = tmp.filePath(QStringLiteral("late-tty"));
        TfmMain w(ini(QStringLiteral("[conn]\nport=4\n[ports]\n4=%1\n").arg(link)));
        QVERIFY2(w.Status->PortText().startsWith(QStringLiteral("COM4 (%1): ").arg(link)), qPrintable(w.Status->PortText()));
        QVERIFY(!w.Link->Terminal->IsOpen());
        // Cut from 5000 ms to 50 ms, so that many retries fit into the time QTRY_COMPARE waits.
        w.Link->ReconnectTimer->setInterval(50);
        PtyPair pty;
        QVERIFY(QFile::link(pty.slave(), link));
        // The retry comes from a timer, so the check has to run the event loop; a plain QCOMPARE
        // would never see the port open.
        QTRY_COMPARE(w.Status->PortText(), QStringLiteral("COM4 (%1) открыт").arg(link));
        QVERIFY(w.Link->Terminal->IsOpen());
    }

    void hangUpShowsErrorThenRetryResult()
    {
        auto pty = std::make_unique<PtyPair>();
        // The port is opened through a link because a link can be removed, as a device's name goes
        // when it is unplugged.
        const QString link = tmp.filePath(QStringLiteral("hang-tty"));
        QVERIFY(QFile::link(pty->slave(), link));
        TfmMain w(ini(QStringLiteral("[conn]\nport=2\n[ports]\n2=%1\n").arg(link)));
        QCOMPARE(w.Status->PortText(), QStringLiteral("COM2 (%1) открыт").arg(link));
        // A link sees each event after the window's own handler did its work.
        QString statusAtError;
        TTerminalLink observer;
        // The status is stored at the moment of the error, because the retry that follows replaces
        // it.
        observer.OnError = [&](TTerminal *, const QString &) { statusAtError = w.Status->PortText(); };
        w.Link->Terminal->AddLink(&observer);
        // The link goes before the hang-up. The other way round, the immediate retry could still
        // find the path.
        QFile::remove(link);
        pty->hangUp();
        QTRY_VERIFY(!statusAtError.isEmpty());
        // Detached before the checks, so that a later error cannot overwrite the stored text. The
        // observer is also destroyed before the window and must not stay on its list.
        w.Link->Terminal->RemoveLink(&observer);
        // The error names the port twice, "COM2 - COM2 (...)", and a failed opening once. That
        // tells the two texts apart.
        QVERIFY2(statusAtError.startsWith(QStringLiteral("COM2 - COM2 (%1): ").arg(link)), qPrintable(statusAtError));
        // The immediate retry finds no device and says so.
        QVERIFY2(w.Status->PortText().startsWith(QStringLiteral("COM2 (%1): ").arg(link)), qPrintable(w.Status->PortText()));
    }

    // Port N opens /dev/ttyS<N-1> where the INI maps nothing: the texts name it.
    void portTextNamesTheDevice()
    {
        // Counts on the machine having no /dev/ttyS39. The end of the text is the system's own
        // message for a missing file.
        TfmMain w(ini(QStringLiteral("[conn]\nport=40\n")));
        QCOMPARE(w.Status->PortText(), QStringLiteral("COM40 (/dev/ttyS39): No such file or directory"));
    }

    void closingTheWindowClosesThePort()
    {
        PtyPair pty;
        auto w = std::make_unique<TfmMain>(ini(QStringLiteral("[ports]\n1=%1\n").arg(pty.slave())));
        QVERIFY(w->Link->Terminal->IsOpen());
        bool closed = false;
        TTerminalLink observer;
        observer.OnClose = [&](TTerminal *) { closed = true; };
        w->Link->Terminal->AddLink(&observer);
        w->show();
        // close() returns true only if the window accepts. The checks stand before reset(), so
        // they show that closing the window shuts the port, not its destruction.
        QVERIFY(w->close());
        QVERIFY(closed);
        QVERIFY(!w->Link->Terminal->IsOpen());
        // Has to come before reset(): the terminal is reached through the window.
        w->Link->Terminal->RemoveLink(&observer);
        w.reset();
    }

    // Each of the window's questions in its real box: the icon, the buttons in
    // their order, the answer each button gives when clicked, and the answers
    // of Enter and Escape typed into the box.
    void questionBoxAnswers_data()
    {
        QTest::addColumn<TQuestionId>("id");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QList<TAnswer>>("buttons");
        QTest::addColumn<TAnswer>("enter");
        QTest::addColumn<TAnswer>("escape");
        using A = TAnswer;
        using Q = TQuestionId;
        const QList<A> ok{A::Ok}, yesNo{A::Yes, A::No};
        // Both keys give Cancel, so neither can throw the edits away by a hasty press.
        QTest::newRow("unsaved edits") << Q::UnsavedEdits << int(QMessageBox::Warning)
                                       << QList<A>{A::SaveToFile, A::Discard, A::Cancel} << A::Cancel << A::Cancel;
        // A box with a single button gives that answer for Escape as well.
        QTest::newRow("short config") << Q::ShortConfig << int(QMessageBox::Warning) << ok << A::Ok << A::Ok;
        QTest::newRow("short table") << Q::ShortTable << int(QMessageBox::Warning) << ok << A::Ok << A::Ok;
        QTest::newRow("tables left out") << Q::TablesLeftOut << int(QMessageBox::Warning) << ok << A::Ok << A::Ok;
        // Enter gives "No" in the rows with yes and no, so going on takes a deliberate choice.
        QTest::newRow("table read failed") << Q::TableReadFailed << int(QMessageBox::Warning) << yesNo << A::No
                                           << A::No;
        QTest::newRow("wait for the exchange") << Q::WaitForExchange << int(QMessageBox::Information) << ok << A::Ok
                                               << A::Ok;
        QTest::newRow("close during a transfer") << Q::CloseDuringTransfer << int(QMessageBox::Question) << yesNo
                                                 << A::No << A::No;
        QTest::newRow("change the port during a transfer") << Q::ChangePortDuringTransfer
                                                           << int(QMessageBox::Question) << yesNo << A::No << A::No;
        // "Yes" stands first, but Enter gives Cancel: blank pages are not written by a stray key.
        QTest::newRow("write blank pages") << Q::BlankWrite << int(QMessageBox::Warning)
                                           << QList<A>{A::Yes, A::Cancel} << A::Cancel << A::Cancel;
        QTest::newRow("transfer stopped") << Q::TransferStopped << int(QMessageBox::Information) << ok << A::Ok
                                          << A::Ok;
        // The one row where the two keys differ: Enter writes again, Escape leaves things as they
        // are.
        QTest::newRow("a write stopped in a table") << Q::WriteStoppedPartly << int(QMessageBox::Warning)
                                                    << QList<A>{A::WriteAgain, A::PutBack, A::Cancel} << A::WriteAgain
                                                    << A::Cancel;
    }
    void questionBoxAnswers()
    {
        QFETCH(TQuestionId, id);
        QFETCH(int, icon);
        QFETCH(QList<TAnswer>, buttons);
        QFETCH(TAnswer, enter);
        QFETCH(TAnswer, escape);
        QWidget parent;
        showActive(parent);
        const TQuestion question = MakeQuestion(id, QStringLiteral("Вопрос?"), &parent);
        // The order of the buttons is checked here, on the question; the box itself is checked for
        // their number and for what each click gives.
        QCOMPARE(question.Buttons, buttons);
        // A box shown, acted on, and the answer it gives.
        const auto answerBy = [&](const std::function<void(QMessageBox &)> &act) {
            // Every try gets a new box, since a box that has been answered is closed.
            const std::unique_ptr<QMessageBox> box = QuestionBox(question);
            // show() does not block as exec() would, so act() can follow in the same flow.
            box->show();
            QApplication::setActiveWindow(box.get());
            // An empty optional equals no answer, so a box that did not become active, or did not
            // close after act(), fails the caller's comparison. Each return spells the type out
            // because the lambda has to deduce one.
            if (!QTest::qWaitForWindowActive(box.get()))
                return std::optional<TAnswer>();
            act(*box);
            if (box->isVisible())
                return std::optional<TAnswer>();
            // The answer is read from the closed box before the unique_ptr destroys it.
            return std::optional<TAnswer>(AnswerOf(question, *box));
        };
        {
            const std::unique_ptr<QMessageBox> box = QuestionBox(question);
            QCOMPARE(int(box->icon()), icon);
            QCOMPARE(box->text(), QStringLiteral("Вопрос?"));
            QCOMPARE(box->windowTitle(), ApplicationTitle());
            QCOMPARE(box->objectName(), QuestionName(id) + QStringLiteral("Box"));
            QCOMPARE(box->buttons().size(), buttons.size());
        }
        for (TAnswer offered : buttons) {
            // Kept outside the lambda to tell a missing button from a wrong answer. The box is
            // gone when it is checked, so the pointer is only compared with null, never followed.
            QAbstractButton *button = nullptr;
            const auto answer = answerBy([&](QMessageBox &box) {
                button = answerButton(box, offered);
                if (button)
                    User::click(button);
            });
            QVERIFY2(button, qPrintable(QuestionName(id)));
            QCOMPARE(answer, std::optional<TAnswer>(offered));
        }
        QCOMPARE(answerBy([](QMessageBox &) { User::key(Qt::Key_Return); }), std::optional<TAnswer>(enter));
        QCOMPARE(answerBy([](QMessageBox &) { User::key(Qt::Key_Escape); }), std::optional<TAnswer>(escape));
    }

    void consoleLog_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("log");
        QTest::newRow("chunks joined") << QList<QByteArray>{"ab", "c\r\n", "d"} << "abc\nd";
        QTest::newRow("lone CR dropped") << QList<QByteArray>{"a\rb"} << "ab";
        QTest::newRow("LF LF empty line") << QList<QByteArray>{"a\n\nb"} << "a\n\nb";
        QTest::newRow("1251 text") << QList<QByteArray>{"\xC4\xD2\r\n"} << "ДТ\n";
    }
    void consoleLog()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, log);
        TfmMain w(ini(QStringLiteral("[ports]\n1=%1\n").arg(MissingDevice())));
        // The chunks go straight to the console, without a port. The rows repeat a few of the log
        // view's rules to show that the console passes its bytes on unchanged.
        for (const QByteArray &c : chunks)
            w.Console->AppendLog(c);
        QCOMPARE(w.Console->LogText(), log);
    }

    void consoleSendsLineAndKeepsHistory()
    {
        PtyPair pty;
        TfmMain w(ini(QStringLiteral("[ports]\n1=%1\n").arg(pty.slave())));
        showActive(w);
        clickConsoleEntry(w);
        QComboBox *cb = w.Console->cbTx;
        // Types into whatever has the focus. It can be called again and again only because sending
        // leaves the focus in the entry.
        auto send = [&](const QString &text) {
            User::type(text);
            User::key(Qt::Key_Return);
        };
        send(QStringLiteral("reload"));
        // Six letters and a CR make seven bytes; no LF is sent.
        QCOMPARE(pty.read(7), QByteArray("reload\r"));
        QCOMPARE(cb->currentText(), QString());
        send(QStringLiteral("rdfile config 0 0"));
        send(QStringLiteral("reload"));
        // The repeated "reload" moves to the top instead of being added, so two entries remain.
        QCOMPARE(cb->count(), 2);
        QCOMPARE(cb->itemText(0), QStringLiteral("reload"));
        send(QStringLiteral("RELOAD"));
        // The history ignores case when it looks for a repeat, but keeps the newest spelling:
        // "RELOAD" takes the place of "reload".
        QCOMPARE(cb->count(), 2);
        QCOMPARE(cb->itemText(0), QStringLiteral("RELOAD"));
        QCOMPARE(cb->itemText(1), QStringLiteral("rdfile config 0 0"));
        User::key(Qt::Key_Enter); // the keypad's Enter, with nothing typed: nothing sent
        send(QStringLiteral("ДТ"));
        // Asks for more bytes than are expected, so anything extra, such as a CR for the empty
        // Enter, would show. The first "reload" was read above, and ДТ goes out as the CP1251
        // bytes C4 D2.
        QCOMPARE(pty.read(100, 300), QByteArray("rdfile config 0 0\rreload\rRELOAD\r\xC4\xD2\r"));
        // The focus stays in the entry for the next command.
        QCOMPARE(User::focus(), static_cast<QWidget *>(cb));
    }

    // What goes out is what was typed, whatever the history holds.
    void consoleButtonSendsTheTypedText_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("typed");
        // An editable QComboBox completes without regard to case by default, so the older "reload"
        // could take the place of the typed capitals.
        QTest::newRow("capitals after lower case") << "reload" << "RELOAD";
        // Completion inside the entry could add " config 0 0" to the typed "rdfile" and send a
        // different command.
        QTest::newRow("prefix of an entry") << "rdfile config 0 0" << "rdfile";
        QTest::newRow("lower case after capitals") << "RELOAD" << "reload";
    }
    void consoleButtonSendsTheTypedText()
    {
        QFETCH(QString, first);
        QFETCH(QString, typed);
        PtyPair pty;
        TfmMain w(ini(QStringLiteral("[ports]\n1=%1\n").arg(pty.slave())));
        showActive(w);
        clickConsoleEntry(w);
        User::type(first);
        User::click(w.Console->btnSend);
        // One more than the text's length, for the CR: 7 bytes for "reload".
        QCOMPARE(pty.read(first.size() + 1), (first + QLatin1Char('\r')).toLatin1());
        // The click on the button can take the focus, so the entry is clicked again before typing.
        User::click(w.Console->cbTx);
        User::type(typed);
        User::click(w.Console->btnSend);
        QCOMPARE(pty.read(typed.size() + 1), (typed + QLatin1Char('\r')).toLatin1());
        // The history takes the typed spelling too and puts it on top.
        QCOMPARE(w.Console->cbTx->itemText(0), typed);
        QCOMPARE(w.Console->cbTx->currentText(), QString());
    }

    // Tab from the log reaches the entry, and Enter there sends.
    void consoleEntryReachedByTab()
    {
        PtyPair pty;
        TfmMain w(ini(QStringLiteral("[ports]\n1=%1\n").arg(pty.slave())));
        showActive(w);
        clickTab(w, w.tsTerminal);
        User::click(w.Console->mLog);
        // The log must let Tab move the focus on instead of keeping the key for itself.
        User::key(Qt::Key_Tab);
        QCOMPARE(User::focus(), static_cast<QWidget *>(w.Console->cbTx));
        User::type(QStringLiteral("rdfile config 0 32"));
        User::key(Qt::Key_Return);
        // 18 characters and the CR.
        QCOMPARE(pty.read(19), QByteArray("rdfile config 0 32\r"));
    }

    void consoleSendFailureShowsErrorAndKeepsText()
    {
        const QString device = MissingDevice();
        TfmMain w(ini(QStringLiteral("[conn]\nport=3\n[ports]\n3=%1\n").arg(device)));
        showActive(w);
        clickConsoleEntry(w);
        // Has to exist before Enter is pressed: the error box is modal, and something must close
        // it for the key press to return.
        ModalCatcher catcher;
        User::type(QStringLiteral("reload"));
        User::key(Qt::Key_Return);
        QCOMPARE(catcher.count, 1);
        // The system's text has no full stop; the box adds one.
        QCOMPARE(catcher.texts[0], QStringLiteral("COM3 (%1): No such file or directory.").arg(device));
        QVERIFY(catcher.texts[0].endsWith(QLatin1Char('.')));
        QCOMPARE(catcher.icons[0], QMessageBox::Critical);
        // The box carries the application's name, here that of the test program, not the main
        // window's title.
        QCOMPARE(catcher.titles[0], QStringLiteral("tst_mainwindow"));
        // A failed command stays in the entry, ready to be sent again, and does not get into the
        // history.
        QCOMPARE(w.Console->cbTx->currentText(), QStringLiteral("reload"));
        QCOMPARE(w.Console->cbTx->count(), 0);
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<TErrorKind>("kind");
        QTest::addColumn<QString>("text");
        // The text is built from up to three parts, each on its own line: the message with a full
        // stop, the reason, and the hint for the kind. With no reason this one is the message
        // alone.
        QTest::newRow("letter") << "Терминал занят" << QString() << TErrorKind::General << "Терминал занят.";
        QTest::newRow("time-out") << "rdfile config 0 0" << "Таймаут" << TErrorKind::Timeout
                                  << "rdfile config 0 0.\nТаймаут\nКонтроллер не отвечает: проверьте кабель, питание "
                                     "контроллера и номер порта в «Связь».";
        QTest::newRow("port closed") << "wrfile config 0 00" << "Порт COM3 закрылся во время обмена"
                                     << TErrorKind::PortClosed
                                     << "wrfile config 0 00.\nПорт COM3 закрылся во время обмена\nПорт закрылся во "
                                        "время обмена: проверьте кабель и номер порта в «Связь», затем повторите "
                                        "команду.";
        QTest::newRow("port failed") << "reload" << "COM1 (/dev/ttyUSB0): Input/output error" << TErrorKind::PortFailed
                                     << "reload.\nCOM1 (/dev/ttyUSB0): Input/output error\nОшибка порта: проверьте "
                                        "кабель и номер порта в «Связь», затем повторите команду.";
        // A write's failure ends its reason with what the controller holds: the hint comes last.
        QTest::newRow("time-out, then the statement")
            << "wrfile config 0 00" << "Таймаут\nКонфигурация контроллера не изменена." << TErrorKind::Timeout
            << "wrfile config 0 00.\nТаймаут\nКонфигурация контроллера не изменена.\nКонтроллер не отвечает: "
               "проверьте кабель, питание контроллера и номер порта в «Связь».";
        // Only a failure with a reason (a command's) gets a hint: a port that
        // does not open says so in its message alone.
        QTest::newRow("port failed to open") << "COM3 (/nonexistent/tty): No such file or directory" << QString()
                                             << TErrorKind::PortFailed
                                             << "COM3 (/nonexistent/tty): No such file or directory.";
        // This kind has no hint, so the text ends with the reason. The reason gets no full stop;
        // only the message does.
        QTest::newRow("a reason without a hint") << "Не удалось записать файл /x/d.cfg" << "Это папка"
                                                 << TErrorKind::File << "Не удалось записать файл /x/d.cfg.\nЭто папка";
        // A message that ends with a full stop does not get a second one.
        QTest::newRow("full stop") << "Done." << QString() << TErrorKind::General << "Done.";
        // The codes 45 and 47 lie on either side of the full stop's 46. A dash at the end is left
        // as it is, a slash gets a full stop.
        QTest::newRow("dash, code 45") << "a -" << QString() << TErrorKind::General << "a -";
        QTest::newRow("slash, code 47") << "a/" << QString() << TErrorKind::General << "a/.";
    }
    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, reason);
        QFETCH(TErrorKind, kind);
        QFETCH(QString, text);
        QCOMPARE(ErrorBoxText(TError(message, reason, kind)), text);
    }

    // What the box says to do, by the kind of the failure alone.
    void kindHint_data()
    {
        QTest::addColumn<TErrorKind>("kind");
        QTest::addColumn<QString>("hint");
        // A null hint compares equal to an empty one, so this does not care which of them
        // KindHint() returns.
        QTest::newRow("general") << TErrorKind::General << QString();
        QTest::newRow("time-out") << TErrorKind::Timeout
                                  << "Контроллер не отвечает: проверьте кабель, питание контроллера и номер порта в "
                                     "«Связь».";
        QTest::newRow("port closed") << TErrorKind::PortClosed
                                     << "Порт закрылся во время обмена: проверьте кабель и номер порта в «Связь», "
                                        "затем повторите команду.";
        // The advice is the same as for a closed port; only the opening words tell the two
        // failures apart.
        QTest::newRow("port failed") << TErrorKind::PortFailed
                                     << "Ошибка порта: проверьте кабель и номер порта в «Связь», затем повторите "
                                        "команду.";
        QTest::newRow("port busy") << TErrorKind::PortBusy
                                   << "Порт занят другой программой: закройте её или выберите другой порт в «Связь».";
        // Its message says what to do (the dialout group).
        QTest::newRow("no rights") << TErrorKind::NoRights << QString();
        // For these kinds no general advice is given, so the message and the reason have to say
        // enough by themselves.
        QTest::newRow("bad reply") << TErrorKind::BadReply << QString();
        QTest::newRow("file") << TErrorKind::File << QString();
        QTest::newRow("input") << TErrorKind::Input << QString();
    }
    void kindHint()
    {
        QFETCH(TErrorKind, kind);
        QFETCH(QString, hint);
        QCOMPARE(KindHint(kind), hint);
        // The reason must not be empty here, because a text without one gets no hint at all.
        const QString text = ErrorBoxText(TError(QStringLiteral("reload"), QStringLiteral("причина"), kind));
        // Without a hint the text ends right after the reason, with no line break left over.
        QCOMPARE(text, hint.isEmpty() ? QStringLiteral("reload.\nпричина") : QStringLiteral("reload.\nпричина\n") + hint);
    }
};

// Makes the QApplication and runs the slots. The class with Q_OBJECT stands in a .cpp file, so its
// moc file has to be included after it.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
