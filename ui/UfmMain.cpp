#include "UfmMain.h"

#include "ConfigPages.h"
#include "Console.h"
#include "ErrorBox.h"
#include "FileHistory.h"
#include "TextFit.h"
#include "UfmCheck.h"
#include "UfmConn.h"
#include "UfmLibrary.h"
#include "UfmPreview.h"
#include "UfmTankCalibration.h"
#include "config/CfgFile.h"
#include "config/ConfigCheck.h"
#include "config/Error.h"
#include "library/Events.h"
#include "terminal/ConfigFile.h"
#include "terminal/Controller.h"
#include "terminal/Settings.h"
#include "terminal/StationOps.h"
#include "library/Recorder.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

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
        setPortStatus(QStringLiteral("COM%1 - %2").arg(t->LinkSettings().PortNo).arg(text));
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

void TfmMain::LoadSettings()
{
    int portNo = 0; // none: the user chooses one in «Связь»
    try {
        portNo = Settings::LoadPortNo(m_iniPath);
    } catch (const TError &e) {
        m_portProblem = e.Message();
    }
    Terminal->SetLinkSettings(Settings::LoadLinkSettings(m_iniPath, portNo));
    LibrarySettings = Library::LoadSettings(m_iniPath);
}

void TfmMain::SaveSettings()
{
    Settings::SavePortNo(m_iniPath, Terminal->LinkSettings().PortNo);
    Settings::SaveCommandTimeout(m_iniPath, Terminal->LinkSettings().CommandTimeout);
}

void TfmMain::TryOpenPort()
{
    if (Terminal->LinkSettings().PortNo < 1 && !m_portProblem.isEmpty()) {
        PortStatus->setText(m_portProblem);
        return;
    }
    try {
        Terminal->Open();
        showPortState();
    } catch (const TError &e) {
        setPortStatus(e.Message());
    }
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
    setDocument({});
}

void TfmMain::markEdited()
{
    updateTitle();
    // A finding the user has mended leaves the list.
    if (CheckList->isVisible()) {
        try {
            refreshCheck(false);
        } catch (const TError &) {
            // A number beyond 32 bits: its box refuses it when the typing is taken.
        }
    }
}

void TfmMain::setDocument(const QString &document, const TTerminalConfig *stored)
{
    m_document = document;
    m_saved.Config = stored ? *stored : Config;
    if (!stored) {
        try {
            Pages->StoreValues(m_saved.Config);
        } catch (const TError &) {
            m_saved.Config = Config; // a value beyond 32 bits: it differs from anything stored
        }
    }
    m_saved.Tables = TankTables;
    updateTitle();
}

bool TfmMain::HasUnsavedEdits() const
{
    if (Pages->HasTypedEdit())
        return true;
    TTerminalConfig pages = Config;
    try {
        Pages->StoreValues(pages);
    } catch (const TError &) {
        return true;
    }
    return m_saved.Differs(pages, TankTables);
}

