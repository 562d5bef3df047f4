/*
 * Holds the configuration, the tank tables and the known controller state, and compares the pages
 * and tables with a saved copy to tell whether there are unsaved edits. A controller read, a file
 * or a snapshot goes through Clear, fills Config and Tables, calls SetSaved and then emits
 * replaced. Writing takes two steps: PrepareWrite makes the plan and ExecuteWrite carries it out,
 * noting which tables ended partly written and what they held before, so that PutBackTable can
 * restore one.
 */
#include "StationDocument.h"

#include "Provenance.h"
#include "config/Error.h"
#include "terminal/ConfigFile.h"
#include "terminal/Controller.h"

#include <QFileInfo>

#include <algorithm>

TStationDocument::TStationDocument(QObject *parent) : QObject(parent)
{
    ResetTankTables(Tables);
    m_saved.Tables = Tables;
}

QString TStationDocument::FileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString TStationDocument::ControllerName(int portNo)
{
    return QStringLiteral("Контроллер COM%1").arg(portNo);
}

QString TStationDocument::RevisionName(const QString &station, const QString &revision)
{
    return QStringLiteral("%1 (%2)").arg(station, revision.left(10));
}

void TStationDocument::Rename(const QString &name)
{
    m_name = name;
    emit changed();
}

// The saved tables are copied from Tables as they stand, so those must be in place before the
// call; only the configuration comes in as a parameter.
void TStationDocument::SetSaved(const QString &name, const TTerminalConfig &stored)
{
    m_name = name;
    m_saved.Config = stored;
    m_saved.Tables = Tables;
    emit changed();
}

bool TStationDocument::HasUnsavedEdits(const TTerminalConfig &pages) const
{
    return m_saved.Differs(pages, Tables);
}

void TStationDocument::AdoptReadTables()
{
    m_saved.AdoptReadTables(Tables);
    emit changed();
}

void TStationDocument::NoteEdited()
{
    emit changed();
}

void TStationDocument::SetHoldsNoConfig(bool none)
{
    m_noConfig = none;
    emit noConfigChanged(none);
}

void TStationDocument::Clear()
{
    ResetTankTables(Tables);
    m_fileSections = AllCfgSections();
    SetSaved({});
    emit cleared();
}

int TStationDocument::ReadFromController(TTerminal &terminal, const QString &name)
{
    Clear();
    // Raised before the read and lowered only after it: if ReadConfig throws, the flag stays up,
    // the tables stay reset and replaced is not emitted.
    SetHoldsNoConfig(true);
    const int received = ReadConfig(terminal, Config, ControllerState);
    SetHoldsNoConfig(false);
    SetSaved(name);
    emit replaced(name);
    return received;
}

void TStationDocument::LoadFile(const QString &fileName, const QString &legacyOperPassword, const QString &name)
{
    // Loaded into copies, so a file that fails to load throws before Clear and the document keeps
    // what it had. The copies start from the present values, which remain wherever LoadFromFile
    // sets nothing.
    TTerminalConfig config = Config;
    TTankTables tables = Tables;
    TCfgSections sections;
    ::LoadFromFile(fileName, config, tables, legacyOperPassword, &sections);
    Clear();
    Config = config;
    Tables = tables;
    m_fileSections = sections;
    SetHoldsNoConfig(false);
    SetSaved(name);
    emit replaced(name);
}

void TStationDocument::LoadSnapshot(const Library::TSnapshot &files, const QString &name)
{
    TTerminalConfig config;
    TTankTables tables;
    Library::FromSnapshot(files, config, tables);
    for (TTankTable &t : tables)
        t.Modified = t.Loaded; // written with the configuration, as a loaded file's are
    Clear();
    Config = config;
    Tables = tables;
    SetSaved(name);
    emit replaced(name);
}

void TStationDocument::LoadRevision(const QString &libraryPath, const QString &station,
                                    const Library::TRevision &revision)
{
    // The files and the title are both worked out before LoadSnapshot runs, so an error in getting
    // them leaves the document untouched. LoadSnapshot does not lower the no-configuration flag
    // itself, hence the call after it.
    LoadSnapshot(Library::TLibrary(libraryPath).Files(station, revision.Id),
                 Provenance::RevisionTitle(Provenance::StationLabel(libraryPath, station), revision));
    SetHoldsNoConfig(false);
}

bool TStationDocument::ReadTable(TTerminal &terminal, int index, TError &failure, int *received)
{
    return ReadTankTable(terminal, Tables, index, ControllerState, failure, received);
}

