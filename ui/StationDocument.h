#pragma once
// The station the window edits, without its widgets: the configuration and
// its calibration tables, what they were last read, loaded, written or saved
// as, where they came from (a file, the controller, a library revision),
// whether the pages hold any configuration at all, and what the controller
// holds as this session last read or wrote it.
//
// The pages (TConfigTab) show Config and store into it, and store over a
// copy of it to ask whether anything differs from the saved state; they
// follow cleared and replaced.
#include "config/CfgFile.h"
#include "config/SavedState.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "library/Library.h"
#include "library/Snapshot.h"
#include "terminal/SafeWrite.h"
#include "terminal/StationOps.h"

#include <QObject>
#include <QString>

class TStationDocument : public QObject {
    Q_OBJECT
public:
    explicit TStationDocument(QObject *parent = nullptr);

    TTerminalConfig Config = EmptyConfig();
    TTankTables Tables{};
    // What the controller holds as this session last read or wrote it; the
    // write compares with it, and reads only what it lacks.
    TControllerState ControllerState;

    // Where the configuration came from or went last: a file's name, the
    // controller ("Контроллер COM1"), a library revision, or empty.
    QString Name() const { return m_name; }
    static QString FileName(const QString &path);
    static QString ControllerName(int portNo);
    static QString RevisionName(const QString &station, const QString &revision);
    // The same configuration under another name (the controller on the port now chosen).
    void Rename(const QString &name);

    // The configuration now is what it was read, loaded, written or saved as:
    // stored (the pages as stored then), with the tables as they are.
    void SetSaved(const QString &name, const TTerminalConfig &stored);
    void SetSaved(const QString &name) { SetSaved(name, Config); }
    // What the configuration and the tables were last read, loaded, written or saved as.
    const TSavedState &Saved() const { return m_saved; }
    // pages (Config with the pages stored over it) or the tables differ from
    // the saved state.
    [[nodiscard]] bool HasUnsavedEdits(const TTerminalConfig &pages) const;
    [[nodiscard]] bool HasUnsavedEdits() const { return HasUnsavedEdits(Config); }
    // Tables read from the controller since are as it holds them, not edits.
    void AdoptReadTables();
    // The pages or a table were edited.
    void NoteEdited();

    // The sections the .cfg loaded last carried; every one when the
    // configuration came from the controller or the library, or was written
    // since: what the check warns a write clears (CheckConfig).
    const TCfgSections &FileSections() const { return m_fileSections; }

    // The pages hold no configuration: a read failed or was stopped after it
    // cleared them. A write from here asks first.
    bool HoldsNoConfig() const { return m_noConfig; }
    void SetHoldsNoConfig(bool none);

    // Forgets the tables and the name, saved so: cleared tells the view to
    // empty its pages. Config stays, for what the pages do not show.
    void Clear();
    // Reads the controller's "config" into the document, named name: cleared
    // first, and holding no configuration until the read succeeds (a read
    // that raises leaves it so). Returns the bytes received (below 898: short).
    int ReadFromController(TTerminal &terminal, const QString &name);
    // A .cfg file over what is held, named name; it holds a configuration.
    // A file that cannot be read or parsed raises and changes nothing.
    void LoadFile(const QString &fileName, const QString &legacyOperPassword, const QString &name);
    // A library revision's files, as a file is loaded (whether the pages
    // hold a configuration is left as it was): the image, the .cfg over it;
    // its tables are written with the configuration.
    void LoadSnapshot(const Library::TSnapshot &files, const QString &name);
    // The station's revision from the library at libraryPath, named by the
    // station and the revision's time: the pages hold a configuration.
    void LoadRevision(const QString &libraryPath, const QString &station, const Library::TRevision &revision);
    // Reads that keep what the controller holds in ControllerState:
    // one table (false and failure when it could not be read), several
    // (ReadTankTables), and the controller's side with a table for each
    // table the document knows (ReadControllerSide), the document untouched.
    [[nodiscard]] bool ReadTable(TTerminal &terminal, int index, TError &failure, int *received);
    [[nodiscard]] TTablesRead ReadTables(TTerminal &terminal, const QList<int> &wanted,
                                         const std::function<void(int index)> &beforeTableRead);
    [[nodiscard]] TControllerSide ReadControllerSide(TTerminal &terminal,
                                                     const std::function<void(int index)> &beforeTableRead);
    // What the read was recorded as (FinishRead): empty, or why the recorder failed.
    [[nodiscard]] QString RecordRead(const TStationRecorder &recorder, const TTerminal &terminal) const;
    // What the write of Config and the tables would send (PrepareWrite); a
    // failure (a read it needed) raises saying that nothing was written.
    [[nodiscard]] TStationWrite PrepareWrite(TTerminal &terminal, const TSafeWriteOptions &options,
                                             const TStationRecorder &recorder, const TStepProgress &progress);
    // The safe write of Config and the tables (ExecuteStationWrite); a
    // failure raises with where the backup went after what the controller holds.
    TWriteDone ExecuteWrite(TTerminal &terminal, TStationWrite &write, const TStepProgress &progress,
                            TWriteState *written);

    // Tanks (indexes) whose table in the controller a stopped or failed write
    // left partly written (or maybe so): so until a write or a put-back
    // writes it whole.
    const QList<int> &PartlyWritten() const { return m_partlyWritten; }
    // The table the controller held before the write that left it partly
    // written: the one its backup holds; not Loaded when not known.
    TTankTable HeldBefore(int index) const { return m_heldBefore[size_t(index)]; }
    // Writes back the table the controller held before (HeldBefore), read
    // back and compared as any write; the pages' table stays as it is, still
    // to be written. Raises TError with what the controller holds.
    void PutBackTable(TTerminal &terminal, int index, const TStepProgress &progress);

signals:
    // A table became partly written in the controller, or whole again.
    void partlyWrittenChanged();
    // The name, the saved state, the configuration or a table changed: the
    // unsaved mark may have too.
    void changed();
    void noConfigChanged(bool none);
    // The view empties its pages and takes them as saved.
    void cleared();
    // A configuration replaced what was held (read or loaded), saved as
    // name: the view shows it and takes the pages as saved.
    void replaced(const QString &name);

private:
    QString m_name;
    TSavedState m_saved;
    bool m_noConfig = false;
    TCfgSections m_fileSections = AllCfgSections();
    QList<int> m_partlyWritten;
    TTankTables m_heldBefore{};
    void setPartlyWritten(int index, bool partly);
};