QString TfmMain::controllerName() const
{
    return QStringLiteral("Контроллер COM%1").arg(Terminal->LinkSettings().PortNo);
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
    const TAnswer answer =
        ask(TQuestionId::UnsavedEdits,
            QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены в файл.\n") + consequence);
    if (answer == TAnswer::Discard)
        return true;
    if (answer == TAnswer::SaveToFile)
        return saveToChosenFile();
    return false;
}

TAnswer TfmMain::ask(TQuestionId id, const QString &text, QWidget *parent)
{
    return Ask(MakeQuestion(id, text, parent ? parent : this));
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

bool TfmMain::BusyBracket(const std::function<void()> &work)
{
    Busy = true;
    UpdateActions();
    showResult({});
    const auto end = [this](bool succeeded, bool timedOut) {
        Busy = false;
        UpdateActions();
        hideProgress();
        // Tables the transfer read are as the controller holds them, not edits.
        m_saved.AdoptReadTables(TankTables);
        updateTitle();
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
        // One transfer: "Стоп" ends it before its next command.
        TTransfer transfer(*Terminal);
        work();
    } catch (const TError &e) {
        const bool stopped = e.Kind() == TErrorKind::Stopped && !m_closePending;
        end(stopped, e.Kind() == TErrorKind::Timeout);
        if (stopped) {
            ask(TQuestionId::TransferStopped, stoppedText());
            return false;
        }
        if (!m_closePending)
            throw;
        // A write abandoned by closing the window: before it closes, the user
        // learns what the controller holds now.
        if (m_writing)
            ShowErrorBox(QStringLiteral("Запись в контроллер прервана: программа закрывается"), m_written.Holds());
        return false;
    } catch (...) {
        end(false, false);
        if (!m_closePending)
            throw;
        return false;
    }
    end(true, false);
    return !m_closePending;
}

void TfmMain::acStopExecute()
{
    if (!Busy)
        return;
    Terminal->RequestStop();
    showProgress(QStringLiteral("Остановка: дожидаемся ответа на текущую команду..."), 0, 0);
}

QString TfmMain::stoppedText() const
{
    if (m_writing)
        return QStringLiteral("Запись в контроллер остановлена.\n") + m_written.Holds();
    if (m_noConfig)
        return QStringLiteral("Чтение из контроллера остановлено. Страницы не содержат конфигурации: считайте её "
                              "из контроллера или загрузите из файла, прежде чем записывать.");
    return QStringLiteral("Обмен с контроллером остановлен. Конфигурация контроллера не изменена.");
}

std::function<void(int index)> TfmMain::tableReadProgress(const QList<int> &wanted)
{
    return [this, wanted](int index) {
        if (Terminal->StopRequested())
            throw TError(QStringLiteral("Обмен с контроллером прерван"), {}, TErrorKind::Stopped);
        stepProgress(QStringLiteral("Чтение градуировочной таблицы резервуара %1").arg(index + 1),
                     int(wanted.indexOf(index)), int(wanted.size()));
    };
}

int TfmMain::ReadFromController()
{
    ClearEditor();
    // Until the read succeeds, the cleared pages hold no configuration.
    setNoConfig(true);
    showProgress(QStringLiteral("Чтение конфигурации..."), 0, 0);
    return ReadConfig(*Terminal, Config, ControllerState);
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
    TStationWrite write = PrepareWrite(*Terminal, ControllerState, Config, TankTables, WriteOptions,
                                       Library::Recorder(LibrarySettings), progress);
    const TWritePlan &plan = write.Plan;

    TfmPreview preview(TfmPreview::WriteMode, this);
    preview.SetDifferences(plan.Differences, QStringLiteral("В контроллере"), QStringLiteral("Станет"));
    preview.SetWarnings(CheckConfig(plan.Config, plan.Tables));
    preview.SetSummary((m_noConfig ? QStringLiteral("Страницы пусты: чтение из контроллера не удалось. Записывается "
                                                    "пустая конфигурация.\n")
                                   : QString())
                       + write.Summary);
    if (plan.NothingToSend())
        preview.SetCanWrite(false);
    preview.SetBackupStatement(write.BackupWillGo);
    if (!showDifferences(preview) || plan.NothingToSend())
        return plan.NothingToSend();

    TWriteDone done;
    try {
        done = ExecuteStationWrite(*Terminal, write, TankTables, ControllerState, progress, &m_written);
    } catch (const TError &e) {
        // What the controller holds ends the reason; where the backup went follows.
        const QStringList went = BackupWent(write);
        if (went.isEmpty())
            throw;
        throw WithStatement(e, went.join(QLatin1Char('\n')));
    }
    hideProgress();
    showResult((QStringList{done.Message} + done.Notices).join(QLatin1Char('\n')));
    return true;
}

void TfmMain::acLibraryExecute()
{
    if (!confirmDiscardEdits(TDiscard::Read))
        return;
    std::unique_ptr<Library::TLibrary> library;
    TfmLibrary::TChoice choice = TfmLibrary::TChoice::None;
    QString key, revision;
    BusyBracket([&] {
        library = std::make_unique<Library::TLibrary>(LibrarySettings.Path);
        StoreEditor();
        TfmLibrary dialog(*library, Config, TankTables, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        choice = dialog.Choice();
        key = dialog.ChosenStation();
        revision = dialog.ChosenRevision();
        if (choice == TfmLibrary::TChoice::None || key.isEmpty() || revision.isEmpty())
            return;
        // Onto the pages, as a file is loaded: the image, the .cfg over it.
        TTerminalConfig config;
        TTankTables tables;
        Library::FromSnapshot(library->Files(key, revision), config, tables);
        for (TTankTable &t : tables)
            t.Modified = t.Loaded; // written with the configuration, as a loaded file's are
        ClearEditor();
        Config = config;
        TankTables = tables;
        ShowConfig();
        setDocument(QStringLiteral("%1 (%2)").arg(key, revision.left(10)));
    });
    // Through the preview and the safe write, as any write.
    if (choice == TfmLibrary::TChoice::Write && !key.isEmpty())
        acIcWriteExecute();
}

void TfmMain::acIcReadExecute()
{
    if (!confirmDiscardEdits(TDiscard::Read))
        return;
    int received = ConfigImage::Size;
    BusyBracket([&] {
        received = ReadFromController();
        ShowConfig();
        setNoConfig(false);
        setDocument(controllerName());
        const QString failed =
            FinishRead(Library::Recorder(LibrarySettings), *Terminal, Config, TankTables, ControllerState.Image);
        if (!failed.isEmpty())
            showResult(failed);
    });
    // A short reply reads as zeros where it stops: a later write would put
    // those zeros into the controller, so the user is told which pages.
    const QString missing = ShortConfigText(received);
    if (!missing.isEmpty() && !m_closePending)
        ask(TQuestionId::ShortConfig, missing + QStringLiteral("\n\nПроверьте эти страницы перед записью: запись в "
                                                               "контроллер заменит его данные тем, что на страницах."));
}

void TfmMain::acIcWriteExecute()
{
    if (m_noConfig
        && ask(TQuestionId::BlankWrite,
               QStringLiteral("Страницы пусты: чтение из контроллера не удалось. Записать пустую конфигурацию в "
                              "контроллер?\n\nЗапись выключит в контроллере все виды топлива, резервуары и ТРК."))
               != TAnswer::Yes)
        return;
    m_written = TWriteState();
    struct Writing {
        bool &flag;
        ~Writing() { flag = false; }
    } writing{m_writing};
    m_writing = true;
    BusyBracket([this] {
        StoreEditor();
        // Edits made while the write waits for the controller stay marked.
        const TTerminalConfig stored = Config;
        // Written, or nothing differed: the controller holds what the pages held.
        if (WriteToController()) {
            setNoConfig(false);
            setDocument(controllerName(), &stored);
        }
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
    TTankTables fileTables;
    const QSettings settings(m_iniPath, QSettings::IniFormat);
    const TTerminalConfig file = LoadOverHeld(fileName, Config, fileTables, LegacyOperPassword(settings));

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
    // The controller's table for each table the pages know.
    const QList<int> known = LoadedTables(TankTables);
    TControllerSide controller;
    const bool done = BusyBracket([&] {
        showProgress(QStringLiteral("Чтение конфигурации..."), 0, 0);
        controller = ReadControllerSide(
            *Terminal, [&](const TTerminalConfig &) { return known; }, &ControllerState, tableReadProgress(known));
    });
    if (!done)
        return;
    const QList<TDifference> differences = CompareConfigs(controller.Config, controller.Tables, pages, TankTables);
    TfmPreview dialog(TfmPreview::CompareMode, this);
    dialog.setWindowTitle(QStringLiteral("Сравнение с контроллером"));
    dialog.SetDifferences(differences, QStringLiteral("В контроллере"), QStringLiteral("На страницах"));
    QString summary = differences.isEmpty()
                          ? QStringLiteral("Различий нет: конфигурация на страницах совпадает с контроллером.")
                          : QStringLiteral("Страницы отличаются от контроллера (%1):").arg(differences.size());
    // A table the controller did not send is not compared: which, and why.
    if (!controller.Complete())
        summary += QLatin1Char('\n') + NotComparedText(controller.TablesRead.Unread) + QStringLiteral(".\n")
            + controller.TablesRead.Failure.FullText();
    dialog.SetSummary(summary);
    showDifferences(dialog);
}

void TfmMain::acConfigExecute()
{
    TfmConn dialog(this);
    dialog.EnumeratePorts = EnumeratePorts;
    dialog.PortMap = Settings::LoadPortMap(m_iniPath);
    dialog.eComPort->setText(QString::number(Terminal->LinkSettings().PortNo));
    dialog.SetCommandTimeout(Terminal->LinkSettings().CommandTimeout);
    // Changing the port closes it, which abandons a transfer under way.
    dialog.ConfirmOk = [this, &dialog] {
        if (!Busy)
            return true;
        return ask(TQuestionId::ChangePortDuringTransfer,
                   QStringLiteral("Идёт обмен с контроллером. Сменить порт и прервать обмен?\n\nПрерванная запись "
                                  "оставит в контроллере частично записанный файл: после смены порта повторите "
                                  "запись."),
                   &dialog)
               == TAnswer::Yes;
    };
    if (dialog.exec() == QDialog::Accepted) {
        // Another port may lead to another controller, which has not yet been found silent.
        ControllerState.Forget();
        m_noAnswer = false;
        // The last transfer's result speaks of the controller on the port left.
        showResult({});
        const bool fromController = m_document == controllerName();
        const int portNo = dialog.eComPort->text().toInt();
        // The settings' map as it is now, with the picked port's entry.
        const QString device = dialog.MappedDevice();
        QMap<int, QString> portMap = dialog.PortMap;
        if (!device.isEmpty())
            portMap.insert(portNo, device);
        TLinkSettings link = TLinkSettings::ForPort(portNo, portMap);
        link.Options = Terminal->LinkSettings().Options;
        link.CommandTimeout = dialog.CommandTimeout();
        Terminal->SetLinkSettings(link);
        Terminal->Close();
        if (!device.isEmpty())
            Settings::SavePortDevice(m_iniPath, portNo, device);
        SaveSettings();
        // The title names the controller on the port now chosen.
        if (fromController) {
            m_document = controllerName();
            updateTitle();
        }
    }
    TryOpenPort();
}

void TfmMain::acCheckExecute()
{
    refreshCheck();
    CheckList->show();
    CheckList->raise();
}

void TfmMain::refreshCheck(bool commitTyping)
{
    // What a write would send: the pages stored over a copy, so Config stays as read.
    TTerminalConfig candidate = Config;
    if (commitTyping)
        Pages->StoreEditor(candidate);
    else
        Pages->StoreValues(candidate);
    CheckList->ShowFindings(CheckConfig(candidate, TankTables));
    CheckList->ShowUnchecked(NotCheckedText(UnreadTablesInUse(candidate, TankTables)));
}

void TfmMain::ReadUncheckedTablesAndCheck()
{
    if (Busy)
        return;
    TTerminalConfig candidate = Config;
    Pages->StoreEditor(candidate);
    const QList<int> unread = UnreadTablesInUse(candidate, TankTables);
    TTablesRead read;
    const bool done = BusyBracket([&] {
        read = ReadTankTables(*Terminal, TankTables, unread, &ControllerState, tableReadProgress(unread));
    });
    if (!done)
        return;
    acCheckExecute();
    if (read.Failed >= 0)
        throw read.Failure;
}

QString TfmMain::chooseFile(bool save)
{
    const QString fileName = ChooseFile ? ChooseFile(save) : chooseFileInDialog(save);
    // The next dialog, for any .cfg command, starts in this file's folder.
    FileHistory::RememberFolder(m_iniPath, FileHistory::TKind::Config, fileName);
    return fileName;
}

QString TfmMain::chooseFileInDialog(bool save)
{
    QFileDialog dialog(this);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Конфигурация (*.cfg)"), QStringLiteral("Все файлы (*)")});
    dialog.setDefaultSuffix(QStringLiteral("cfg"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QString &last = save ? SaveDialogFile : OpenDialogFile;
    const QString folder = FileHistory::LastFolder(m_iniPath, FileHistory::TKind::Config);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!last.isEmpty())
        dialog.selectFile(last);
    FitFileDialog(&dialog);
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
        const TTerminalConfig stored = Config;
        SaveToFile(fileName);
        setDocument(QFileInfo(fileName).fileName(), &stored);
        rememberFile(fileName);
    });
    return true;
}

void TfmMain::acLoadFromFileExecute(const QString &recentFile)
{
    if (!confirmDiscardEdits(TDiscard::Load))
        return;
    const QString fileName = recentFile.isEmpty() ? chooseFile(false) : recentFile;
    if (fileName.isEmpty())
        return;
    OpenDialogFile = fileName;
    BusyBracket([&] {
        LoadFromFile(fileName);
        ShowConfig();
        setNoConfig(false);
        setDocument(QFileInfo(fileName).fileName());
        rememberFile(fileName);
    });
}

void TfmMain::SaveToFile(const QString &fileName)
{
    const TSaveResult result = ::SaveToFile(Terminal, Config, TankTables, fileName,
                                            tableReadProgress(UnreadTablesInUse(Config, TankTables)));
    if (result.TanksWithoutTable.isEmpty())
        return;
    QStringList numbers;
    for (int i : result.TanksWithoutTable)
        numbers << QString::number(i + 1);
    hideProgress();
    ask(TQuestionId::TablesLeftOut,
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
        ask(TQuestionId::WaitForExchange, QStringLiteral("Дождитесь окончания обмена с контроллером."));
        return;
    }
    if (!table.Loaded) {
        TError failure{QString()};
        bool read = false;
        int received = TTankTable::Bytes;
        const bool wasSilent = m_noAnswer;
        if (!BusyBracket([&] {
                showProgress(QStringLiteral("Чтение градуировочной таблицы резервуара %1...").arg(index + 1), 0, 0);
                read = ReadTankTable(*Terminal, TankTables, index, ControllerState, failure, &received);
            }))
            return;
        // The read's failure is asked about, not raised: the status bar says
        // "не отвечает" after a time-out as it does after any other read.
        if (!read) {
            m_noAnswer = failure.Kind() == TErrorKind::Timeout || wasSilent;
            if (Terminal->IsOpen())
                showPortState();
        }
        const QString missing = read ? ShortTableText(index, received) : QString();
        if (!missing.isEmpty())
            ask(TQuestionId::ShortTable, missing + QStringLiteral("\n\nПроверьте таблицу перед записью: изменённая "
                                                                  "таблица заменит таблицу контроллера."));
        if (!read) {
            const TAnswer answer = ask(
                TQuestionId::TableReadFailed,
                QStringLiteral("%1\n\nОткрыть таблицу с нулями? Изменённая таблица заменит таблицу контроллера при "
                               "следующей записи.")
                    .arg(failure.FullText()));
            if (answer != TAnswer::Yes)
                return;
        }
    }
    table.HMax = Pages->TankHMax(index);
    const QByteArray before = table.ToBytes();
    EditTankTable(table, this, m_iniPath, Ask);
    if (table.Modified)
        table.Loaded = true;
    if (table.ToBytes() != before)
        markEdited();
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    if (Busy && !m_closePending) {
        const TAnswer answer = ask(
            TQuestionId::CloseDuringTransfer,
            m_writing ? QStringLiteral("Идёт запись в контроллер. Прервать её и закрыть программу?\n\nПрерванная "
                                       "запись может оставить в контроллере частично записанный файл: перед "
                                       "закрытием программа скажет, что он содержит.")
                      : QStringLiteral("Идёт обмен с контроллером. Прервать его и закрыть программу?"));
        if (answer != TAnswer::Yes) {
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
    // After the user chose to abandon a transfer and close, the edits the
    // transfer did not take are offered as closing offers them: the write
    // that the statement advises to repeat needs them.
    const bool abandoned = m_closePending;
    m_closePending = false;
    if (!confirmDiscardEdits(TDiscard::Close)) {
        event->ignore();
        // The window stays: the port that the abandoning closed opens again.
        if (abandoned)
            TryOpenPort();
        return;
    }
    m_destroying = true;
    ReconnectTimer->stop();
    Terminal->Close();
    event->accept();
}
