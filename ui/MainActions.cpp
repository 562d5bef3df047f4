#include "MainActions.h"

#include "Icons.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// A command's name without its menu key's mark and the ellipsis that promises a dialog.
QString plainName(const QAction *action)
{
    QString text = action->text();
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QStringLiteral("...")))
        text.chop(3);
    else if (text.endsWith(QChar(0x2026)))
        text.chop(1);
    return text;
}

// "Открыть файл (Ctrl+O)": the name with the key, as a tool tip shows it.
QString toolTipWithKey(const QAction *action)
{
    const QKeySequence key = action->shortcut();
    if (key.isEmpty())
        return plainName(action);
    return QStringLiteral("%1 (%2)").arg(plainName(action), key.toString(QKeySequence::NativeText));
}

// Enter on a tool bar button that holds the focus presses it, as Space does;
// a button with a drop-down opens its menu once the key has been handled.
class TEnterPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QToolButton *>(watched);
        if (!button || !button->isEnabled())
            return false;
        const bool dropsDown = button->menu() || (button->defaultAction() && button->defaultAction()->menu());
        if (dropsDown && button->popupMode() == QToolButton::InstantPopup)
            QTimer::singleShot(0, button, &QToolButton::showMenu);
        else
            button->click();
        return true;
    }
};

} // namespace

TMainActions::TMainActions(QMainWindow *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("MainActions"));
    buildActions();
    buildToolBar();
}

