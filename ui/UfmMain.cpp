// The main window's commands and questions; its frame and wiring are in MainFrame.cpp.
#include "UfmMain.h"

#include "CfgFiles.h"
#include "ConfigTab.h"
#include "ErrorBox.h"
#include "MainStatus.h"
#include "Provenance.h"
#include "StationDocument.h"
#include "StationLink.h"
#include "TransferRunner.h"
#include "UfmCheck.h"
#include "UfmConn.h"
#include "UfmPreview.h"
#include "config/Error.h"
#include "library/Library.h"
#include "terminal/ConfigFile.h"
#include "terminal/Settings.h"
#include "terminal/StationOps.h"
#include "terminal/Terminal.h"

#include <QCloseEvent>
#include <QLineEdit>

void TfmMain::markEdited()
{
    Document->NoteEdited();
    // A finding the user has mended leaves the list.
    if (CheckList->isVisible()) {
        try {
            CheckList->Check(tsConfig->PagesConfig(false), Document->Tables, Document->FileSections(),
                             Document->PartlyWritten());
        } catch (const TError &) {
            // A number beyond 32 bits: its box refuses it when the typing is taken.
        }
    }
}

QString TfmMain::controllerName() const
{
    return TStationDocument::ControllerName(Link->PortNo());
}

TAnswer TfmMain::ask(TQuestionId id, const QStringList &args, QWidget *parent)
{
    return Ask(MakeQuestion(id, QuestionText(id, args), parent ? parent : this));
}

bool TfmMain::confirmDiscardEdits(TDiscard what, const QString &revision)
{
    if (!tsConfig->HasUnsavedEdits())
        return true;
    const QString consequence = what == TDiscard::Close ? QStringLiteral("При закрытии программы они будут потеряны.")
        : what == TDiscard::Read ? QStringLiteral("Конфигурация, считанная из контроллера, заменит их.")
        : what == TDiscard::Load ? QStringLiteral("Конфигурация из файла заменит их.")
                                 : revision;
    const TAnswer answer = ask(TQuestionId::UnsavedEdits, {consequence});
    if (answer != TAnswer::SaveToFile)
        return answer == TAnswer::Discard;
    bool saved = false;
    // A failed save is shown here and stops the command that asked.
    RunGuarded([&] { saved = acWriteToFileExecute(); });
    return saved && !Transfer->Abandoned();
}

bool TfmMain::showDifferences(TfmPreview &dialog)
{
    Status->HideProgress();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (const auto field = dialog.ChosenField())
        goToField(*field);
    return accepted;
}

void TfmMain::acIcReadExecute()
{
    if (!confirmDiscardEdits(TDiscard::Read))
        return;
    int received = ConfigImage::Size;
    try {
        Transfer->Run([&] {
            Transfer->ShowProgress(QStringLiteral("Чтение конфигурации…"));
            received = Document->ReadFromController(*Link->Terminal, controllerName());
            Document->Rename(Provenance::ControllerTitle(controllerName(), Document->Config, false));
            Status->ShowRead(received, Document->RecordRead(Link->Recorder(LibrarySettings), *Link->Terminal));
        }, QStringLiteral("Чтение закончилось раньше, чем подействовала остановка: конфигурация считана полностью."));
    } catch (const TError &e) {
        // The emptied pages may show the station's last revision from this port instead.
        if (!Provenance::OfferLastRevision(e, LibrarySettings.Path, StationPortName(*Link->Terminal), this, *Document))
            throw;
    }
    // A short reply reads as zeros where it stops: a later write would put
    // those zeros into the controller, so the user is told which pages.
    const QString missing = ShortConfigText(received);
    if (!missing.isEmpty() && !Transfer->Abandoned())
        ask(TQuestionId::ShortConfig, {missing});
}

void TfmMain::acIcWriteExecute()
{
    if (Document->HoldsNoConfig() && ask(TQuestionId::BlankWrite) != TAnswer::Yes)
        return;
    Transfer->RunWrite([this](TWriteState &written) {
        tsConfig->StoreEditor();
        // Edits made while the write waits for the controller stay marked.
        const TTerminalConfig stored = Document->Config;
        // Written, or nothing differed: the controller holds what the pages held.
        if (writeToController(written)) {
            Document->SetHoldsNoConfig(false);
            tsConfig->SetSaved(Provenance::ControllerTitle(controllerName(), stored, true), &stored);
        }
    });
}

