// The main window's frame: its actions, tool bar, tabs, page tree, status
// bar and title. The commands the actions run live in UfmMain.cpp.
#include "UfmMain.h"

#include "ConfigPages.h"
#include "Console.h"
#include "ErrorBox.h"
#include "Icons.h"
#include "TextFit.h"
#include "UfmCheck.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// The program and its version, as the title shows them.
QString programTitle()
{
    return QStringLiteral("tarn-conf v" TARN_VERSION);
}

} // namespace

QSize TfmMain::StartSize(const QScreen *screen)
{
    // Outer size 1143 x 663, less a usual frame; a smaller screen's free area
    // (without its panels), less the same frame, bounds it.
    const QSize frame(8, 31);
    const QSize size(1135, 632);
    return screen ? size.boundedTo(screen->availableGeometry().size() - frame) : size;
}

void TfmMain::buildFrame()
{
    setWindowTitle(programTitle());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(StartSize(screen()));
    buildActions();
    buildToolBar();
    buildPages();
    buildStatusBar();
    buildMenus();

    ReconnectTimer = new QTimer(this);
    ReconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
    ReconnectTimer->setInterval(5000);
    connect(ReconnectTimer, &QTimer::timeout, this, [this] { TryOpenPort(); });
}

void TfmMain::buildActions()
{
    // icon -1: none (the drop-down's items).
    const auto command = [this](int icon, const QString &text, const char *name, std::function<void()> run) {
        auto *action = icon < 0 ? new QAction(text, this) : new QAction(ActionIcon(icon), text, this);
        action->setObjectName(QLatin1String(name));
        if (run)
            connect(action, &QAction::triggered, this, Guarded(std::move(run)));
        return action;
    };
    acIcRead = command(0, QStringLiteral("Считать из контроллера"), "acIcRead", [this] { acIcReadExecute(); });
    acIcWrite = command(1, QStringLiteral("Записать в контроллер"), "acIcWrite", [this] { acIcWriteExecute(); });
    acConfig = command(2, QStringLiteral("Связь..."), "acConfig", [this] { acConfigExecute(); });
    acWriteToFile = command(3, QStringLiteral("Сохранить в файл..."), "acWriteToFile", [this] { acWriteToFileExecute(); });
    acLoadFromFile = command(4, QStringLiteral("Открыть файл..."), "acLoadFromFile", [this] { acLoadFromFileExecute(); });
    acCheck = command(5, QStringLiteral("Проверить"), "acCheck", [this] { acCheckExecute(); });
    acLibrary = command(-1, QStringLiteral("Архив станций…"), "acLibrary", [this] { acLibraryExecute(); });
    acCompare = command(6, QStringLiteral("Сравнить"), "acCompare", {});
    acCompareWithFile = command(-1, QStringLiteral("Сравнить с файлом..."), "acCompareWithFile",
                                [this] { acCompareWithFileExecute(); });
    acCompareWithController = command(-1, QStringLiteral("Сравнить с контроллером"), "acCompareWithController",
                                      [this] { acCompareWithControllerExecute(); });
    acStop = command(7, QStringLiteral("Стоп"), "acStop", [this] { acStopExecute(); });
    // Esc while a transfer runs; disabled otherwise, so Escape reaches the pages.
    acStop->setShortcut(QKeySequence(Qt::Key_Escape));
    acStop->setToolTip(QStringLiteral("Остановить обмен с контроллером после текущей команды (Esc)"));
    addAction(acStop);
    auto *compareMenu = new QMenu(this);
    compareMenu->setObjectName(QStringLiteral("CompareMenu"));
    compareMenu->addAction(acCompareWithFile);
    compareMenu->addAction(acCompareWithController);
    acCompare->setMenu(compareMenu);
}