void TMainActions::buildActions()
{
    // icon -1: none (the drop-down's items).
    const auto command = [this](int icon, const QString &text, const char *name) {
        auto *action = icon < 0 ? new QAction(text, m_window) : new QAction(ActionIcon(icon), text, m_window);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    acIcRead = command(0, QStringLiteral("С&читать из контроллера"), "acIcRead");
    acIcWrite = command(1, QStringLiteral("&Записать в контроллер"), "acIcWrite");
    acConfig = command(2, QStringLiteral("&Связь..."), "acConfig");
    acWriteToFile = command(3, QStringLiteral("&Сохранить в файл..."), "acWriteToFile");
    acLoadFromFile = command(4, QStringLiteral("&Открыть файл..."), "acLoadFromFile");
    acCheck = command(5, QStringLiteral("&Проверить"), "acCheck");
    acLibrary = command(-1, QStringLiteral("&Архив станций…"), "acLibrary");
    acFleet = command(-1, QStringLiteral("Пар&к станций…"), "acFleet");
    acCompare = command(6, QStringLiteral("Ср&авнить"), "acCompare");
    acCompareWithFile = command(-1, QStringLiteral("Сравнить с &файлом..."), "acCompareWithFile");
    acCompareWithController = command(-1, QStringLiteral("Сравнить с &контроллером"), "acCompareWithController");
    acStop = command(7, QStringLiteral("С&топ"), "acStop");
    // Esc while a transfer runs; disabled otherwise, so Escape reaches the pages.
    acStop->setShortcut(QKeySequence(Qt::Key_Escape));
    acStop->setToolTip(QStringLiteral("Остановить обмен с контроллером после текущей команды (Esc)"));
    m_window->addAction(acStop);
    auto *compareMenu = new QMenu(m_window);
    compareMenu->setObjectName(QStringLiteral("CompareMenu"));
    compareMenu->addAction(acCompareWithFile);
    compareMenu->addAction(acCompareWithController);
    acCompare->setMenu(compareMenu);
}

void TMainActions::buildToolBar()
{
    ToolBar = new QToolBar(m_window);
    ToolBar->setObjectName(QStringLiteral("MainToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setFixedHeight(40);
    ToolBar->setIconSize(QSize(24, 24));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_window->addToolBar(Qt::TopToolBarArea, ToolBar);
    ToolBar->addAction(acLoadFromFile);
    ToolBar->addAction(acWriteToFile);
    ToolBar->addSeparator();
    ToolBar->addAction(acConfig);
    ToolBar->addSeparator();
    ToolBar->addAction(acIcRead);
    ToolBar->addAction(acIcWrite);
    ToolBar->addSeparator();
    ToolBar->addAction(acCheck);
    ToolBar->addAction(acCompare);
    ToolBar->addAction(acLibrary);
    ToolBar->addAction(acFleet);
    qobject_cast<QToolButton *>(ToolBar->widgetForAction(acCompare))->setPopupMode(QToolButton::InstantPopup);
    ToolBar->addSeparator();
    ToolBar->addAction(acStop);
    const QList<QPair<QAction *, QString>> names = {
        {acLoadFromFile, QStringLiteral("Открыть файл")},
        {acWriteToFile, QStringLiteral("Сохранить в файл")},
        {acConfig, QStringLiteral("Связь")},
        {acIcRead, plainName(acIcRead)},
        {acIcWrite, plainName(acIcWrite)},
        {acCheck, plainName(acCheck)},
        {acCompare, plainName(acCompare)},
        {acStop, plainName(acStop)},
    };
    // The library's and the fleet's buttons show their text (they have no picture of their own).
    ToolBar->widgetForAction(acLibrary)->setAccessibleName(QStringLiteral("Архив станций…"));
    ToolBar->widgetForAction(acFleet)->setAccessibleName(QStringLiteral("Парк станций…"));
    for (const auto &[action, name] : names) {
        QWidget *button = ToolBar->widgetForAction(action);
        button->setFixedSize(31, 30);
        button->setAccessibleName(name);
        button->setObjectName(QStringLiteral("btn_") + action->objectName());
    }
}

// The window's own commands: leaving, the tabs, "О программе".
void TMainActions::buildWindowActions()
{
    const auto action = [this](const QString &text, const char *name) {
        auto *a = new QAction(text, m_window);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    acExit = action(QStringLiteral("&Выход"), "acExit");
    acExit->setShortcuts(QKeySequence::Quit);
    acExit->setMenuRole(QAction::QuitRole);

    acShowConfig = action(QStringLiteral("&Конфигурация"), "acShowConfig");
    acShowConfig->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    acShowTerminal = action(QStringLiteral("&Терминал"), "acShowTerminal");
    acShowTerminal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    auto *tabs = new QActionGroup(m_window);
    for (QAction *a : {acShowConfig, acShowTerminal}) {
        a->setCheckable(true);
        tabs->addAction(a);
    }

    // Ctrl+Tab from anywhere in the window, not only from the tab bar.
    acNextTab = action(QStringLiteral("&Следующая вкладка"), "acNextTab");
    acNextTab->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    acPrevTab = action(QStringLiteral("&Предыдущая вкладка"), "acPrevTab");
    // The menu shows the first key as the user reads it on the keyboard;
    // Qt delivers Shift+Tab as Backtab, which the second catches.
    acPrevTab->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                             QKeySequence(Qt::CTRL | Qt::Key_PageUp)});

    acAbout = action(QStringLiteral("&О программе"), "acAbout");
    acAbout->setMenuRole(QAction::AboutRole);
}

void TMainActions::BuildMenus(QAction *showCheckList)
{
    // The commands' keys: the platform's standard ones where it has one.
    acLoadFromFile->setShortcut(QKeySequence::Open);
    // The one save there is asks for the file each time: Ctrl+S, and the
    // platform's "save as" key too.
    acWriteToFile->setShortcuts(QList<QKeySequence>{QKeySequence(QKeySequence::Save)}
                                + QKeySequence::keyBindings(QKeySequence::SaveAs));
    acIcRead->setShortcut(QKeySequence(Qt::Key_F5));
    // Not Ctrl+W, the platform's key to close a window: closing must never
    // start a write.
    acIcWrite->setShortcut(QKeySequence(Qt::Key_F6));
    acCheck->setShortcut(QKeySequence(Qt::Key_F7));

    buildWindowActions();
    acShowCheckList = showCheckList;
    acShowCheckList->setObjectName(QStringLiteral("acShowCheckList"));
    acShowCheckList->setText(QStringLiteral("&Результаты проверки"));
    acShowCheckList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_3));

    QMenuBar *bar = m_window->menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    const auto menu = [bar](const QString &title, const char *name) {
        QMenu *m = bar->addMenu(title);
        m->setObjectName(QLatin1String(name));
        return m;
    };

    mnFile = menu(QStringLiteral("&Файл"), "mnFile");
    mnFile->addAction(acLoadFromFile);
    mnFile->addAction(acWriteToFile);
    mnFile->addSeparator();
    mnFile->addAction(acLibrary);
    mnFile->addSeparator();
    mnRecent = mnFile->addMenu(QStringLiteral("&Последние файлы"));
    mnRecent->setObjectName(QStringLiteral("mnRecent"));
    mnFile->addSeparator();
    mnFile->addAction(acExit);

    mnController = menu(QStringLiteral("&Контроллер"), "mnController");
    mnController->addAction(acIcRead);
    mnController->addAction(acIcWrite);
    mnController->addAction(acCompare); // its drop-down as a submenu
    mnController->addAction(acCheck);
    // "Стоп" (Esc) ends the command on the line.
    mnController->addAction(acStop);
    mnController->addSeparator();
    mnController->addAction(acFleet);
    mnController->addSeparator();
    mnController->addAction(acConfig);

    mnView = menu(QStringLiteral("&Вид"), "mnView");
    mnView->addAction(acShowConfig);
    mnView->addAction(acShowTerminal);
    mnView->addAction(acNextTab);
    mnView->addAction(acPrevTab);
    mnView->addSeparator();
    mnView->addAction(acShowCheckList);

    mnHelp = menu(QStringLiteral("&Справка"), "mnHelp");
    mnHelp->addAction(acAbout);

    // The tool bar's buttons: the name with the key in the tool tip, reached by
    // Tab (a click leaves the focus where it was), pressed by Enter or Space.
    auto *enter = new TEnterPressesButton(this);
    for (QAction *action : ToolBar->actions()) {
        if (action->isSeparator())
            continue;
        action->setToolTip(toolTipWithKey(action));
        QWidget *button = ToolBar->widgetForAction(action);
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(enter);
    }
}