bool TfmMain::writeToController(TWriteState &written)
{
    TTerminal &terminal = *Link->Terminal;
    // From the read of what the controller holds to the last read-back: when
    // the port closes meanwhile (a cable pulled while the preview is open),
    // nothing is written into whatever answers after it opens again.
    TTransfer transfer(terminal);
    TStationWrite write =
        Document->PrepareWrite(terminal, WriteOptions, Link->Recorder(LibrarySettings), Transfer->Steps());
    TfmPreview preview(TfmPreview::WriteMode, this);
    preview.SetWrite(write, Document->HoldsNoConfig(), Document->FileSections());
    const bool nothingToSend = write.Plan.NothingToSend();
    if (!showDifferences(preview) || nothingToSend)
        return nothingToSend;
    const TWriteDone done = Document->ExecuteWrite(terminal, write, Transfer->Steps(), &written);
    Status->HideProgress();
    Status->ShowResult((QStringList{done.Message} + done.Notices).join(QLatin1Char('\n')));
    return true;
}

bool TfmMain::OpenRevision(const QString &station, const Library::TRevision &revision)
{
    // Edits are asked about as the revision is about to replace them, naming it.
    if (!confirmDiscardEdits(TDiscard::Revision, Provenance::RevisionReplaces(LibrarySettings.Path, station, revision)))
        return false;
    Document->LoadRevision(LibrarySettings.Path, station, revision);
    return true;
}

void TfmMain::acCompareWithFileExecute()
{
    const QString fileName = Files->Choose(false);
    if (fileName.isEmpty())
        return;
    const TTerminalConfig pages = tsConfig->PagesConfig();
    // Tables the file does not carry are not known, and are not compared.
    TTankTables fileTables;
    const TTerminalConfig file = LoadOverHeld(fileName, Document->Config, fileTables, Files->LegacyOperPassword());
    TfmPreview dialog(TfmPreview::CompareMode, this);
    dialog.SetComparison(CompareConfigs(file, fileTables, pages, Document->Tables),
                         TStationDocument::FileName(fileName));
    showDifferences(dialog);
}

void TfmMain::acCompareWithControllerExecute()
{
    const TTerminalConfig pages = tsConfig->PagesConfig();
    TControllerSide controller;
    if (!Transfer->Run([&] {
            Transfer->ShowProgress(QStringLiteral("Чтение конфигурации…"));
            // The controller's table for each table the pages know.
            controller = Document->ReadControllerSide(*Link->Terminal,
                                                      Transfer->TableReadProgress(LoadedTables(Document->Tables)));
        }))
        return;
    TfmPreview dialog(TfmPreview::CompareMode, this);
    dialog.SetComparison(CompareConfigs(controller.Config, controller.Tables, pages, Document->Tables), {},
                         controller.TablesRead);
    showDifferences(dialog);
}

void TfmMain::acConfigExecute()
{
    TfmConn dialog(this);
    dialog.EnumeratePorts = EnumeratePorts;
    dialog.PortMap = Settings::LoadPortMap(m_iniPath);
    dialog.eComPort->setText(QString::number(Link->PortNo()));
    dialog.SetCommandTimeout(Link->Terminal->LinkSettings().CommandTimeout);
    // Changing the port closes it, which abandons a transfer under way.
    dialog.ConfirmOk = [this, &dialog] {
        return !Transfer->Busy() || ask(TQuestionId::ChangePortDuringTransfer, {}, &dialog) == TAnswer::Yes;
    };
    if (dialog.exec() == QDialog::Accepted) {
        // Another port may lead to another controller.
        Document->ControllerState.Forget();
        // The last transfer's result speaks of the controller on the port left.
        Status->ShowResult({});
        // The title goes on naming where the pages came from; the status bar names the port.
        Link->ChoosePort(dialog.eComPort->text().toInt(), dialog.PortMap, dialog.MappedDevice(),
                         dialog.CommandTimeout());
    }
    Link->TryOpenPort();
}

void TfmMain::acCheckExecute()
{
    CheckList->Check(tsConfig->PagesConfig(), Document->Tables, Document->FileSections(), Document->PartlyWritten());
    CheckList->show();
    CheckList->raise();
}

