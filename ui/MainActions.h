#pragma once
// The main window's commands as actions, with their texts, pictures and
// keys; the tool bar and the menu bar over them; the recent files' menu; and
// the rules that enable them. What each command does is the window's: it
// connects to the actions' triggered signals.
#include <QObject>
#include <QStringList>

class QAction;
class QMainWindow;
class QMenu;
class QTabWidget;
class QToolBar;

class TMainActions : public QObject {
    Q_OBJECT
public:
    // The actions and the tool bar, put into window.
    explicit TMainActions(QMainWindow *window);

    // The menu bar; showCheckList: the check list's own toggle action.
    void BuildMenus(QAction *showCheckList);
    // "Конфигурация", "Терминал" (checked as they show) and the next and
    // previous tab over tabs, the first tab the configuration's; the check
    // list, shown, shows the configuration.
    void FollowTabs(QTabWidget *tabs);

    // The rules: the data commands while no transfer runs and the pages'
    // tab shows; "Стоп" while a transfer runs; "Связь" and the window's own
    // commands always.
    void Update(bool busy, bool onPages);
    // The actions that act on the station's data (the rules' first group).
    QList<QAction *> DataActions() const;

    // "Последние файлы": the files, newest first.
    void SetRecentFiles(const QStringList &files);

    QToolBar *ToolBar;
    QAction *acIcRead, *acIcWrite, *acConfig, *acWriteToFile, *acLoadFromFile, *acCheck;
    QAction *acLibrary; // "Архив станций…"
    QAction *acFleet;   // "Парк станций…": always enabled, its window beside this one
    QAction *acCompare; // its tool button drops down the two below
    QAction *acCompareWithFile, *acCompareWithController;
    QAction *acStop; // Esc; enabled while a transfer runs
    QAction *acReport; // "Отчёт о визите…": enabled as the data commands are
    QAction *acManual; // "Руководство", F1 from any of the program's windows
    QAction *acExit, *acAbout, *acNextTab, *acPrevTab, *acShowConfig, *acShowTerminal;
    QAction *acShowCheckList = nullptr;
    QMenu *mnFile = nullptr, *mnController = nullptr, *mnView = nullptr, *mnHelp = nullptr;
    QMenu *mnRecent = nullptr;

signals:
    void recentFileChosen(const QString &fileName);

private:
    void buildActions();
    void buildToolBar();
    void buildWindowActions();

    QMainWindow *m_window;
};
