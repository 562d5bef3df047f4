#include "UfmMain.h"

#include "ConfigPages.h"
#include "Console.h"
#include "ErrorBox.h"
#include "Icons.h"
#include "TextFit.h"
#include "UfmCheck.h"
#include "UfmConn.h"
#include "UfmPreview.h"
#include "UfmTankCalibration.h"
#include "config/CfgFile.h"
#include "config/ConfigCheck.h"
#include "config/Error.h"
#include "terminal/ConfigFile.h"
#include "terminal/Controller.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

TfmMain::TfmMain(const QString &iniPath, QWidget *parent)
    : QMainWindow(parent), m_iniPath(iniPath.isEmpty() ? Settings::DefaultIniPath() : iniPath)
{
    // FormCreate
    Terminal = new TTerminal(this);
    Terminal->OnClose = [this](TTerminal *) {
        // A broken link may come back to another controller: what this
        // session knew of the controller is read again before a write.
        ControllerState.Forget();
        if (!m_destroying && !m_closePending)
            TryOpenPort();
    };
    Terminal->OnError = [this](TTerminal *t, const QString &text) {
        PortStatus->setText(QStringLiteral("COM%1 - %2").arg(t->PortNo).arg(text));
    };
    Terminal->OnReceive = [this](TTerminal *, const QByteArray &data) { AppendLog(data); };
    Config = EmptyConfig();
    LoadSettings();
    buildFrame();
    ClearEditor();
    buildTree();
    UpdateActions();
    TryOpenPort();
    ReconnectTimer->start();
}

TfmMain::~TfmMain()
{
    // FormDestroy: no open attempt once the window goes.
    m_destroying = true;
    ReconnectTimer->stop();
    delete Terminal;
    Terminal = nullptr;
}