TTablesRead TStationDocument::ReadTables(TTerminal &terminal, const QList<int> &wanted,
                                         const std::function<void(int index)> &beforeTableRead)
{
    return ReadTankTables(terminal, Tables, wanted, &ControllerState, beforeTableRead);
}

TControllerSide TStationDocument::ReadControllerSide(TTerminal &terminal,
                                                     const std::function<void(int index)> &beforeTableRead)
{
    // The tables asked for are those already loaded here; the list is fixed before the read and
    // does not depend on the configuration it brings.
    const QList<int> known = LoadedTables(Tables);
    return ::ReadControllerSide(
        terminal, [&](const TTerminalConfig &) { return known; }, &ControllerState, beforeTableRead);
}

QString TStationDocument::RecordRead(const TStationRecorder &recorder, const TTerminal &terminal) const
{
    return FinishRead(recorder, terminal, Config, Tables, ControllerState.Image);
}

TStationWrite TStationDocument::PrepareWrite(TTerminal &terminal, const TSafeWriteOptions &options,
                                             const TStationRecorder &recorder, const TStepProgress &progress)
{
    try {
        return ::PrepareWrite(terminal, ControllerState, Config, Tables, options, recorder, progress);
    } catch (const TError &e) {
        if (e.Kind() == TErrorKind::Stopped) // the stop's own box says what the controller holds
            throw;
        throw WithStatement(e, NothingWrittenText());
    }
}

TWriteDone TStationDocument::ExecuteWrite(TTerminal &terminal, TStationWrite &write, const TStepProgress &progress,
                                          TWriteState *written)
{
    TWriteState local;
    TWriteState &held = written ? *written : local;
    // What the controller held before: kept from the first write while a
    // table stays partly written (the next plan reads the half-written one).
    for (int i : write.Plan.TablesToWrite) {
        // If a write of table 2 stops midway, m_heldBefore[2] has the table from before it and 2
        // joins m_partlyWritten. In the next plan BeforeTables[2] is the half-written one;
        // contains(2) skips it, so PutBackTable still has the old table to restore.
        if (write.Plan.BeforeTables[size_t(i)].Loaded && !m_partlyWritten.contains(i))
            m_heldBefore[size_t(i)] = write.Plan.BeforeTables[size_t(i)];
    }
    try {
        TWriteDone done = ExecuteStationWrite(terminal, write, Tables, ControllerState, progress, &held);
        m_fileSections = AllCfgSections(); // the controller's now, whatever the file left out
        for (int i : write.Plan.TablesToWrite)
            setPartlyWritten(i, false);
        return done;
    } catch (const TError &e) {
        // Tables written in full before the failure lose their partly written mark, even one left
        // by an earlier stop. A TableStopped below 0 means that none was cut off.
        for (int i : std::as_const(held.TablesWritten))
            setPartlyWritten(i, false);
        if (held.TableStopped >= 0)
            setPartlyWritten(held.TableStopped, true);
        // What the controller holds ends the reason; where the backup went follows.
        const QStringList went = BackupWent(write);
        if (went.isEmpty())
            throw;
        throw WithStatement(e, went.join(QLatin1Char('\n')));
    }
}

void TStationDocument::PutBackTable(TTerminal &terminal, int index, const TStepProgress &progress)
{
    // The plan starts from Tables with every Modified mark cleared, so that the table put back is
    // the only one marked for writing. ExecuteWrite must have kept an entry in m_heldBefore for
    // index beforehand.
    TWritePlan plan;
    plan.Tables = Tables;
    for (TTankTable &t : plan.Tables)
        t.Modified = false;
    plan.Tables[size_t(index)] = m_heldBefore[size_t(index)];
    plan.Tables[size_t(index)].Modified = true;
    plan.TablesToWrite = plan.TablesDiffering = {index};
    TSafeWriteOptions options;
    options.Backup = false; // the backup is what goes back
    // The write gets a copy, so the document's own Tables, with any newer edits to this one, stay
    // as they are.
    TTankTables tables = plan.Tables;
    // A failure leaves it partly written, as it was.
    (void)::ExecuteWrite(terminal, plan, tables, ControllerState, options, progress);
    setPartlyWritten(index, false);
}

void TStationDocument::setPartlyWritten(int index, bool partly)
{
    // Acts only on a real change, which keeps the list free of duplicates and the signal free of
    // repeats.
    if (m_partlyWritten.contains(index) == partly)
        return;
    if (partly)
        m_partlyWritten.append(index);
    else
        m_partlyWritten.removeAll(index);
    // Keeps the list ascending: adding 2 to {1, 3} gives {1, 3, 2}, then {1, 2, 3}.
    std::sort(m_partlyWritten.begin(), m_partlyWritten.end());
    emit partlyWrittenChanged();
}