void TfmMain::buildToolBar()
{
    MainToolBar = new QToolBar(this);
    MainToolBar->setObjectName(QStringLiteral("MainToolBar"));
    MainToolBar->setMovable(false);
    MainToolBar->setFloatable(false);
    MainToolBar->setFixedHeight(40);
    MainToolBar->setIconSize(QSize(24, 24));
    MainToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    MainToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, MainToolBar);
    MainToolBar->addAction(acLoadFromFile);
    MainToolBar->addAction(acWriteToFile);
    MainToolBar->addSeparator();
    MainToolBar->addAction(acConfig);
    MainToolBar->addSeparator();
    MainToolBar->addAction(acIcRead);
    MainToolBar->addAction(acIcWrite);
    MainToolBar->addSeparator();
    MainToolBar->addAction(acCheck);
    MainToolBar->addAction(acCompare);
    MainToolBar->addAction(acLibrary);
    qobject_cast<QToolButton *>(MainToolBar->widgetForAction(acCompare))->setPopupMode(QToolButton::InstantPopup);
    MainToolBar->addSeparator();
    MainToolBar->addAction(acStop);
    const QList<QPair<QAction *, QString>> names = {
        {acLoadFromFile, QStringLiteral("Открыть файл")},
        {acWriteToFile, QStringLiteral("Сохранить в файл")},
        {acConfig, QStringLiteral("Связь")},
        {acIcRead, acIcRead->text()},
        {acIcWrite, acIcWrite->text()},
        {acCheck, acCheck->text()},
        {acCompare, acCompare->text()},
        {acStop, acStop->text()},
    };
    // The library's button shows its text (it has no picture of its own).
    MainToolBar->widgetForAction(acLibrary)->setAccessibleName(acLibrary->text());
    for (const auto &[action, name] : names) {
        QWidget *button = MainToolBar->widgetForAction(action);
        button->setFixedSize(31, 30);
        button->setAccessibleName(name);
        button->setObjectName(QStringLiteral("btn_") + action->objectName());
    }
}