void TMainActions::FollowTabs(QTabWidget *tabs)
{
    const auto show = [tabs](int index) { tabs->setCurrentIndex((index + tabs->count()) % tabs->count()); };
    connect(acShowConfig, &QAction::triggered, tabs, [show] { show(0); });
    connect(acShowTerminal, &QAction::triggered, tabs, [show] { show(1); });
    // Ctrl+Tab from anywhere in the window, not only from the tab bar.
    connect(acNextTab, &QAction::triggered, tabs, [tabs, show] { show(tabs->currentIndex() + 1); });
    connect(acPrevTab, &QAction::triggered, tabs, [tabs, show] { show(tabs->currentIndex() - 1); });
    connect(acShowCheckList, &QAction::triggered, tabs, [show](bool shown) {
        if (shown)
            show(0);
    });
    const auto follow = [this, tabs] {
        acShowConfig->setChecked(tabs->currentIndex() == 0);
        acShowTerminal->setChecked(tabs->currentIndex() == 1);
    };
    connect(tabs, &QTabWidget::currentChanged, this, follow);
    follow();
}

QList<QAction *> TMainActions::DataActions() const
{
    return {acIcRead,  acIcWrite,  acWriteToFile,     acLoadFromFile,         acCheck,
            acLibrary, acCompare, acCompareWithFile, acCompareWithController};
}

void TMainActions::Update(bool busy, bool onPages)
{
    const bool enabled = !busy && onPages;
    for (QAction *action : DataActions())
        action->setEnabled(enabled);
    acStop->setEnabled(busy);
    if (mnRecent)
        mnRecent->setEnabled(enabled && !mnRecent->isEmpty());
}

void TMainActions::SetRecentFiles(const QStringList &files)
{
    mnRecent->clear();
    for (int i = 0; i < files.size(); ++i) {
        const QString file = files[i];
        // "1 station.cfg", the first nine with their digit as the menu's key.
        const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QString::number(i + 1);
        QAction *item = mnRecent->addAction(QStringLiteral("%1 %2").arg(number, QDir::toNativeSeparators(file)));
        item->setObjectName(QStringLiteral("acRecent%1").arg(i + 1));
        item->setData(file);
        connect(item, &QAction::triggered, this, [this, file] { emit recentFileChosen(file); });
    }
    mnRecent->setEnabled(!files.isEmpty() && acLoadFromFile->isEnabled());
}
