// The window's manual and visit report, driven as a user drives them
// against tarn-emu: F1 with the focus on a page's control opens the manual
// at that page's section (its heading at the top of the manual's view), in
// the console and in the calibration editor too; "Файл → Отчёт о визите…"
// after a read and a write saves the PDF the command-line tool makes.
#include "HelpCommands.h"
#include "ManualWindow.h"
#include "UfmCheck.h"
#include "UfmTankCalibration.h"
#include "common/ToolRun.h"
#include "common/WindowOnEmulator.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

namespace {

TManualWindow *manualWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *manual = qobject_cast<TManualWindow *>(w); manual && manual->isVisible())
            return manual;
    return nullptr;
}

// The text of the block at the top of the manual's view: the heading the
// user sees first.
QString topBlock(TManualWindow *manual)
{
    QTextBrowser *browser = manual->tbManual;
    return browser->cursorForPosition(QPoint(30, 4)).block().text().trimmed();
}

QString pdfText(const QString &pdf)
{
    const ToolRun r = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    return r.status == 0 ? QString::fromUtf8(r.out) : QStringLiteral("pdftotext failed: ") + QString::fromUtf8(r.err);
}

// The report's text without what differs between two makings of one
// visit's report: its date and time, and where its configuration came from.
QString comparable(const QString &text)
{
    QStringList kept;
    bool source = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Дата ")))
            continue;
        if (line.startsWith(QStringLiteral("Конфигурация  ")))
            source = true;
        else if (source && !line.startsWith(QLatin1Char(' ')))
            source = false;
        if (!source)
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

class TstReportWindow : public QObject, TWindowOnEmulator {
    Q_OBJECT

    // F1 where the keyboard's keys go; the manual window shows then.
    TManualWindow *pressF1()
    {
        User::key(Qt::Key_F1);
        TManualWindow *manual = nullptr;
        (void)QTest::qWaitFor([&] { return (manual = manualWindow()) != nullptr; }, 5000);
        return manual;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", tmp.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toUtf8());
        QVERIFY(start());
        readFromController();
    }

    void cleanup()
    {
        if (TManualWindow *manual = manualWindow())
            manual->close();
        User::reactivate(w.get());
        // Under the offscreen platform the menu bar keeps the keyboard after
        // its command; Escape leaves it, as a user does.
        if (User::focus() == w->menuBar())
            User::key(Qt::Key_Escape);
    }

    void f1OnPage_data()
    {
        QTest::addColumn<QString>("page");    // the tree's node
        QTest::addColumn<QString>("control"); // what the user clicks on it
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("heading");
        QTest::newRow("station") << "Регистрационная информация" << "eAzsInfoOrg" << "page-station"
                                 << "Регистрационная информация";
        QTest::newRow("modem") << "Модем" << "eModemAPN" << "page-modem" << "Модем";
        QTest::newRow("host") << "Хост" << "eHostAdr" << "page-host" << "Хост";
        QTest::newRow("users") << "Пользователи" << "eUsersOper" << "page-users" << "Пользователи";
        QTest::newRow("tanks grid") << "Резервуары" << "grTank" << "page-tanks" << "Резервуары";
        QTest::newRow("fuels grid") << "Виды топлива" << "grFuel" << "page-fuels" << "Виды топлива";
        QTest::newRow("the tree") << "ТРК" << "tvConfig" << "page-pumps" << "ТРК";
    }
    void f1OnPage()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(QString, section);
        QFETCH(QString, heading);
        clickTab(w->tsConfig);
        User::clickNode(w->tsConfig->tvConfig, page);
        QTRY_COMPARE(w->tsConfig->lblConfigCaption->text(), page);
        auto *target = w->findChild<QWidget *>(control);
        QVERIFY2(target && target->isVisible(), qPrintable(control));
        if (auto *grid = qobject_cast<QTableView *>(target))
            User::clickCell(grid, 1, 0); // the row's number: nothing edited
        else if (target != w->tsConfig->tvConfig) // the tree has the focus from the click on its node
            User::click(target);
        QVERIFY(QTest::qWaitFor([&] { return User::focus() == target || target->isAncestorOf(User::focus()); }, 2000));
        TManualWindow *manual = pressF1();
        QVERIFY(manual);
        QCOMPARE(manual->Section(), section);
        QCOMPARE(manual->tbManual->source().fragment(), section);
        QVERIFY(manual->tbManual->verticalScrollBar()->value() > 0);
        QCOMPARE(topBlock(manual), heading);
    }

    // "Справка → Руководство" from the menu: the manual at the section of what had the focus.
    void manualFromMenu()
    {
        clickTab(w->tsConfig);
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Модем"));
        User::click(w->Pages->eModemCusd);
        User::press(Qt::Key(0x0421), Qt::AltModifier, QStringLiteral("с")); // «&Справка»
        QTRY_VERIFY(User::popupWindow());
        QCOMPARE(QApplication::activePopupWidget(), w->Actions->mnHelp);
        User::press(Qt::Key(0x0420), {}, QStringLiteral("р")); // «&Руководство»
        TManualWindow *manual = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (manual = manualWindow()) != nullptr; }, 5000));
        QCOMPARE(manual->Section(), QStringLiteral("page-modem"));
        QCOMPARE(topBlock(manual), QStringLiteral("Модем"));
    }

    void f1InConsole()
    {
        clickTab(w->tsTerminal);
        auto *entry = w->tsTerminal->findChild<QWidget *>(QStringLiteral("cbTx"));
        QVERIFY(entry);
        User::click(entry);
        QVERIFY(QTest::qWaitFor([&] { return User::focus() == entry || entry->isAncestorOf(User::focus()); }, 2000));
        TManualWindow *manual = pressF1();
        QVERIFY(manual);
        QCOMPARE(manual->Section(), QStringLiteral("console"));
        QCOMPARE(topBlock(manual), QStringLiteral("Консоль"));
        clickTab(w->tsConfig);
    }

    // The calibration editor is modal: F1 there opens the manual beside it,
    // not blocked by it, at the tables' section.
    void f1InCalibrationEditor()
    {
        QString section, heading;
        bool usable = false;
        ModalCatcher editor([&](QWidget *dialog) {
            auto *calibration = qobject_cast<TfmTankCalibration *>(dialog);
            if (!calibration) {
                dialog->close();
                return;
            }
            User::click(calibration->findChild<QWidget *>(QStringLiteral("Editor")));
            if (TManualWindow *manual = pressF1()) {
                section = manual->Section();
                heading = topBlock(manual);
                // A click on its scroll bar's upper arrow scrolls it up: a
                // window the dialog blocked would drop the click (a click goes
                // through the window system, as a user's does).
                QScrollBar *bar = manual->tbManual->verticalScrollBar();
                const int before = bar->value();
                if (before > 0) {
                    User::click(bar, QPoint(bar->width() / 2, 3));
                    usable = QTest::qWaitFor([bar, before] { return bar->value() < before; }, 2000);
                }
                manual->close();
            }
            User::reactivate(calibration);
            User::click(calibration->findChild<QPushButton *>(QStringLiteral("btnCancel")));
        });
        clickTableButton(0);
        QVERIFY(QTest::qWaitFor([&] { return editor.count > 0 && !QApplication::activeModalWidget(); }, 10000));
        QCOMPARE(section, QStringLiteral("calibration"));
        QCOMPARE(heading, QStringLiteral("Градуировочные таблицы"));
        QVERIFY(usable);
    }

    // The station library's dialog ("Архив станций…", modal): F1 there opens
    // the library's section.
    void f1InLibrary()
    {
        QString librarySection, libraryHeading;
        ModalCatcher library([&](QWidget *dialog) {
            if (dialog->objectName() != QStringLiteral("fmLibrary")) {
                dialog->close();
                return;
            }
            User::click(dialog->findChild<QWidget *>(QStringLiteral("eFilter")));
            if (TManualWindow *manual = pressF1()) {
                librarySection = manual->Section();
                libraryHeading = topBlock(manual);
                manual->close();
            }
            QApplication::setActiveWindow(dialog);
            User::click(dialog->findChild<QPushButton *>(QStringLiteral("btnClose")));
        });
        clickTool(w->Actions->acLibrary);
        QTRY_VERIFY(library.count == 1 && !QApplication::activeModalWidget());
        QCOMPARE(librarySection, QStringLiteral("library"));
        QCOMPARE(libraryHeading, QStringLiteral("Библиотека станций"));
    }

    // A visit: the modem's APN edited and written; then the report from the
    // File menu, saved through the file dialog, and the tool's report of the
    // same station in the same library.
    void visitReport()
    {
        // The tables first, so that the write's revision holds them too:
        // "Проверить", then the check list's "Считать и проверить".
        clickTool(w->Actions->acCheck);
        QTRY_VERIFY(w->CheckList->isVisible() && w->CheckList->btnReadAndCheck->isVisible());
        User::click(w->CheckList->btnReadAndCheck);
        QTRY_VERIFY(!w->CheckList->btnReadAndCheck->isVisible());
        QVERIFY(w->Document->Tables[0].Loaded && w->Document->Tables[3].Loaded);
        clickTab(w->tsConfig);
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Модем"));
        User::click(w->Pages->eModemAPN);
        User::retype(QStringLiteral("inet"));
        writeThroughPreview();

        const QString pdf = tmp.filePath(QStringLiteral("visit.pdf"));
        QString offered;
        ModalCatcher save([&](QWidget *dialog) {
            auto *fd = qobject_cast<QFileDialog *>(dialog);
            if (!fd) {
                dialog->close();
                return;
            }
            auto *name = qobject_cast<QLineEdit *>(User::focus());
            if (!name) {
                fd->reject();
                return;
            }
            offered = name->text();
            User::retype(pdf);
            User::key(Qt::Key_Return);
        });
        User::press(Qt::Key(0x0424), Qt::AltModifier, QStringLiteral("ф")); // «&Файл»
        QTRY_VERIFY(User::popupWindow());
        QCOMPARE(QApplication::activePopupWidget(), w->Actions->mnFile);
        User::press(Qt::Key(0x0422), {}, QStringLiteral("т")); // «О&тчёт о визите…»
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(pdf); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 5000));
        QCOMPARE(save.count, 1);
        QVERIFY2(offered.startsWith(QStringLiteral("Отчёт_АЗС_7_")) && offered.endsWith(QStringLiteral(".pdf")),
                 qPrintable(offered));

        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("Отчёт о визите: АЗС №7")), qPrintable(text));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Модем\\s+APN\\s+internet\\s+inet"))));
        QVERIFY2(text.contains(QStringLiteral("Резервуар 1 (АИ-92), Hmax 3000 мм")), qPrintable(text));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("(^|\\s)1500\\s+\\d+"), QRegularExpression::MultilineOption)));

        // The tool's report of the station in the window's library says the same.
        const QString key = QDir(windowLibrary() + QStringLiteral("/stations")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
        QVERIFY(!key.isEmpty());
        const QString cliPdf = tmp.filePath(QStringLiteral("cli.pdf"));
        const ToolRun r = runTool(QStringLiteral(TARN_CLI_PATH),
                                  {QStringLiteral("report"), key, QStringLiteral("--library"), windowLibrary(),
                                   QStringLiteral("-o"), cliPdf});
        QVERIFY2(r.status == 0, r.err.constData());
        const QStringList window = comparable(text).split(QLatin1Char('\n')), tool = comparable(pdfText(cliPdf)).split(QLatin1Char('\n'));
        for (int i = 0; i < qMin(window.size(), tool.size()); ++i)
            QVERIFY2(window[i] == tool[i], qPrintable(QStringLiteral("line %1:\n%2\n%3").arg(i).arg(window[i], tool[i])));
        QCOMPARE(window.size(), tool.size());
    }
};

QTEST_MAIN(TstReportWindow)
#include "tst_report_window.moc"