void TfmMain::readUncheckedTablesAndCheck()
{
    if (Transfer->Busy())
        return;
    const QList<int> unread = UnreadTablesInUse(tsConfig->PagesConfig(), Document->Tables);
    TTablesRead read;
    if (!Transfer->Run([&] {
            read = Document->ReadTables(*Link->Terminal, unread, Transfer->TableReadProgress(unread));
        }))
        return;
    acCheckExecute();
    if (read.Failed >= 0)
        throw read.Failure;
}

bool TfmMain::acWriteToFileExecute()
{
    const QString fileName = Files->Choose(true);
    if (fileName.isEmpty())
        return false;
    Transfer->Run([&] {
        tsConfig->StoreEditor();
        const TTerminalConfig stored = Document->Config;
        const TSaveResult result =
            SaveToFile(Link->Terminal, Document->Config, Document->Tables, fileName,
                       Transfer->TableReadProgress(UnreadTablesInUse(Document->Config, Document->Tables)));
        if (!result.TanksWithoutTable.isEmpty()) {
            Status->HideProgress();
            ask(TQuestionId::TablesLeftOut, {TankNumbers(result.TanksWithoutTable), result.Failure});
        }
        tsConfig->SetSaved(TStationDocument::FileName(fileName), &stored);
        Files->Remember(fileName);
        Status->ShowSaved(fileName);
    });
    return true;
}

void TfmMain::acLoadFromFileExecute(const QString &recentFile)
{
    const QString fileName = recentFile.isEmpty() ? Files->Choose(false) : recentFile;
    // Edits are asked about once a file is about to replace them.
    if (fileName.isEmpty() || !confirmDiscardEdits(TDiscard::Load))
        return;
    Files->OpenDialogFile = fileName;
    Transfer->Run([&] {
        Document->LoadFile(fileName, Files->LegacyOperPassword(), TStationDocument::FileName(fileName));
        Files->Remember(fileName);
        Status->ShowOpened(fileName);
    });
}

void TfmMain::openTankTable(int index)
{
    if (index < 0 || index >= int(Document->Tables.size()))
        return;
    if (Transfer->Busy()) {
        // A write under way would clear the table's flag over an edit made now.
        ask(TQuestionId::WaitForExchange);
        return;
    }
    if ((Document->Tables[size_t(index)].Loaded || readTankTable(index)) && tsConfig->EditTable(index, m_iniPath, Ask))
        markEdited();
}

bool TfmMain::readTankTable(int index)
{
    TError failure{QString()};
    bool read = false;
    int received = TTankTable::Bytes;
    const bool wasSilent = Link->Silent();
    if (!Transfer->Run([&] {
            Transfer->ShowProgress(QStringLiteral("Чтение градуировочной таблицы резервуара %1…").arg(index + 1));
            read = Document->ReadTable(*Link->Terminal, index, failure, &received);
        }))
        return false;
    // The read's failure is asked about, not raised: the status bar says
    // "не отвечает" after a time-out as it does after any other read.
    if (!read)
        Link->SetSilent(failure.Kind() == TErrorKind::Timeout || wasSilent);
    const QString missing = read ? ShortTableText(index, received) : QString();
    if (!missing.isEmpty())
        ask(TQuestionId::ShortTable, {missing});
    return read || ask(TQuestionId::TableReadFailed, {failure.FullText()}) == TAnswer::Yes;
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    if (Transfer->Busy()) {
        event->ignore();
        if (!Transfer->Abandoned()
            && ask(TQuestionId::CloseDuringTransfer, {Transfer->AbandonQuestion()}) == TAnswer::Yes)
            Transfer->Abandon(); // the transfer's end then closes the window
        return;
    }
    // After the user chose to abandon a transfer and close, the edits the
    // transfer did not take are offered as closing offers them: the write
    // that the statement advises to repeat needs them.
    const bool abandoned = Transfer->TakeAbandoned();
    if (!confirmDiscardEdits(TDiscard::Close)) {
        event->ignore();
        // The window stays: the port that the abandoning closed opens again.
        if (abandoned)
            Link->TryOpenPort();
        return;
    }
    Link->Shut();
    event->accept();
}