void TfmMain::buildFrame()
{
    setWindowTitle(QStringLiteral("tarn-conf v2.1.10"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // Outer size 1143 x 663, less a usual frame.
    resize(1135, 632);

    acIcRead = new QAction(ActionIcon(0), QStringLiteral("Считать из контроллера"), this);
    acIcWrite = new QAction(ActionIcon(1), QStringLiteral("Загрузить в контроллер"), this);
    acConfig = new QAction(ActionIcon(2), QStringLiteral("Связь"), this);
    acWriteToFile = new QAction(ActionIcon(3), QString(), this);
    acLoadFromFile = new QAction(ActionIcon(4), QString(), this);
    acCheck = new QAction(ActionIcon(5), QStringLiteral("Проверить"), this);
    acIcRead->setObjectName(QStringLiteral("acIcRead"));
    acIcWrite->setObjectName(QStringLiteral("acIcWrite"));
    acConfig->setObjectName(QStringLiteral("acConfig"));
    acWriteToFile->setObjectName(QStringLiteral("acWriteToFile"));
    acLoadFromFile->setObjectName(QStringLiteral("acLoadFromFile"));
    acCheck->setObjectName(QStringLiteral("acCheck"));
    connect(acIcRead, &QAction::triggered, this, Guarded([this] { acIcReadExecute(); }));
    connect(acIcWrite, &QAction::triggered, this, Guarded([this] { acIcWriteExecute(); }));
    connect(acConfig, &QAction::triggered, this, Guarded([this] { acConfigExecute(); }));
    connect(acWriteToFile, &QAction::triggered, this, Guarded([this] { acWriteToFileExecute(); }));
    connect(acLoadFromFile, &QAction::triggered, this, Guarded([this] { acLoadFromFileExecute(); }));
    connect(acCheck, &QAction::triggered, this, Guarded([this] { acCheckExecute(); }));
    acCompare = new QAction(ActionIcon(6), QStringLiteral("Сравнить"), this);
    acCompare->setObjectName(QStringLiteral("acCompare"));
    acCompareWithFile = new QAction(QStringLiteral("Сравнить с файлом..."), this);
    acCompareWithFile->setObjectName(QStringLiteral("acCompareWithFile"));
    acCompareWithController = new QAction(QStringLiteral("Сравнить с контроллером"), this);
    acCompareWithController->setObjectName(QStringLiteral("acCompareWithController"));
    auto *compareMenu = new QMenu(this);
    compareMenu->setObjectName(QStringLiteral("CompareMenu"));
    compareMenu->addAction(acCompareWithFile);
    compareMenu->addAction(acCompareWithController);
    acCompare->setMenu(compareMenu);
    connect(acCompareWithFile, &QAction::triggered, this, Guarded([this] { acCompareWithFileExecute(); }));
    connect(acCompareWithController, &QAction::triggered, this,
            Guarded([this] { acCompareWithControllerExecute(); }));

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
    qobject_cast<QToolButton *>(MainToolBar->widgetForAction(acCompare))->setPopupMode(QToolButton::InstantPopup);
    const QList<QPair<QAction *, QString>> names = {
        {acLoadFromFile, QStringLiteral("Загрузить конфигурацию из файла")},
        {acWriteToFile, QStringLiteral("Сохранить конфигурацию в файл")},
        {acConfig, acConfig->text()},
        {acIcRead, acIcRead->text()},
        {acIcWrite, acIcWrite->text()},
        {acCheck, acCheck->text()},
        {acCompare, acCompare->text()},
    };
    for (const auto &[action, name] : names) {
        QWidget *button = MainToolBar->widgetForAction(action);
        button->setFixedSize(31, 30);
        button->setAccessibleName(name);
        button->setObjectName(QStringLiteral("btn_") + action->objectName());
    }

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
    auto *terminalLayout = new QVBoxLayout(tsTerminal);
    terminalLayout->setContentsMargins(0, 0, 0, 0);
    terminalLayout->addWidget(Console);

    CheckList = new TfmCheck(this);
    addDockWidget(Qt::BottomDockWidgetArea, CheckList);
    CheckList->hide();
    connect(CheckList, &TfmCheck::goToField, this, [this](const TFieldRef &where) { GoToField(where); });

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

    ReconnectTimer = new QTimer(this);
    ReconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
    ReconnectTimer->setInterval(5000);
    connect(ReconnectTimer, &QTimer::timeout, this, [this] { TryOpenPort(); });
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
    acCompare->setEnabled(enabled);
    acCompareWithFile->setEnabled(enabled);
    acCompareWithController->setEnabled(enabled);
}

void TfmMain::LoadSettings()
{
    Terminal->PortNo = Settings::LoadPortNo(m_iniPath);
    Terminal->PortMap = Settings::LoadPortMap(m_iniPath);
}

void TfmMain::SaveSettings()
{
    Settings::SavePortNo(m_iniPath, Terminal->PortNo);
}

void TfmMain::TryOpenPort()
{
    try {
        Terminal->Open();
        showPortState();
    } catch (const TError &e) {
        PortStatus->setText(e.Message());
    }
}

void TfmMain::showPortState()
{
    // An open port alone does not mean that the controller answers.
    PortStatus->setText(m_noAnswer ? QStringLiteral("%1 открыт, контроллер не отвечает").arg(Terminal->PortTitle())
                                     : QStringLiteral("%1 открыт").arg(Terminal->PortTitle()));
    PortStatus->setToolTip(PortStatus->text());
}

QString TfmMain::StatusText() const
{
    return PortStatus->text();
}

QString TfmMain::ProgressText() const
{
    return m_progressLabel->text();
}

void TfmMain::AppendLog(const QByteArray &data)
{
    Console->AppendLog(data);
}

void TfmMain::ClearEditor()
{
    Pages->ClearEditor();
    ResetTankTables(TankTables);
    // Empty pages hold nothing to lose.
    setDocument({}, m_edits);
}

void TfmMain::markEdited()
{
    ++m_edits;
    updateTitle();
}

void TfmMain::setDocument(const QString &document, quint64 clean)
{
    m_document = document;
    m_cleanEdits = clean;
    updateTitle();
}

void TfmMain::updateTitle()
{
    static const QString app = QStringLiteral("tarn-conf v2.1.10");
    const bool modified = HasUnsavedEdits();
    // "[*]" is where Qt shows the modified mark.
    if (!m_document.isEmpty())
        setWindowTitle(m_document + QStringLiteral("[*] - ") + app);
    else
        setWindowTitle(modified ? app + QStringLiteral("[*]") : app);
    setWindowModified(modified);
}

QString TfmMain::controllerName() const
{
    return QStringLiteral("Контроллер COM%1").arg(Terminal->PortNo);
}

bool TfmMain::confirmDiscardEdits(TDiscard what)
{
    if (!HasUnsavedEdits())
        return true;
    QString consequence;
    switch (what) {
    case TDiscard::Close: consequence = QStringLiteral("При закрытии программы они будут потеряны."); break;
    case TDiscard::Read: consequence = QStringLiteral("Конфигурация, считанная из контроллера, заменит их."); break;
    case TDiscard::Load: consequence = QStringLiteral("Конфигурация из файла заменит их."); break;
    }
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                    QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены в файл.\n")
                        + consequence,
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("UnsavedEditsBox"));
    FitTitle(&box);
    QPushButton *save = box.addButton(QStringLiteral("Сохранить в файл..."), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("btnSaveEdits"));
    QPushButton *discard = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("btnDiscardEdits"));
    QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == discard)
        return true;
    if (box.clickedButton() == save)
        return saveToChosenFile();
    return false;
}