// The two tabs: the page tree beside the pages under their caption, and the console.
void TfmMain::buildPages()
{
    pc = new QTabWidget(this);
    pc->setObjectName(QStringLiteral("pc"));
    tsConfig = new QWidget;
    tsConfig->setObjectName(QStringLiteral("tsConfig"));
    tsTerminal = new QWidget;
    tsTerminal->setObjectName(QStringLiteral("tsTerminal"));
    pc->addTab(tsConfig, QStringLiteral("Конфигурация"));
    pc->addTab(tsTerminal, QStringLiteral("Терминал"));
    setCentralWidget(pc);
    connect(pc, &QTabWidget::currentChanged, this, [this] { pcChange(); });

    tvConfig = new QTreeWidget(tsConfig);
    tvConfig->setObjectName(QStringLiteral("tvConfig"));
    tvConfig->setAccessibleName(QStringLiteral("tvConfig"));
    tvConfig->setHeaderHidden(true);
    tvConfig->setIndentation(19);
    tvConfig->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvConfig->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *captionBar = new QWidget(tsConfig);
    captionBar->setObjectName(QStringLiteral("CaptionBar"));
    captionBar->setFixedHeight(25);
    captionBar->setAutoFillBackground(true);
    QPalette barPalette = captionBar->palette();
    barPalette.setColor(QPalette::Window, palette().color(QPalette::Inactive, QPalette::Highlight));
    barPalette.setColor(QPalette::WindowText, palette().color(QPalette::Inactive, QPalette::HighlightedText));
    captionBar->setPalette(barPalette);
    lblConfigCaption = new QLabel(captionBar);
    lblConfigCaption->setObjectName(QStringLiteral("lblConfigCaption"));
    QFont bold = lblConfigCaption->font();
    bold.setBold(true);
    lblConfigCaption->setFont(bold);
    auto *barLayout = new QHBoxLayout(captionBar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->addWidget(lblConfigCaption);
    barLayout->addStretch(1);
    lblNoConfig = new QLabel(QStringLiteral("Конфигурация не прочитана"), captionBar);
    lblNoConfig->setObjectName(QStringLiteral("lblNoConfig"));
    lblNoConfig->setFont(bold);
    lblNoConfig->setToolTip(QStringLiteral("Чтение из контроллера не удалось или остановлено: страницы пусты. "
                                           "Считайте конфигурацию из контроллера или загрузите её из файла."));
    lblNoConfig->hide();
    barLayout->addWidget(lblNoConfig);

    pcConfig = new QStackedWidget(tsConfig);
    pcConfig->setObjectName(QStringLiteral("pcConfig"));
    Pages = new TConfigPages(pcConfig, this);
    connect(Pages, &TConfigPages::tableButtonClicked, this,
            [this](int idx) { RunGuarded([this, idx] { OpenTankTable(idx); }); });
    connect(Pages, &TConfigPages::edited, this, [this] { markEdited(); });

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(captionBar);
    right->addWidget(pcConfig);
    auto *configLayout = new QHBoxLayout(tsConfig);
    configLayout->setContentsMargins(0, 0, 0, 0);
    configLayout->setSpacing(2);
    configLayout->addWidget(tvConfig);
    configLayout->addLayout(right);

    Console = new TConsole(Terminal, tsTerminal);
    Console->SetHistoryFile(m_iniPath);
    // A command file is an exchange like a read: the window is busy meanwhile.
    Console->RunCommands = [this](const std::function<void()> &work) { BusyBracket(work); };
    Console->ShowResult = [this](const QString &text) { showResult(text); };
    auto *terminalLayout = new QVBoxLayout(tsTerminal);
    terminalLayout->setContentsMargins(0, 0, 0, 0);
    terminalLayout->addWidget(Console);

    CheckList = new TfmCheck(this);
    addDockWidget(Qt::BottomDockWidgetArea, CheckList);
    CheckList->hide();
    connect(CheckList, &TfmCheck::goToField, this, [this](const TFieldRef &where) { GoToField(where); });
    connect(CheckList, &TfmCheck::readAndCheck, this, Guarded([this] { ReadUncheckedTablesAndCheck(); }));
}

void TfmMain::buildStatusBar()
{
    PortStatus = new QLabel;
    PortStatus->setObjectName(QStringLiteral("PortStatus"));
    PortStatus->setFixedWidth(300);
    StatusSpare = new QLabel;
    StatusSpare->setObjectName(QStringLiteral("StatusSpare"));
    StatusSpare->setFixedWidth(50);
    m_progressLabel = new QLabel;
    m_progressLabel->setObjectName(QStringLiteral("ProgressText"));
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setFixedWidth(200);
    m_progress->setMaximumHeight(16);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(PortStatus);
    statusBar()->addWidget(StatusSpare);
    statusBar()->addWidget(m_progressLabel, 1);
    statusBar()->addWidget(m_progress);
    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("ResultText"));
    statusBar()->addWidget(m_result);
    hideProgress();
}

void TfmMain::buildTree()
{
    struct Node {
        const char *text;
        int level;
        int page;
    };
    static constexpr Node nodes[] = {
        {"Регистрационная информация", 1, 7},
        {"Конфигурация АЗС", 1, 0}, {"Виды топлива", 2, 0}, {"Резервуары", 2, 1}, {"ТРК", 2, 2},
        {"Устройства", 1, 3}, {"Модем", 2, 3}, {"Принтер", 2, 8},
        {"Связь", 1, 4}, {"Сервер", 2, 4}, {"Хост", 2, 5},
        {"Сервис", 1, 6}, {"Пользователи", 2, 6},
    };
    QTreeWidgetItem *parent = nullptr;
    for (const Node &n : nodes) {
        auto *item = n.level == 1 ? new QTreeWidgetItem(tvConfig) : new QTreeWidgetItem(parent);
        item->setText(0, QString::fromUtf8(n.text));
        item->setData(0, Qt::UserRole, n.page);
        if (n.level == 1)
            parent = item;
    }
    tvConfig->expandAll();
    // 185 wide, or as wide as its longest item needs in the machine's font.
    tvConfig->setFixedWidth(TreeFitWidth(tvConfig, 185));
    connect(tvConfig, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *node) { tvConfigChange(node); });
    tvConfig->setCurrentItem(tvConfig->topLevelItem(0));
    tvConfigChange(tvConfig->topLevelItem(0));
}

