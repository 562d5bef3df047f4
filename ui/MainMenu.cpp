// The main window's menu bar over the tool bar's actions, the keys of the
// commands, the keyboard's road through the tool bar and the tabs, the
// recent files and "О программе".
#include "UfmMain.h"

#include "ErrorBox.h"
#include "FileHistory.h"
#include "StandardButtons.h"
#include "UfmCheck.h"
#include "terminal/Backup.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// A command's name without the ellipsis that promises a dialog.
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

void TfmMain::buildMenus()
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

    acExit = new QAction(QStringLiteral("Выход"), this);
    acExit->setObjectName(QStringLiteral("acExit"));
    acExit->setShortcuts(QKeySequence::Quit);
    acExit->setMenuRole(QAction::QuitRole);
    connect(acExit, &QAction::triggered, this, &QWidget::close);

    acShowConfig = new QAction(QStringLiteral("Конфигурация"), this);
    acShowConfig->setObjectName(QStringLiteral("acShowConfig"));
    acShowConfig->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    acShowTerminal = new QAction(QStringLiteral("Терминал"), this);
    acShowTerminal->setObjectName(QStringLiteral("acShowTerminal"));
    acShowTerminal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    auto *tabs = new QActionGroup(this);
    for (QAction *a : {acShowConfig, acShowTerminal}) {
        a->setCheckable(true);
        tabs->addAction(a);
    }
    acShowConfig->setChecked(pc->currentWidget() == tsConfig);
    acShowTerminal->setChecked(pc->currentWidget() == tsTerminal);
    connect(acShowConfig, &QAction::triggered, this, [this] { pc->setCurrentWidget(tsConfig); });
    connect(acShowTerminal, &QAction::triggered, this, [this] { pc->setCurrentWidget(tsTerminal); });
    connect(pc, &QTabWidget::currentChanged, this, [this] {
        acShowConfig->setChecked(pc->currentWidget() == tsConfig);
        acShowTerminal->setChecked(pc->currentWidget() == tsTerminal);
        // The check list belongs to the configuration: the console keeps the
        // whole height, and the list comes back with the configuration's tab.
        if (pc->currentWidget() == tsTerminal) {
            m_checkListAway = CheckList->isVisible();
            CheckList->hide();
        } else if (m_checkListAway) {
            m_checkListAway = false;
            CheckList->show();
        }
    });

    // Ctrl+Tab from anywhere in the window, not only from the tab bar.
    const auto stepTab = [this](int step) {
        pc->setCurrentIndex((pc->currentIndex() + step + pc->count()) % pc->count());
    };
    acNextTab = new QAction(QStringLiteral("Следующая вкладка"), this);
    acNextTab->setObjectName(QStringLiteral("acNextTab"));
    acNextTab->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    connect(acNextTab, &QAction::triggered, this, [stepTab] { stepTab(1); });
    acPrevTab = new QAction(QStringLiteral("Предыдущая вкладка"), this);
    acPrevTab->setObjectName(QStringLiteral("acPrevTab"));
    acPrevTab->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                             QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    connect(acPrevTab, &QAction::triggered, this, [stepTab] { stepTab(-1); });

    acShowCheckList = CheckList->toggleViewAction();
    acShowCheckList->setObjectName(QStringLiteral("acShowCheckList"));
    acShowCheckList->setText(QStringLiteral("Результаты проверки"));
    acShowCheckList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_3));
    // Shown from the console's tab, the list shows with its configuration.
    connect(acShowCheckList, &QAction::triggered, this, [this](bool shown) {
        if (shown)
            pc->setCurrentWidget(tsConfig);
    });

    acAbout = new QAction(QStringLiteral("О программе"), this);
    acAbout->setObjectName(QStringLiteral("acAbout"));
    acAbout->setMenuRole(QAction::AboutRole);
    connect(acAbout, &QAction::triggered, this, [this] { showAbout(); });

    QMenuBar *bar = menuBar();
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
    mnRecent = mnFile->addMenu(QStringLiteral("Последние файлы"));
    mnRecent->setObjectName(QStringLiteral("mnRecent"));
    mnFile->addSeparator();
    mnFile->addAction(acExit);

    mnController = menu(QStringLiteral("&Контроллер"), "mnController");
    mnController->addAction(acIcRead);
    mnController->addAction(acIcWrite);
    mnController->addAction(acCompare); // its drop-down as a submenu
    mnController->addAction(acCheck);
    // "Стоп" (Esc) ends the command on the line, when the window has it.
    if (auto *stop = findChild<QAction *>(QStringLiteral("acStop")))
        mnController->addAction(stop);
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
    for (QAction *action : MainToolBar->actions()) {
        if (action->isSeparator())
            continue;
        action->setToolTip(toolTipWithKey(action));
        QWidget *button = MainToolBar->widgetForAction(action);
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(enter);
    }
    updateRecentMenu();
}

QStringList TfmMain::RecentFiles() const
{
    return FileHistory::RecentFiles(m_iniPath);
}

void TfmMain::rememberFile(const QString &fileName)
{
    FileHistory::AddRecentFile(m_iniPath, fileName);
    updateRecentMenu();
}

void TfmMain::updateRecentMenu()
{
    mnRecent->clear();
    const QStringList files = RecentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString file = files[i];
        // "1 station.cfg", the first nine with their digit as the menu's key.
        const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QString::number(i + 1);
        QAction *item = mnRecent->addAction(QStringLiteral("%1 %2").arg(number, QDir::toNativeSeparators(file)));
        item->setObjectName(QStringLiteral("acRecent%1").arg(i + 1));
        item->setData(file);
        connect(item, &QAction::triggered, this, Guarded([this, file] { openRecentFile(file); }));
    }
    mnRecent->setEnabled(!files.isEmpty() && acLoadFromFile->isEnabled());
}

void TfmMain::openRecentFile(const QString &fileName)
{
    acLoadFromFileExecute(fileName);
}

QString TfmMain::AboutText() const
{
    const QString backups = WriteOptions.BackupFolder.isEmpty() ? Backup::DefaultFolder() : WriteOptions.BackupFolder;
    return QStringLiteral("tarn-conf, версия %1\nQt %2\n\nФайл настроек: %3\nРезервные копии: %4")
        .arg(QStringLiteral(TARN_VERSION), QString::fromLatin1(qVersion()), QDir::toNativeSeparators(m_iniPath),
             QDir::toNativeSeparators(backups));
}

void TfmMain::showAbout()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("О программе"), AboutText(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    RussianButtonTexts(&box);
    box.exec();
}
