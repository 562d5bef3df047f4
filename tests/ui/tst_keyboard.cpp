// The window by keyboard: the menu bar over the commands, their keys, Tab
// through the tool bar and the pages (in and out of the grids), Enter on a focused button, Ctrl+Tab
// between the tabs, the console's history, the recent files and the folder
// the file dialogs start in. Keys go where the keyboard's keys go.
#include "ConfigPages.h"
#include "Console.h"
#include "FileHistory.h"
#include "GridModels.h"
#include "UfmCheck.h"
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "UfmTankCalibration.h"
#include "common/CleanStation.h"
#include "common/ModalCatcher.h"
#include "common/PtyPair.h"
#include "common/QuestionAnswers.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "common/WindowWithStation.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using User::focus;
using User::key;

QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return texts;
}

} // namespace

class TstKeyboard : public QObject, TWindowOnEmulator {
    Q_OBJECT

    // The window on a pseudo-terminal that the test holds: nothing answers.
    std::unique_ptr<PtyPair> pty;
    [[nodiscard]] bool openQuiet()
    {
        pty = std::make_unique<PtyPair>();
        return pty->ok() && openWindow(pty->slave());
    }

    QString writeStation(const QString &name)
    {
        return WriteStationCfg(tmp.path(), name, CleanStation());
    }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
        pty.reset();
    }

    // The menus, in Russian, over the tool bar's actions.
    void menuBarHoldsTheCommands()
    {
        QVERIFY(openQuiet());
        QStringList titles;
        for (QAction *a : w->menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"&Файл", "&Контроллер", "&Вид", "&Справка"}));
        // Each item with its key inside the menu ("&").
        QCOMPARE(menuTexts(w->Actions->mnFile),
                 QStringList({"&Открыть файл...", "&Сохранить в файл...", "|", "&Архив станций…", "|", "&Последние файлы",
                              "|", "&Выход"}));
        const QStringList controller = menuTexts(w->Actions->mnController);
        QCOMPARE(controller.mid(0, 4),
                 QStringList({"С&читать из контроллера", "&Записать в контроллер", "Ср&авнить", "&Проверить"}));
        QCOMPARE(controller.last(), QStringLiteral("&Связь..."));
        QCOMPARE(w->Actions->mnController->actions().at(2)->menu(), w->Actions->acCompare->menu());
        QCOMPARE(menuTexts(w->Actions->mnView), QStringList({"&Конфигурация", "&Терминал", "&Следующая вкладка",
                                                    "&Предыдущая вкладка", "|", "&Результаты проверки"}));
        QCOMPARE(menuTexts(w->Actions->mnHelp), QStringList({"&О программе"}));
        // The same actions as the tool bar's buttons.
        QCOMPARE(w->Actions->mnFile->actions().at(0), w->Actions->acLoadFromFile);
        QCOMPARE(w->Actions->mnController->actions().at(1), w->Actions->acIcWrite);
    }

    // Each tool button says what it does and its key.
    void toolTipsNameTheKey_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tip");
        QTest::newRow("open") << "acLoadFromFile" << "Открыть файл (Ctrl+O)";
        QTest::newRow("save") << "acWriteToFile" << "Сохранить в файл (Ctrl+S)";
        QTest::newRow("link") << "acConfig" << "Связь";
        QTest::newRow("read") << "acIcRead" << "Считать из контроллера (F5)";
        QTest::newRow("write") << "acIcWrite" << "Записать в контроллер (F6)";
        QTest::newRow("check") << "acCheck" << "Проверить (F7)";
        QTest::newRow("compare") << "acCompare" << "Сравнить";
    }
    void toolTipsNameTheKey()
    {
        QFETCH(QString, action);
        QFETCH(QString, tip);
        QVERIFY(openQuiet());
        auto *a = w->findChild<QAction *>(action);
        QVERIFY(a);
        QCOMPARE(a->toolTip(), tip);
        QVERIFY(w->Actions->ToolBar->actions().contains(a));
    }

    // The file keys open the dialogs for the right command.
    void fileKeys_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("save");
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << true;
    }
    void fileKeys()
    {
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        QFETCH(bool, save);
        QVERIFY(openQuiet());
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        QList<bool> asked;
        w->Files->ChooseFile = [&asked](bool s) {
            asked << s;
            return QString();
        };
        key(keyCode, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(asked, QList<bool>{save});
    }

    // Ctrl+Tab and Ctrl+Shift+Tab between "Конфигурация" and "Терминал",
    // from the page tree and from the console's entry alike (in a grid they
    // leave the grid); Ctrl+1 and Ctrl+2 go straight.
    void ctrlTabSwitchesTabs()
    {
        QVERIFY(openQuiet());
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        QCOMPARE(focus(), static_cast<QWidget *>(w->tsConfig->tvConfig));
        key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->pc->currentWidget(), w->tsTerminal);
        QVERIFY(w->Actions->acShowTerminal->isChecked());
        User::click(w->Console->cbTx);
        key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->pc->currentWidget(), w->tsConfig);
        key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w->pc->currentWidget(), w->tsTerminal);
        key(Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(w->pc->currentWidget(), w->tsConfig);
        QVERIFY(w->Actions->acShowConfig->isChecked());
        key(Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(w->pc->currentWidget(), w->tsTerminal);
    }

    // The check list belongs to the configuration's tab: the console's tab
    // hides it, and it comes back with the configuration; shown from the
    // console's tab, the configuration's tab comes with it.
    void checkListStaysWithTheConfiguration()
    {
        QVERIFY(openQuiet());
        User::click(w->tsConfig->tvConfig->viewport(), QPoint(5, 5));
        key(Qt::Key_F7);
        QVERIFY(w->CheckList->isVisible());
        key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->pc->currentWidget(), w->tsTerminal);
        QVERIFY(!w->CheckList->isVisible());
        key(Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(w->CheckList->isVisible());
        // Closed on the configuration's tab, it stays closed.
        key(Qt::Key_3, Qt::ControlModifier);
        QVERIFY(!w->CheckList->isVisible());
        key(Qt::Key_2, Qt::ControlModifier);
        key(Qt::Key_1, Qt::ControlModifier);
        QVERIFY(!w->CheckList->isVisible());
        key(Qt::Key_2, Qt::ControlModifier);
        key(Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(w->pc->currentWidget(), w->tsConfig);
        QVERIFY(w->CheckList->isVisible());
    }

    // Tab reaches the tool bar's buttons; Enter on one runs its command.
    void tabReachesTheToolBarAndEnterPresses()
    {
        QVERIFY(openQuiet());
        User::click(w->tsConfig->tvConfig->viewport(), QPoint(5, 5));
        QWidget *open = w->Actions->ToolBar->widgetForAction(w->Actions->acLoadFromFile);
        // Backwards from the tree, through the tab bar, to the last button and on to the first.
        QList<QWidget *> seen;
        for (int i = 0; i < 20 && focus() != open; ++i) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            seen << focus();
        }
        QCOMPARE(focus(), open);
        QVERIFY(seen.contains(w->Actions->ToolBar->widgetForAction(w->Actions->acIcWrite)));
        QVERIFY(seen.contains(w->Actions->ToolBar->widgetForAction(w->Actions->acCheck)));
        int asked = 0;
        w->Files->ChooseFile = [&asked](bool) {
            ++asked;
            return QString();
        };
        key(Qt::Key_Return);
        QCOMPARE(asked, 1);
        // Tab from the button goes on to the next one.
        key(Qt::Key_Tab);
        QCOMPARE(focus(), w->Actions->ToolBar->widgetForAction(w->Actions->acWriteToFile));
        key(Qt::Key_Space);
        QCOMPARE(asked, 2);
        // A click on a button leaves the focus where it was.
        User::click(w->tsConfig->tvConfig->viewport(), QPoint(5, 5));
        User::clickTool(w->Actions->ToolBar, w->Actions->acCheck);
        QCOMPARE(focus(), static_cast<QWidget *>(w->tsConfig->tvConfig));
    }

    // Tab and Shift+Tab move between a grid's cells, from a cell's editor
    // too (its text written to the cell); Ctrl+Tab and Ctrl+Shift+Tab leave
    // the grid for the next and previous control; the arrows move between
    // cells; F2 and Enter edit.
    void tabMovesBetweenCells_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::newRow("fuels: code") << "Виды топлива" << "grFuel" << int(TFuelModel::Code) << "77";
        QTest::newRow("tanks: hmax") << "Резервуары" << "grTank" << int(TTankModel::HMax) << "2345";
        QTest::newRow("dispensers: address") << "ТРК" << "grPump" << int(TPumpModel::AdapterAdr) << "12";
    }

    void tabMovesBetweenCells()
    {
        QFETCH(QString, node);
        QFETCH(QString, grid);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QVERIFY(openQuiet());
        const QString cfg = writeStation(QStringLiteral("tab.cfg"));
        w->Files->ChooseFile = [cfg](bool) { return cfg; };
        QTest::qWait(0);
        key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w->Document->Name(), QStringLiteral("tab.cfg"));
        User::clickNode(w->tsConfig->tvConfig, node);
        auto *view = w->tsConfig->pcConfig->currentWidget()->findChild<QTableView *>(grid);
        QVERIFY(view);
        const auto inGrid = [view] { return focus() && (focus() == view || view->isAncestorOf(focus())); };

        // From a cell's editor: Tab writes the text and goes to the next cell.
        QWidget *editor = User::editCell(view, 1, column);
        QVERIFY(editor);
        QVERIFY(inGrid());
        User::retype(typed);
        key(Qt::Key_Tab);
        QTRY_COMPARE(view->currentIndex(), view->model()->index(1, column + 1));
        QVERIFY(inGrid());
        QCOMPARE(view->model()->index(1, column).data().toString(), typed);
        QVERIFY(w->tsConfig->HasUnsavedEdits());
        // Shift+Tab comes back to the cell.
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(view->currentIndex(), view->model()->index(1, column));
        QVERIFY(inGrid());
        // Ctrl+Tab leaves the grid for the next control, on the same tab.
        key(Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(!inGrid());
        QCOMPARE(focus()->window(), static_cast<QWidget *>(w.get()));
        QCOMPARE(w->pc->currentWidget(), w->tsConfig);
        // Shift+Tab comes back to the grid, on the same cell.
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(inGrid());
        QCOMPARE(view->currentIndex(), view->model()->index(1, column));
        // Ctrl+Shift+Tab leaves it the other way; Tab comes back.
        key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!inGrid());
        QCOMPARE(w->pc->currentWidget(), w->tsConfig);
        QWidget *before = focus();
        key(Qt::Key_Tab);
        QTRY_VERIFY(inGrid());
        // Right and Left move between the cells of the row.
        QCOMPARE(view->currentIndex(), view->model()->index(1, column));
        key(Qt::Key_Right);
        QTRY_COMPARE(view->currentIndex(), view->model()->index(1, column + 1));
        QTRY_VERIFY(inGrid());
        if (focus() != view)
            key(Qt::Key_Escape); // an editor that opened on the cell: the arrows are its own
        key(Qt::Key_Left);
        QTRY_COMPARE(view->currentIndex(), view->model()->index(1, column));
        // From an editor, Ctrl+Shift+Tab goes where it went from the grid.
        QVERIFY(User::editCell(view, 2, column));
        key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(focus(), before);
        key(Qt::Key_Tab);
        QTRY_VERIFY(inGrid());

        // Down moves to the next row, F2 edits there, Enter writes.
        QCOMPARE(view->currentIndex().row(), 2);
        key(Qt::Key_Down);
        QTRY_COMPARE(view->currentIndex(), view->model()->index(3, column));
        QTRY_VERIFY(inGrid());
        if (!view->indexWidget(view->currentIndex()))
            key(Qt::Key_F2);
        QTRY_VERIFY(view->indexWidget(view->currentIndex()));
        User::retype(typed);
        key(Qt::Key_Return);
        QTRY_COMPARE(view->model()->index(3, column).data().toString(), typed);
        QVERIFY(inGrid());
    }

    // The whole road by keyboard against the controller: open a file, go to a
    // page through the tree, edit a cell, check, compare with the controller,
    // write, read back.
    void keyboardRoadFromOpenToWrite()
    {
        QVERIFY(start());
        const QString cfg = writeStation(QStringLiteral("road.cfg"));
        w->Files->ChooseFile = [cfg](bool) { return cfg; };
        QTest::qWait(0);
        QVERIFY(focus());
        key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w->Document->Name(), QStringLiteral("road.cfg"));

        // To the tree by Tab, down to "Резервуары", into its grid.
        for (int i = 0; i < 20 && focus() != w->tsConfig->tvConfig; ++i)
            key(Qt::Key_Tab);
        QCOMPARE(focus(), static_cast<QWidget *>(w->tsConfig->tvConfig));
        for (int i = 0; i < 10 && w->tsConfig->lblConfigCaption->text() != QStringLiteral("Резервуары"); ++i)
            key(Qt::Key_Down);
        QCOMPARE(w->tsConfig->lblConfigCaption->text(), QStringLiteral("Резервуары"));
        key(Qt::Key_Tab);
        QTableView *grid = w->Pages->grTank;
        QVERIFY2(grid->isAncestorOf(focus()) || focus() == grid, focus()->metaObject()->className());
        // Right on to tank 1's hmax cell and a new value.
        QCOMPARE(grid->currentIndex().row(), 0);
        for (int i = 0; i < TTankModel::HMax && grid->currentIndex().column() != TTankModel::HMax; ++i) {
            if (focus() != grid)
                key(Qt::Key_Escape); // the cell's open editor keeps the arrows
            key(Qt::Key_Right);
        }
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, TTankModel::HMax));
        QTRY_VERIFY(focus() && grid->isAncestorOf(focus()));
        User::retype(QStringLiteral("2345"));

        // F7: the check runs, its list shows.
        key(Qt::Key_F7);
        QVERIFY(w->CheckList->isVisible());

        // Контроллер (Alt+К), Сравнить, Сравнить с контроллером.
        int compared = 0;
        auto compare = std::make_unique<ModalCatcher>([&compared](QWidget *dialog) {
            if (auto *p = qobject_cast<TfmPreview *>(dialog)) {
                ++compared;
                p->reject();
            }
        });
        User::press(Qt::Key(0x041A), Qt::AltModifier, QStringLiteral("к"));
        QTRY_VERIFY(User::popupWindow());
        QCOMPARE(QApplication::activePopupWidget(), w->Actions->mnController);
        key(Qt::Key_Down); // from "Считать из контроллера" to "Записать в контроллер"
        key(Qt::Key_Down); // "Сравнить"
        key(Qt::Key_Right);
        QTRY_COMPARE(QApplication::activePopupWidget(), w->Actions->acCompare->menu());
        QTRY_VERIFY(User::popupWindow());
        key(Qt::Key_Down); // from "Сравнить с файлом..." to "Сравнить с контроллером"
        key(Qt::Key_Return);
        QTRY_COMPARE(compared, 1);
        compare.reset();
        User::reactivate(w.get());
        // Under the offscreen platform the menu bar keeps the keyboard after
        // its command; Escape leaves it, as a user does.
        if (focus() == w->menuBar())
            key(Qt::Key_Escape);
        QVERIFY(emu->commands().contains("rdfile config 0 0"));

        // F6: the write's preview, "Записать" reached by Tab and pressed by Space.
        ModalCatcher preview([](QWidget *dialog) {
            auto *p = qobject_cast<TfmPreview *>(dialog);
            if (!p) {
                dialog->close();
                return;
            }
            // The window manager activates the dialog; the offscreen platform has none.
            if (!p->isActiveWindow())
                QApplication::setActiveWindow(p);
            // The user's keys once the preview holds the focus.
            if (!QTest::qWaitFor([p] { return focus() && p->isAncestorOf(focus()); }, 2000)) {
                p->reject();
                return;
            }
            for (int i = 0; i < 10 && focus() != p->btnWrite; ++i) {
                key(Qt::Key_Tab);
            }
            if (focus() == p->btnWrite)
                key(Qt::Key_Space);
            else
                p->reject();
        });
        key(Qt::Key_F6);
        QCOMPARE(preview.count, 1);
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        User::reactivate(w.get());
        // F5 reads it back: the typed value came from the controller.
        const qsizetype before = emu->commands().size();
        key(Qt::Key_F5);
        QCOMPARE(emu->commands().mid(before).value(0), QByteArray("rdfile config 0 0"));
        QCOMPARE(grid->model()->index(0, TTankModel::HMax).data().toInt(), 2345);
    }

    // Up brings back the lines sent, newest first; Down goes forward again
    // to the line being typed. The drop-down list stays.
    void consoleHistoryByUpAndDown()
    {
        QVERIFY(openQuiet());
        key(Qt::Key_2, Qt::ControlModifier);
        User::click(w->Console->cbTx);
        QComboBox *cb = w->Console->cbTx;
        for (const QString &line : {QStringLiteral("rdfile config 0 32"), QStringLiteral("reload")}) {
            User::type(line);
            key(Qt::Key_Return);
        }
        QCOMPARE(pty->read(26), QByteArray("rdfile config 0 32\rreload\r"));
        User::type(QStringLiteral("rd"));
        key(Qt::Key_Up);
        QCOMPARE(cb->currentText(), QStringLiteral("reload"));
        key(Qt::Key_Up);
        QCOMPARE(cb->currentText(), QStringLiteral("rdfile config 0 32"));
        key(Qt::Key_Up); // the oldest stays
        QCOMPARE(cb->currentText(), QStringLiteral("rdfile config 0 32"));
        key(Qt::Key_Down);
        QCOMPARE(cb->currentText(), QStringLiteral("reload"));
        key(Qt::Key_Down);
        QCOMPARE(cb->currentText(), QStringLiteral("rd"));
        key(Qt::Key_Up);
        key(Qt::Key_Return);
        QCOMPARE(pty->read(7), QByteArray("reload\r"));
        // After a send, Up starts again from the newest.
        key(Qt::Key_Up);
        QCOMPARE(cb->currentText(), QStringLiteral("reload"));
        QCOMPARE(cb->count(), 2);
        QCOMPARE(w->Console->btnSend->toolTip(), QStringLiteral("Отправить (Enter)"));
    }

    // Files opened and saved go first in Файл's recent list, ten at most,
    // kept for the next start; picking one opens it.
    void recentFiles()
    {
        QVERIFY(openQuiet());
        QStringList files;
        for (int i = 1; i <= 11; ++i)
            files << writeStation(QStringLiteral("s%1.cfg").arg(i));
        for (const QString &file : files) {
            w->Files->ChooseFile = [file](bool) { return file; };
            key(Qt::Key_O, Qt::ControlModifier);
            QCOMPARE(w->Document->Name(), QFileInfo(file).fileName());
        }
        QStringList expected;
        for (int i = 11; i >= 2; --i)
            expected << files[i - 1];
        QCOMPARE(w->Files->Recent(), expected);
        QCOMPARE(w->Actions->mnRecent->actions().size(), 10);
        QVERIFY(w->Actions->mnRecent->actions().first()->text().endsWith(QStringLiteral("s11.cfg")));
        // A save goes first too.
        const QString saved = tmp.filePath(QStringLiteral("saved.cfg"));
        w->Files->ChooseFile = [saved](bool) { return saved; };
        key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(w->Files->Recent().first(), saved);

        // Kept for the next start; the third item opens its file.
        const QString ini = w->IniPath();
        w = std::make_unique<TfmMain>(ini);
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(w->Files->Recent().size(), 10);
        QCOMPARE(w->Files->Recent().first(), saved);
        QVERIFY(w->Actions->mnRecent->isEnabled());
        w->Actions->mnRecent->actions().at(2)->trigger();
        QCOMPARE(w->Document->Name(), QStringLiteral("s10.cfg"));
        // Not while the console's tab shows.
        key(Qt::Key_2, Qt::ControlModifier);
        QVERIFY(!w->Actions->mnRecent->isEnabled());
    }

    // The file dialog opens in the folder of the .cfg file last chosen, kept
    // in the settings, with its filter named in words.
    void fileDialogStartsInTheLastFolder()
    {
        QVERIFY(openQuiet());
        QDir(tmp.path()).mkpath(QStringLiteral("stations/north"));
        const QString file = writeStation(QStringLiteral("stations/north/n1.cfg"));
        w->Files->ChooseFile = [file](bool) { return file; };
        key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(FileHistory::LastFolder(w->IniPath(), FileHistory::TKind::Config), QFileInfo(file).absolutePath());

        // A new start, the real dialog.
        const QString ini = w->IniPath();
        w = std::make_unique<TfmMain>(ini);
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QString folder;
        QStringList filters;
        ModalCatcher dialog([&](QWidget *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                folder = fd->directory().absolutePath();
                filters = fd->nameFilters();
            }
            d->close();
        });
        key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialog.count, 1);
        QCOMPARE(folder, QFileInfo(file).absolutePath());
        QCOMPARE(filters.value(0), QStringLiteral("Конфигурация (*.cfg)"));
    }

    // The calibration editor's import dialog starts in the folder of the
    // last table text chosen, and keeps the new one in the settings.
    void tableDialogStartsInTheLastFolder()
    {
        QVERIFY(start());
        QDir(tmp.path()).mkpath(QStringLiteral("tables/old"));
        QDir(tmp.path()).mkpath(QStringLiteral("tables/new"));
        FileHistory::RememberFolder(w->IniPath(), FileHistory::TKind::TableText, tmp.filePath("tables/old/t.csv"));
        const QString chosen = tmp.filePath(QStringLiteral("tables/new/tank1.csv"));
        QFile csv(chosen);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("level;volume\n");
        csv.close();
        QString folder;
        bool imported = false;
        ModalCatcher user([&](QWidget *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                folder = fd->directory().absolutePath();
                QTRY_VERIFY(focus() && fd->isAncestorOf(focus()));
                User::type(chosen);
                key(Qt::Key_Return);
                return;
            }
            if (auto *editor = qobject_cast<TfmTankCalibration *>(d); editor && !imported) {
                imported = true;
                User::click(editor->btnImport);
                editor->reject();
                return;
            }
            d->close();
        });
        clickTool(w->Actions->acIcRead);
        clickTableButton(0);
        QVERIFY(imported);
        QCOMPARE(folder, tmp.filePath(QStringLiteral("tables/old")));
        QCOMPARE(FileHistory::LastFolder(w->IniPath(), FileHistory::TKind::TableText),
                 tmp.filePath(QStringLiteral("tables/new")));
    }

    // A password of "Пользователи" shows while its eye button is held down.
    void passwordShowsWhileTheEyeIsHeld_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("administrator") << "eUsersAdmin";
        QTest::newRow("operator") << "eUsersOper";
    }
    void passwordShowsWhileTheEyeIsHeld()
    {
        QFETCH(QString, box);
        QVERIFY(openQuiet());
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Пользователи"));
        auto *edit = w->findChild<QLineEdit *>(box);
        QVERIFY(edit);
        User::click(edit);
        User::type(QStringLiteral("4711"));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        auto *eye = edit->findChild<QToolButton *>(box + QStringLiteral("Eye"));
        QVERIFY(eye);
        QVERIFY(eye->isVisible());
        QCOMPARE(eye->toolTip(), QStringLiteral("Показать пароль, пока кнопка нажата"));
        QTest::mousePress(eye, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QTest::mouseRelease(eye, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->text(), QStringLiteral("4711"));
    }

    // "О программе": the version, Qt's, the settings file and the backups folder in use.
    void aboutNamesWhatIsInUse()
    {
        QVERIFY(openQuiet());
        QString text;
        QString button;
        ModalCatcher about([&](QWidget *d) {
            if (auto *box = qobject_cast<QMessageBox *>(d)) {
                text = box->text();
                if (!box->buttons().isEmpty())
                    button = box->buttons().first()->text();
            }
            d->close();
        });
        w->Actions->acAbout->trigger();
        QCOMPARE(about.count, 1);
        QVERIFY2(text.contains(QStringLiteral(TARN_VERSION)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(w->IniPath())), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(backups())), qPrintable(text));
        QCOMPARE(button, QStringLiteral("ОК"));
    }
};

QTEST_MAIN(TstKeyboard)
#include "tst_keyboard.moc"