bool TfmMain::saveToChosenFile()
{
    bool saved = false;
    // A failed save is shown here and stops the command that asked.
    RunGuarded([&] { saved = acWriteToFileExecute(); });
    return saved && !m_closePending;
}

void TfmMain::ShowConfig()
{
    Pages->ShowConfig(Config);
}

void TfmMain::StoreEditor()
{
    Pages->StoreEditor(Config);
}

void TfmMain::BusyBracket(const std::function<void()> &work)
{
    Busy = true;
    UpdateActions();
    showResult({});
    const auto end = [this](bool succeeded, bool timedOut) {
        Busy = false;
        UpdateActions();
        hideProgress();
        // Until a command succeeds again, the status says the controller did not answer.
        if ((succeeded || timedOut) && m_noAnswer != timedOut) {
            m_noAnswer = timedOut;
            if (Terminal->IsOpen())
                showPortState();
        }
        // The user chose to abandon the transfer and close the window.
        if (m_closePending)
            QTimer::singleShot(0, this, &QWidget::close);
    };
    try {
        work();
    } catch (const TError &e) {
        end(false, IsTimeoutReason(e.Reason()));
        if (!m_closePending)
            throw;
        // A write abandoned by closing the window: before it closes, the user
        // learns what the controller holds now.
        if (m_writing)
            ShowErrorBox(QStringLiteral("Запись в контроллер прервана: программа закрывается"), m_written.Holds());
        return;
    } catch (...) {
        end(false, false);
        if (!m_closePending)
            throw;
        return;
    }
    end(true, false);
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

int TfmMain::ReadFromController()
{
    ClearEditor();
    showProgress(QStringLiteral("Чтение конфигурации..."), 0, 0);
    return ReadConfig(*Terminal, Config, ControllerState);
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

bool TfmMain::showDifferences(TfmPreview &dialog)
{
    hideProgress();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (const auto field = dialog.ChosenField())
        GoToField(*field);
    return accepted;
}

bool TfmMain::WriteToController()
{
    const auto progress = [this](const QString &step, int done, int total) { stepProgress(step, done, total); };
    // From the read of what the controller holds to the last read-back: when
    // the port closes meanwhile (a cable pulled while the preview is open),
    // nothing is written into whatever answers after it opens again.
    TTransfer transfer(*Terminal);
    const TWritePlan plan = PlanWrite(*Terminal, ControllerState, Config, TankTables, WriteOptions, progress);

    TfmPreview preview(TfmPreview::WriteMode, this);
    preview.SetDifferences(plan.Differences, QStringLiteral("В контроллере"), QStringLiteral("Станет"));
    preview.SetWarnings(CheckConfig(plan.Config, plan.Tables));
    QString summary;
    // What the controller sent short is compared, and written, as zeros.
    if (plan.BeforeImage.isEmpty())
        summary = QStringLiteral("В контроллере нет файла \"config\": он будет записан целиком.\n");
    else if (plan.BeforeImage.size() < ConfigImage::Size)
        summary = ShortConfigText(int(plan.BeforeImage.size())) + QLatin1Char('\n');
    if (plan.NothingDiffers()) {
        summary += QStringLiteral("Различий нет: контроллер уже содержит эту конфигурацию. Записывать нечего.");
        preview.SetCanWrite(false);
    } else if (plan.Differences.isEmpty()) {
        // Only bytes that no page shows (the spare bytes between records) differ.
        summary += QStringLiteral("Поля не меняются; в контроллер будут записаны только байты образа, "
                                  "которых нет на страницах.");
    } else {
        summary += QStringLiteral("В контроллер будут записаны изменения (%1):").arg(plan.Differences.size());
    }
    preview.SetSummary(summary);
    preview.SetBackupFile(plan.BackupFile);
    if (!showDifferences(preview) || plan.NothingDiffers())
        return plan.NothingDiffers();

    const TWriteResult result =
        ExecuteWrite(*Terminal, plan, TankTables, ControllerState, WriteOptions, progress, &m_written);
    hideProgress();
    showResult(result.Message);
    return true;
}

void TfmMain::acIcReadExecute()
{
    if (!confirmDiscardEdits(TDiscard::Read))
        return;
    int received = ConfigImage::Size;
    BusyBracket([&] {
        received = ReadFromController();
        ShowConfig();
        setDocument(controllerName(), m_edits);
    });
    // A short reply reads as zeros where it stops: a later write would put
    // those zeros into the controller, so the user is told which pages.
    const QString missing = ShortConfigText(received);
    if (!missing.isEmpty() && !m_closePending)
        QMessageBox::warning(this, ApplicationTitle(),
                             missing + QStringLiteral("\n\nПроверьте эти страницы перед записью: запись в контроллер "
                                                      "заменит его данные тем, что на страницах."));
}

void TfmMain::acIcWriteExecute()
{
    m_written = TWriteState();
    struct Writing {
        bool &flag;
        ~Writing() { flag = false; }
    } writing{m_writing};
    m_writing = true;
    BusyBracket([this] {
        StoreEditor();
        // Edits made while the write waits for the controller stay marked.
        const quint64 stored = m_edits;
        // Written, or nothing differed: the controller holds what the pages held.
        if (WriteToController())
            setDocument(controllerName(), stored);
    });
}

void TfmMain::acCompareWithFileExecute()
{
    const QString fileName = chooseFile(false);
    if (fileName.isEmpty())
        return;
    OpenDialogFile = fileName;
    TTerminalConfig pages = Config;
    Pages->StoreEditor(pages);
    // Tables the file does not carry are not known, and are not compared.
    TTerminalConfig file = Config;
    TTankTables fileTables = TankTables;
    ResetTankTables(fileTables);
    const QSettings settings(m_iniPath, QSettings::IniFormat);
    ::LoadFromFile(fileName, file, fileTables, LegacyOperPassword(settings));

    const QList<TDifference> differences = CompareConfigs(file, fileTables, pages, TankTables);
    const QString name = QFileInfo(fileName).fileName();
    TfmPreview dialog(TfmPreview::CompareMode, this);
    dialog.setWindowTitle(QStringLiteral("Сравнение с файлом %1").arg(name));
    dialog.SetDifferences(differences, QStringLiteral("В файле"), QStringLiteral("На страницах"));
    dialog.SetSummary(differences.isEmpty()
                          ? QStringLiteral("Различий нет: конфигурация на страницах совпадает с файлом «%1».").arg(name)
                          : QStringLiteral("Страницы отличаются от файла «%1» (%2):").arg(name).arg(differences.size()));
    showDifferences(dialog);
}

void TfmMain::acCompareWithControllerExecute()
{
    TTerminalConfig pages = Config;
    Pages->StoreEditor(pages);
    TTerminalConfig controller = EmptyConfig();
    TTankTables controllerTables = TankTables;
    ResetTankTables(controllerTables);
    QStringList unread;
    QString failure;
    BusyBracket([&] {
        showProgress(QStringLiteral("Чтение конфигурации..."), 0, 0);
        ReadConfig(*Terminal, controller, ControllerState);
        // The controller's table for each table the pages know; after one
        // failure the rest are not tried: the controller is not answering.
        for (int i = 0; i < int(TankTables.size()); ++i) {
            if (!TankTables[size_t(i)].Loaded)
                continue;
            if (failure.isEmpty()) {
                showProgress(QStringLiteral("Чтение градуировочной таблицы резервуара %1...").arg(i + 1), 0, 0);
                if (ReadTankTable(*Terminal, controllerTables, i, ControllerState, &failure))
                    continue;
            }
            unread << QString::number(i + 1);
        }
    });
    if (m_closePending)
        return;
    const QList<TDifference> differences = CompareConfigs(controller, controllerTables, pages, TankTables);
    TfmPreview dialog(TfmPreview::CompareMode, this);
    dialog.setWindowTitle(QStringLiteral("Сравнение с контроллером"));
    dialog.SetDifferences(differences, QStringLiteral("В контроллере"), QStringLiteral("На страницах"));
    QString summary = differences.isEmpty()
                          ? QStringLiteral("Различий нет: конфигурация на страницах совпадает с контроллером.")
                          : QStringLiteral("Страницы отличаются от контроллера (%1):").arg(differences.size());
    if (!unread.isEmpty())
        summary += QStringLiteral("\nГрадуировочные таблицы резервуаров %1 не сравнивались: их не удалось считать "
                                  "из контроллера.\n%2")
                       .arg(unread.join(QStringLiteral(", ")), failure);
    dialog.SetSummary(summary);
    showDifferences(dialog);
}

void TfmMain::acConfigExecute()
{
    TfmConn dialog(this);
    dialog.EnumeratePorts = EnumeratePorts;
    dialog.PortMap = Settings::LoadPortMap(m_iniPath);
    dialog.eComPort->setText(QString::number(Terminal->PortNo));
    // Changing the port closes it, which abandons a transfer under way.
    dialog.ConfirmOk = [this, &dialog] {
        if (!Busy)
            return true;
        return QMessageBox::question(
                   &dialog, ApplicationTitle(),
                   QStringLiteral("Идёт обмен с контроллером. Сменить порт и прервать обмен?\n\nПрерванная запись "
                                  "оставит в контроллере частично записанный файл: после смены порта повторите "
                                  "запись."))
               == QMessageBox::Yes;
    };
    if (dialog.exec() == QDialog::Accepted) {
        // Another port may lead to another controller.
        ControllerState.Forget();
        Terminal->PortNo = dialog.eComPort->text().toInt();
        // The settings' map as it is now, with the picked port's entry.
        const QString device = dialog.MappedDevice();
        Terminal->PortMap = dialog.PortMap;
        if (!device.isEmpty())
            Terminal->PortMap.insert(Terminal->PortNo, device);
        Terminal->Close();
        if (!device.isEmpty())
            Settings::SavePortDevice(m_iniPath, Terminal->PortNo, device);
        SaveSettings();
    }
    TryOpenPort();
}

void TfmMain::acCheckExecute()
{
    // What a write would send: the pages stored over a copy, so Config stays as read.
    TTerminalConfig candidate = Config;
    Pages->StoreEditor(candidate);
    CheckList->ShowFindings(CheckConfig(candidate, TankTables));
    CheckList->show();
    CheckList->raise();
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

QString TfmMain::chooseFile(bool save)
{
    if (ChooseFile)
        return ChooseFile(save);
    QFileDialog dialog(this);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("*.cfg (*.cfg)"));
    dialog.setDefaultSuffix(QStringLiteral("cfg"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QString &last = save ? SaveDialogFile : OpenDialogFile;
    if (!last.isEmpty())
        dialog.selectFile(last);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool TfmMain::acWriteToFileExecute()
{
    const QString fileName = chooseFile(true);
    if (fileName.isEmpty())
        return false;
    SaveDialogFile = fileName;
    BusyBracket([&] {
        StoreEditor();
        const quint64 stored = m_edits;
        SaveToFile(fileName);
        setDocument(QFileInfo(fileName).fileName(), stored);
    });
    return true;
}

void TfmMain::acLoadFromFileExecute()
{
    if (!confirmDiscardEdits(TDiscard::Load))
        return;
    const QString fileName = chooseFile(false);
    if (fileName.isEmpty())
        return;
    OpenDialogFile = fileName;
    BusyBracket([&] {
        LoadFromFile(fileName);
        ShowConfig();
        setDocument(QFileInfo(fileName).fileName(), m_edits);
    });
}

void TfmMain::SaveToFile(const QString &fileName)
{
    const TSaveResult result = ::SaveToFile(Terminal, Config, TankTables, fileName, [this](int index) {
        showProgress(QStringLiteral("Чтение градуировочной таблицы резервуара %1...").arg(index + 1), 0, 0);
    });
    if (result.TanksWithoutTable.isEmpty())
        return;
    QStringList numbers;
    for (int i : result.TanksWithoutTable)
        numbers << QString::number(i + 1);
    hideProgress();
    QMessageBox::warning(
        this, ApplicationTitle(),
        QStringLiteral("Файл сохранён без градуировочных таблиц резервуаров %1: их не удалось считать из "
                       "контроллера.\n%2")
            .arg(numbers.join(QStringLiteral(", ")), result.Failure));
}

void TfmMain::LoadFromFile(const QString &fileName)
{
    TTerminalConfig config = Config;
    TTankTables tables = TankTables;
    const QSettings settings(m_iniPath, QSettings::IniFormat);
    ::LoadFromFile(fileName, config, tables, LegacyOperPassword(settings));
    ClearEditor();
    Config = config;
    TankTables = tables;
}

void TfmMain::OpenTankTable(int index)
{
    if (index < 0 || index >= int(TankTables.size()))
        return;
    TTankTable &table = TankTables[size_t(index)];
    if (Busy) {
        // A write under way would clear the table's flag over an edit made now.
        QMessageBox::information(this, ApplicationTitle(),
                                 QStringLiteral("Дождитесь окончания обмена с контроллером."));
        return;
    }
    if (!table.Loaded) {
        QString failure;
        bool read = false;
        int received = TTankTable::Bytes;
        BusyBracket([&] {
            showProgress(QStringLiteral("Чтение градуировочной таблицы резервуара %1...").arg(index + 1), 0, 0);
            read = ReadTankTable(*Terminal, TankTables, index, ControllerState, &failure, &received);
        });
        if (m_closePending)
            return;
        const QString missing = read ? ShortTableText(index, received) : QString();
        if (!missing.isEmpty())
            QMessageBox::warning(this, ApplicationTitle(),
                                 missing + QStringLiteral("\n\nПроверьте таблицу перед записью: изменённая таблица "
                                                          "заменит таблицу контроллера."));
        if (!read) {
            const auto answer = QMessageBox::warning(
                this, ApplicationTitle(),
                QStringLiteral("Градуировочную таблицу резервуара %1 не удалось считать из контроллера:\n%2\n\n"
                               "Открыть таблицу с нулями? Изменённая таблица заменит таблицу контроллера при "
                               "следующей записи.")
                    .arg(index + 1)
                    .arg(failure),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return;
        }
    }
    table.HMax = Pages->TankHMax(index);
    const QByteArray before = table.ToBytes();
    EditTankTable(table, this);
    if (table.Modified)
        table.Loaded = true;
    if (table.ToBytes() != before)
        markEdited();
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    if (Busy && !m_closePending) {
        const auto answer = QMessageBox::question(
            this, ApplicationTitle(),
            m_writing ? QStringLiteral("Идёт запись в контроллер. Прервать её и закрыть программу?\n\nПрерванная "
                                       "запись может оставить в контроллере частично записанный файл: перед "
                                       "закрытием программа скажет, что он содержит.")
                      : QStringLiteral("Идёт обмен с контроллером. Прервать его и закрыть программу?"));
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        m_closePending = true;
        Terminal->Close(); // ends the waiting command; the bracket then closes the window
        event->ignore();
        return;
    }
    if (Busy) {
        event->ignore();
        return;
    }
    // After the user chose to abandon a transfer and close, no second question.
    if (!m_closePending && !confirmDiscardEdits(TDiscard::Close)) {
        event->ignore();
        return;
    }
    m_destroying = true;
    ReconnectTimer->stop();
    Terminal->Close();
    event->accept();
}
