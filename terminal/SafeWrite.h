#pragma once
// The safe write to a live controller, shared by the window and the
// command-line tool: see what changes (PlanWrite), keep a backup, send only
// the 32-byte pieces that differ, "reload", read the file back and compare
// it byte for byte (ExecuteWrite).
//
// The window's road:
//   TControllerState state;                       // one per session (per port)
//   ReadConfig(terminal, config, state);          // the read command keeps the raw image
//   ReadTankTable(terminal, tables, i, state);    // the table editor keeps the raw table
//   ...the user edits...
//   TWritePlan plan = PlanWrite(terminal, state, config, tables, options, progress);
//   show plan.Differences (empty: "nothing differs") and plan.BackupFile;
//   "Записать": TWriteResult r = ExecuteWrite(terminal, plan, tables, state, options, progress);
//   show r.Message ("Конфигурация записана и проверена"); a failure raises TError.
// PlanWrite sends only reads (what the state lacks); nothing is written
// before ExecuteWrite. Both wait in the event loop like every command.
#include "config/ConfigDiff.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "terminal/Controller.h"
#include "terminal/Terminal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// What the controller holds, as this session last read or wrote it: the raw
// bytes of its file "config" and of each table of "tanks.tbl". Empty: not
// known (never read, or a write failed part way), so it is read again.
struct TControllerState {
    QByteArray Image;
    bool ImageKnown = false; // Image was read (it may be empty: no "config"; or short)
    std::array<QByteArray, 16> Tables;

    void Forget() { *this = TControllerState(); }
    void ForgetImage()
    {
        Image.clear();
        ImageKnown = false;
    }
};

// ReadConfig that also keeps the raw image in state: raises when the
// controller has no "config". Returns the bytes received (below 898: short).
int ReadConfig(TTerminal &terminal, TTerminalConfig &config, TControllerState &state);
// The same, but a controller without "config" is no failure: config stays as
// it was and 0 is returned (what a restore needs).
int ReadConfigImage(TTerminal &terminal, TTerminalConfig &config, TControllerState &state);
// ReadTankTable that also keeps the raw table in state when the read succeeds.
[[nodiscard]] bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, TControllerState &state,
                                 QString *failure = nullptr, int *received = nullptr);
[[nodiscard]] bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, TControllerState &state,
                                 TError &failure, int *received = nullptr);

// What a read of several of the controller's tables did.
struct TTablesRead {
    QList<int> Read;         // read, in the order asked (Loaded in the tables)
    QList<int> Unread;       // not read: the one that failed, then those not tried after it
    int Failed = -1;         // the table whose read failed; -1: none failed
    TError Failure{QString()}; // why it failed (the command and its reason), its kind kept
    QStringList ShortTables; // ShortTableText of each table read whose reply was short, in the order read
};

// Reads each of `wanted` (table indexes, in that order) into tables. After
// one failure the rest are not tried: the controller is not answering. A
// stop (a failure of kind Stopped) is no table failure: it raises.
// beforeRead, when set, is told of each table about to be read; state, when
// given, keeps the raw bytes of each table read.
[[nodiscard]] TTablesRead ReadTankTables(TTerminal &terminal, TTankTables &tables, const QList<int> &wanted,
                                         TControllerState *state = nullptr,
                                         const std::function<void(int index)> &beforeRead = {});

struct TSafeWriteOptions {
    bool Backup = true;     // save what the controller held before writing
    bool Verify = true;     // read back and compare; rewrite whole once on a difference
    QString BackupFolder;   // empty: Backup::DefaultFolder()
    // Set: keeps the backup where the caller wants it (the station library,
    // which this room does not know), raising TError when it cannot; a flat
    // file is written too only when FlatBackup is set or the keeper failed
    // (then TWriteResult::KeeperFailure says why).
    std::function<void(const TTerminalConfig &held, const TTankTables &heldTables, const QByteArray &heldImage)>
        KeepBackup;
    bool FlatBackup = false;
    // Send "reload" even when no piece of "config" differs: an earlier write
    // stored it but "reload" went unanswered (TWriteState::ReloadOwed).
    bool Reload = false;
    // What a failure's statement tells the user to do when "reload" is not
    // answered (TWriteState::ReloadAdvice); empty: repeat the write.
    QString ReloadAdvice;
};

// Progress of a step: "Чтение конфигурации", "Резервная копия", "Запись
// конфигурации", "Проверка конфигурации", "Чтение резервуара 3", "Запись
// резервуара 3", "Проверка резервуара 3"; done of total commands.
using TStepProgress = std::function<void(const QString &step, int done, int total)>;

