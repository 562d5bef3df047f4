// The main window's actions without the window's commands: the rules that
// enable them, the recent files' menu, and the tab actions over a tab widget.
#include "MainActions.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

class TstMainActions : public QObject {
    Q_OBJECT

    // The window's actions over a bare main window, its menus built.
    struct TWindow {
        QMainWindow window;
        QDockWidget *dock = new QDockWidget(&window);
        TMainActions *actions = new TMainActions(&window);
        TWindow() { actions->BuildMenus(dock->toggleViewAction()); }
    };

private slots:
    void enableRules_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("onPages");
        QTest::addColumn<bool>("recent");
        QTest::newRow("idle on the pages") << false << true << true;
        QTest::newRow("idle on the pages, no recent files") << false << true << false;
        QTest::newRow("idle on the console") << false << false << true;
        QTest::newRow("busy on the pages") << true << true << true;
        QTest::newRow("busy on the console") << true << false << true;
    }
    void enableRules()
    {
        QFETCH(bool, busy);
        QFETCH(bool, onPages);
        QFETCH(bool, recent);
        TWindow w;
        TMainActions &a = *w.actions;
        w.actions->SetRecentFiles(recent ? QStringList{QStringLiteral("/stations/azs3.cfg")} : QStringList{});
        a.Update(busy, onPages);
        const bool data = !busy && onPages;
        const QList<QAction *> dataActions{a.acIcRead,  a.acIcWrite, a.acWriteToFile,     a.acLoadFromFile,
                                           a.acCheck,   a.acLibrary, a.acCompare,         a.acCompareWithFile,
                                           a.acCompareWithController};
        QCOMPARE(a.DataActions(), dataActions);
        for (QAction *action : dataActions)
            QVERIFY2(action->isEnabled() == data, qPrintable(action->objectName()));
        QCOMPARE(a.acStop->isEnabled(), busy);
        QCOMPARE(a.mnRecent->isEnabled(), data && recent);
        for (QAction *always : {a.acConfig, a.acFleet, a.acExit, a.acAbout, a.acShowConfig, a.acShowTerminal,
                                a.acNextTab, a.acPrevTab, a.acShowCheckList})
            QVERIFY2(always->isEnabled(), qPrintable(always->objectName()));
        // Back to idle on the pages: all of them again, "Стоп" not.
        a.Update(false, true);
        for (QAction *action : dataActions)
            QVERIFY(action->isEnabled());
        QVERIFY(!a.acStop->isEnabled());
        QCOMPARE(a.mnRecent->isEnabled(), recent);
    }

    // The recent files as the menu lists them, the first nine by their digit;
    // an item picked names its file.
    void recentFiles()
    {
        TWindow w;
        QStringList files;
        for (int i = 1; i <= 10; ++i)
            files << QStringLiteral("/stations/s%1.cfg").arg(i);
        w.actions->SetRecentFiles(files);
        const QList<QAction *> items = w.actions->mnRecent->actions();
        QCOMPARE(items.size(), 10);
        QCOMPARE(items[0]->text(), QStringLiteral("&1 /stations/s1.cfg"));
        QCOMPARE(items[9]->text(), QStringLiteral("10 /stations/s10.cfg"));
        QSignalSpy chosen(w.actions, &TMainActions::recentFileChosen);
        items[2]->trigger();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("/stations/s3.cfg"));
        w.actions->SetRecentFiles({});
        QVERIFY(w.actions->mnRecent->isEmpty());
        QVERIFY(!w.actions->mnRecent->isEnabled());
    }

    // The tab actions move over the tabs, round at the ends, and are checked
    // as the tabs show, however the tab changed.
    void tabs()
    {
        TWindow w;
        TMainActions &a = *w.actions;
        QTabWidget tabs;
        tabs.addTab(new QWidget, QStringLiteral("Конфигурация"));
        tabs.addTab(new QWidget, QStringLiteral("Терминал"));
        a.FollowTabs(&tabs);
        QVERIFY(a.acShowConfig->isChecked() && !a.acShowTerminal->isChecked());
        a.acShowTerminal->trigger();
        QCOMPARE(tabs.currentIndex(), 1);
        QVERIFY(a.acShowTerminal->isChecked() && !a.acShowConfig->isChecked());
        a.acNextTab->trigger();
        QCOMPARE(tabs.currentIndex(), 0);
        a.acPrevTab->trigger();
        QCOMPARE(tabs.currentIndex(), 1);
        tabs.setCurrentIndex(0);
        QVERIFY(a.acShowConfig->isChecked());
        tabs.setCurrentIndex(1);
        // The check list shown from the console's tab shows with the configuration.
        a.acShowCheckList->trigger();
        QCOMPARE(tabs.currentIndex(), 0);
        QVERIFY(a.acShowConfig->isChecked());
    }
};

QTEST_MAIN(TstMainActions)
#include "tst_mainactions.moc"