void TfmMain::tvConfigChange(QTreeWidgetItem *node)
{
    if (!node)
        node = tvConfig->topLevelItem(0);
    pcConfig->setCurrentIndex(node->data(0, Qt::UserRole).toInt());
    lblConfigCaption->setText(pcConfig->currentWidget()->windowTitle());
}

void TfmMain::pcChange()
{
    UpdateActions();
}

void TfmMain::UpdateActions()
{
    const bool enabled = !Busy && pc->currentWidget() == tsConfig;
    acIcRead->setEnabled(enabled);
    acIcWrite->setEnabled(enabled);
    acWriteToFile->setEnabled(enabled);
    acLoadFromFile->setEnabled(enabled);
    acCheck->setEnabled(enabled);
    acLibrary->setEnabled(enabled);
    acCompare->setEnabled(enabled);
    acCompareWithFile->setEnabled(enabled);
    acCompareWithController->setEnabled(enabled);
    acStop->setEnabled(Busy);
    Console->SetCommandsEnabled(!Busy);
    if (mnRecent)
        mnRecent->setEnabled(enabled && !mnRecent->isEmpty());
}

void TfmMain::setNoConfig(bool none)
{
    m_noConfig = none;
    lblNoConfig->setVisible(none);
}

void TfmMain::GoToField(const TFieldRef &where)
{
    QWidget *page = Pages->Page(where.Page);
    if (!page)
        return;
    pc->setCurrentWidget(tsConfig);
    // The page's own node: the last in tree order that shows it (a group shows its first page).
    const int index = pcConfig->indexOf(page);
    QTreeWidgetItem *node = nullptr;
    for (QTreeWidgetItemIterator it(tvConfig); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == index)
            node = *it;
    }
    if (node)
        tvConfig->setCurrentItem(node);
    Pages->FocusField(where);
}

void TfmMain::showPortState()
{
    // An open port alone does not mean that the controller answers.
    setPortStatus(m_noAnswer ? QStringLiteral("%1 открыт, контроллер не отвечает").arg(Terminal->PortTitle())
                             : QStringLiteral("%1 открыт").arg(Terminal->PortTitle()));
}

void TfmMain::setPortStatus(const QString &text)
{
    m_portStatus = text;
    const int room = PortStatus->contentsRect().width() - 2 * PortStatus->margin();
    PortStatus->setText(PortStatus->fontMetrics().elidedText(text, Qt::ElideRight, qMax(room, 0)));
    PortStatus->setToolTip(text);
}

QString TfmMain::StatusText() const
{
    return m_portStatus;
}

QString TfmMain::ProgressText() const
{
    return m_progressLabel->text();
}

void TfmMain::showProgress(const QString &text, int done, int total)
{
    m_progressLabel->setText(text);
    m_progressLabel->show();
    m_progress->setRange(0, total);
    m_progress->setValue(done);
    m_progress->show();
}

void TfmMain::hideProgress()
{
    m_progressLabel->clear();
    m_progressLabel->hide();
    m_progress->hide();
}

void TfmMain::stepProgress(const QString &step, int done, int total)
{
    // A single command (a read, the backup) shows as running; a run of pieces counts up.
    if (total > 1)
        showProgress(QStringLiteral("%1: %2 из %3").arg(step).arg(done).arg(total), done, total);
    else
        showProgress(step + QStringLiteral("..."), 0, 0);
}

void TfmMain::showResult(const QString &text)
{
    m_result->setText(text);
    m_result->setVisible(!text.isEmpty());
}

QString TfmMain::ResultText() const
{
    return m_result->text();
}

void TfmMain::updateTitle()
{
    const QString app = programTitle();
    const bool modified = HasUnsavedEdits();
    // "[*]" is where Qt shows the modified mark.
    if (!m_document.isEmpty())
        setWindowTitle(m_document + QStringLiteral("[*] - ") + app);
    else
        setWindowTitle(modified ? app + QStringLiteral("[*]") : app);
    setWindowModified(modified);
}
