// The main window's frame: its tabs, page tree, console, check list, status
// bar and title, and its parts wired to them. The commands are in UfmMain.cpp.
#include "UfmMain.h"

#include "AboutBox.h"
#include "CfgFiles.h"
#include "ConfigPages.h"
#include "ConfigTab.h"
#include "Console.h"
#include "ErrorBox.h"
#include "LibraryCommands.h"
#include "MainActions.h"
#include "MainStatus.h"
#include "Provenance.h"
#include "StartHint.h"
#include "StationDocument.h"
#include "StationLink.h"
#include "TransferRunner.h"
#include "UfmCheck.h"
#include "WriteRecovery.h"
#include "terminal/Settings.h"

#include <QAction>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

TfmMain::TfmMain(const QString &iniPath, QWidget *parent)
    : QMainWindow(parent), m_iniPath(iniPath.isEmpty() ? Settings::DefaultIniPath() : iniPath)
{
    Link = new TStationLink(m_iniPath, this);
    Document = new TStationDocument(this);
    Transfer = new TTransferRunner(*Link, *Document, this);
    LibrarySettings = Library::LoadSettings(m_iniPath);
    setWindowTitle(Provenance::WindowTitle({}, false));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(StartSize(screen()));
    Actions = new TMainActions(this);
    buildTabs();
    Status = new TMainStatus;
    setStatusBar(Status);
    Actions->BuildMenus(CheckList->toggleViewAction());
    Actions->FollowTabs(pc);
    CheckList->StayWith(pc, tsConfig);
    Files = new TCfgFiles(m_iniPath, this);
    Files->Follow(*Document);
    Actions->SetRecentFiles(Files->Recent());
    wireParts();
    Document->Clear();
    updateActions();
    Link->Start();
}

TfmMain::~TfmMain()
{
    // No open attempt once the window goes.
    delete Link;
    Link = nullptr;
}

QSize TfmMain::StartSize(const QScreen *screen)
{
    // Outer size 1143 x 663, less a usual frame; a smaller screen's free area
    // (without its panels), less the same frame, bounds it.
    const QSize frame(8, 31);
    const QSize size(1135, 632);
    return screen ? size.boundedTo(screen->availableGeometry().size() - frame) : size;
}

void TfmMain::wireParts()
{
    Status->Follow(*Link, *Transfer);
    connect(tsConfig, &TConfigTab::tableRowsCut, Status, &TMainStatus::ShowResult);
    connect(Link, &TStationLink::received, Console, [this](const QByteArray &data) { Console->AppendLog(data); });
    connect(Document, &TStationDocument::changed, this, &TfmMain::updateTitle);
    connect(Transfer, &TTransferRunner::busyChanged, this, [this](bool busy) {
        updateActions();
        if (busy)
            Status->ShowResult({});
    });
    new TWriteRecovery(*this); // what "Стоп" left, and a table left partly written
    new TLibraryCommands(*this); // "Архив станций…" and "Парк станций…"
    new TStartHint(*this); // the first start's hint over the empty pages
    connect(Transfer, &TTransferRunner::writeAbandoned, this, [](const QString &holds) {
        ShowErrorBox(QStringLiteral("Запись в контроллер прервана: программа закрывается"), holds);
    });
    connect(Transfer, &TTransferRunner::abandoned, this, &QWidget::close);

    const std::pair<QAction *, std::function<void()>> commands[] = {
        {Actions->acIcRead, [this] { acIcReadExecute(); }},
        {Actions->acIcWrite, [this] { acIcWriteExecute(); }},
        {Actions->acConfig, [this] { acConfigExecute(); }},
        {Actions->acWriteToFile, [this] { acWriteToFileExecute(); }},
        {Actions->acLoadFromFile, [this] { acLoadFromFileExecute(); }},
        {Actions->acCheck, [this] { acCheckExecute(); }},
        {Actions->acCompareWithFile, [this] { acCompareWithFileExecute(); }},
        {Actions->acCompareWithController, [this] { acCompareWithControllerExecute(); }},
        {Actions->acStop, [this] { Transfer->Stop(); }},
        {Actions->acAbout,
         [this] {
             ShowAboutBox(this, m_iniPath, {LibrarySettings.Path, WriteOptions.BackupFolder, WriteOptions.FlatBackup});
         }},
    };
    for (const auto &[action, run] : commands)
        connect(action, &QAction::triggered, this, Guarded(run));
    connect(Actions->acExit, &QAction::triggered, this, &QWidget::close);
    connect(Files, &TCfgFiles::recentChanged, Actions, &TMainActions::SetRecentFiles);
    connect(Actions, &TMainActions::recentFileChosen, this,
            [this](const QString &file) { RunGuarded([&] { acLoadFromFileExecute(file); }); });
}

// The two tabs: the page tree beside the pages, and the console; the check list under them.
void TfmMain::buildTabs()
{
    pc = new QTabWidget(this);
    pc->setObjectName(QStringLiteral("pc"));
    tsConfig = new TConfigTab(*Document, pc);
    Pages = tsConfig->Pages;
    tsTerminal = new QWidget;
    tsTerminal->setObjectName(QStringLiteral("tsTerminal"));
    pc->addTab(tsConfig, QStringLiteral("Конфигурация"));
    pc->addTab(tsTerminal, QStringLiteral("Терминал"));
    setCentralWidget(pc);
    connect(pc, &QTabWidget::currentChanged, this, [this] { updateActions(); });
    connect(Pages, &TConfigPages::tableButtonClicked, this,
            [this](int idx) { RunGuarded([this, idx] { openTankTable(idx); }); });
    connect(Pages, &TConfigPages::edited, this, [this] { markEdited(); });

    Console = new TConsole(Link->Terminal, tsTerminal);
    Console->SetHistoryFile(m_iniPath);
    // A command file is an exchange like a read: the window is busy meanwhile.
    Console->RunCommands = [this](const std::function<void()> &work) { Transfer->Run(work); };
    Console->ShowResult = [this](const QString &text) { Status->ShowResult(text); };
    auto *terminalLayout = new QVBoxLayout(tsTerminal);
    terminalLayout->setContentsMargins(0, 0, 0, 0);
    terminalLayout->addWidget(Console);

    CheckList = new TfmCheck(this);
    addDockWidget(Qt::BottomDockWidgetArea, CheckList);
    CheckList->hide();
    connect(CheckList, &TfmCheck::goToField, this, [this](const TFieldRef &where) { goToField(where); });
    connect(CheckList, &TfmCheck::readAndCheck, this, Guarded([this] { readUncheckedTablesAndCheck(); }));
    // A table partly written in the controller is a finding while the list shows, until it is whole.
    connect(Document, &TStationDocument::partlyWrittenChanged, this,
            Guarded([this] { CheckList->isVisible() ? acCheckExecute() : void(); }));
}

void TfmMain::updateActions()
{
    Actions->Update(Transfer->Busy(), pc->currentWidget() == tsConfig);
    Console->SetCommandsEnabled(!Transfer->Busy());
}

void TfmMain::goToField(const TFieldRef &where)
{
    if (Pages->Page(where.Page))
        pc->setCurrentWidget(tsConfig);
    tsConfig->GoToField(where);
}

void TfmMain::updateTitle()
{
    const bool modified = tsConfig->HasUnsavedEdits();
    setWindowTitle(Provenance::WindowTitle(Document->Name(), modified));
    setWindowModified(modified);
}