struct TWritePlan {
    TTerminalConfig Config;           // what will be written
    TTankTables Tables;               // its tables; those with Modified are written
    TTerminalConfig Before;           // what the controller holds
    TTankTables BeforeTables;         // the controller's tables that are about to be written (Loaded)
    QByteArray BeforeImage;           // the controller's raw image (empty: it has no "config"; short)
    QList<TDifference> Differences;   // what will change, as the pages name it
    QList<int> ConfigChunks;          // offsets of the pieces of "config" that differ
    QList<int> TablesToWrite;         // indices of the Modified tables
    QList<int> TablesDiffering;       // those of them that differ from what the controller held: the ones sent
    QString BackupFile;               // where the backup will go; empty without a backup
    bool Reload = false;              // "reload" is sent even when no piece of "config" differs
    // ShortTableText of each table the plan read whose reply was short: it is
    // compared, and backed up, as zeros where the controller sent nothing.
    QStringList ShortTables;

    // Nothing of the image nor of any table differs from what the controller holds.
    bool NothingDiffers() const;
    // Nothing differs and no "reload" is owed: the write sends nothing.
    bool NothingToSend() const { return NothingDiffers() && !Reload; }
};

// Reads what state lacks (the image; the controller's table for each Modified
// table), then compares. Sends no write. Raises TError when a read fails; a
// controller without "config", or with a short one, is compared as zeros
// where it sent nothing (BeforeImage tells), and the whole missing part differs.
[[nodiscard]] TWritePlan PlanWrite(TTerminal &terminal, TControllerState &state, const TTerminalConfig &config,
                                   const TTankTables &tables, const TSafeWriteOptions &options,
                                   const TStepProgress &progress = {});

struct TWriteResult {
    // "Конфигурация записана и проверена"; "Конфигурация записана без проверки";
    // "Различий нет: в контроллер ничего не записано".
    QString Message;
    int Commands = 0;         // wrfile commands sent, config and tables
    bool ReloadOnly = false;  // only "reload" was sent: nothing differed, but it was owed
    bool Rewritten = false;   // a verification found a difference and the whole file was written again
    QString BackupFile;       // the saved backup; empty without one
    bool BackupKept = false;  // the keeper (options.KeepBackup) holds what the controller held before the write
    QString KeeperFailure;    // why the keeper could not take the backup (the flat file was written)
};

// 1. Backup (when options.Backup): the plan's Before and BeforeTables as a
//    ".cfg"; a backup that cannot be saved raises and nothing is sent.
// 2. "config": the differing pieces (wrfile at their offsets), then "reload";
//    nothing when no piece differs (only "reload" when the plan's Reload is
//    set). With Verify, once pieces were sent: read the whole file back and
//    compare byte for byte; on a difference write the whole image, "reload",
//    read back again; a second difference raises TError naming the fields.
// 3. Each Modified table likewise (its differing pieces at i × 1600 + offset,
//    read back, whole rewrite once); its Modified flag in `tables` is cleared
//    once it is written (and verified), also when no piece of it differed.
// What was not written is not read back: the state holds it.
// state follows what the controller holds; after a failure part way it is
// forgotten for the file concerned, so the next plan reads it again.
// The whole of it is one transfer (TTransfer): when the port closes between
// two commands, or a stop is requested, nothing more is sent. A failure
// raises TError whose reason ends with what the controller holds
// (TWriteState::Holds: each table named once); written, when set, receives it.
[[nodiscard]] TWriteResult ExecuteWrite(TTerminal &terminal, const TWritePlan &plan, TTankTables &tables,
                                        TControllerState &state, const TSafeWriteOptions &options,
                                        const TStepProgress &progress = {}, TWriteState *written = nullptr);

// The blind whole write, the yardstick the safe write is measured against:
// with config, every piece of "config" and "reload"; then every Modified table
// whole, its flag cleared once written. ExecuteWrite's commands, with nothing
// read before or after and no backup. A failure raises as ExecuteWrite's does
// (what the controller holds, its last line); written, when set, receives it.
TWriteResult WriteWhole(TTerminal &terminal, const TTerminalConfig *config, TTankTables &tables,
                        TWriteState *written = nullptr);

// Names the fields where two images differ ("Резервуары, 3, Hmax"), spare
// bytes as "резерв (байт 722)"; each field once, in image order.
QStringList DifferingFields(const QByteArray &expected, const QByteArray &actual);
