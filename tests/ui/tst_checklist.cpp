// "Проверить" in the real window: the findings of what the pages hold, and a
// double click that goes to the page and cell.
#include "ConfigPages.h"
#include "UfmCheck.h"
#include "common/MainWindow.h"
#include "common/WindowWithStation.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

class TstCheckList : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<TfmMain> w;

    void openWithStation(const TTerminalConfig &station)
    {
        OpenWindowWithStation(w, tmp.path(), station);
    }

    void clickToolButton(QAction *action)
    {
        QWidget *button = w->Actions->ToolBar->widgetForAction(action);
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The user's double click on a line of the list: a click, then the second
    // press that makes it a double click.
    void doubleClick(QTreeWidget *list, QTreeWidgetItem *item)
    {
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

private slots:
    void cleanup() { w.reset(); }

    void nozzleOnTankNotInUseIsListedAndDoubleClickSelectsItsCell()
    {
        TTerminalConfig station = CleanStation();
        station.tanks[2].active = 0; // dispenser 2 nozzle 1 draws from tank 3
        openWithStation(station);
        QVERIFY(!w->CheckList->isVisible());

        clickToolButton(w->Actions->acCheck);
        QVERIFY(w->CheckList->isVisible());
        QTreeWidget *list = w->CheckList->lvCheck;
        QCOMPARE(list->topLevelItemCount(), 1);
        QTreeWidgetItem *item = list->topLevelItem(0);
        QCOMPARE(item->text(TfmCheck::ColSeverity), QStringLiteral("Предупреждение"));
        QCOMPARE(item->text(TfmCheck::ColPlace), QStringLiteral("ТРК, 2, Пистолет->Резервуар 1"));
        QCOMPARE(item->text(TfmCheck::ColText), QStringLiteral("ТРК 2, пистолет 1: резервуар 3 не в работе"));
        QCOMPARE(item->text(TfmCheck::ColId), QStringLiteral("nozzle-tank"));
        QCOMPARE(w->CheckList->lblCheckSummary->text(),
                 QStringLiteral("Предупреждений: 1, замечаний: 0. Двойной щелчок по строке переходит к полю."));

        // A single click only selects the line.
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(w->tsConfig->lblConfigCaption->text(), QStringLiteral("Регистрационная информация"));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTableView *grid = w->Pages->grPump;
        QCOMPARE(w->tsConfig->pcConfig->currentWidget(), w->Pages->tsConfigPump);
        QCOMPARE(w->tsConfig->lblConfigCaption->text(), QStringLiteral("ТРК"));
        QCOMPARE(w->tsConfig->tvConfig->currentItem()->text(0), QStringLiteral("ТРК"));
        QCOMPARE(grid->currentIndex(), w->Pages->dsPump->index(1, TPumpModel::P1));
        QVERIFY(grid->selectionModel()->isSelected(w->Pages->dsPump->index(1, TPumpModel::P1)));
        QVERIFY(QApplication::focusWidget() == grid || grid->isAncestorOf(QApplication::focusWidget()));
    }

    // The check reads the pages as they are now, not what was loaded.
    void checkSeesEditsOnThePages()
    {
        TTerminalConfig station = CleanStation();
        station.modem.apn[0] = 0;
        openWithStation(station);
        clickToolButton(w->Actions->acCheck);
        QTreeWidget *list = w->CheckList->lvCheck;
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(TfmCheck::ColId), QStringLiteral("modem-apn"));
        QCOMPARE(list->topLevelItem(0)->text(TfmCheck::ColPlace), QStringLiteral("Модем, APN"));

        // The double click puts the cursor in the APN box; the user types one.
        doubleClick(list, list->topLevelItem(0));
        QCOMPARE(w->tsConfig->pcConfig->currentWidget(), w->Pages->tsModem);
        QCOMPARE(QApplication::focusWidget(), w->Pages->eModemAPN);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("internet"));

        clickToolButton(w->Actions->acCheck);
        QCOMPARE(list->topLevelItemCount(), 0);
        QCOMPARE(w->CheckList->lblCheckSummary->text(),
                 QStringLiteral("Конфигурация проверена: предупреждений и замечаний нет."));
    }
};

QTEST_MAIN(TstCheckList)
#include "tst_checklist.moc"
