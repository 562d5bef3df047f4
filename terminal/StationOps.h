#pragma once
// A station's operations, one home for the window and the command-line tool:
// read the controller's side (what was read, what was not and why), prepare a
// write (the plan and every statement the user reads before it), execute it
// and finish it (record it; the result; where the backup went). The faces
// ask and show: the sentences about what the controller holds, where a backup
// went and which tables were compared are made here, once.
//
// The command-line tool's write:
//   TStationWrite write = PrepareWrite(terminal, state, config, tables, options, recorder, progress);
//   print write.OverShort, write.ShortTables, write.Plan.Differences;
//   TWriteDone done = ExecuteStationWrite(terminal, write, tables, state, progress, &written);
//   print done.Message, done.BackupWent, done.Notices; a failure: the error and BackupWent(write).
#include "config/StationRecorder.h"
#include "terminal/SafeWrite.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The station a link leads to, as its owed "reload" is kept: the device or
// address the port opens (TLinkSettings::Device).
QString StationAddress(const TTerminal &terminal);
// The port as a read's record names it (TLinkSettings::Name): the label given (--device), else "COM3".
QString StationPortName(const TTerminal &terminal);

// ---------------------------------------------------------------------------
// The controller's side

// The tables of the tanks in use, in tank order.
QList<int> TablesInUse(const TTerminalConfig &config);
// The tables that are loaded (known), in tank order.
QList<int> LoadedTables(const TTankTables &tables);

struct TControllerSide {
    TTerminalConfig Config = EmptyConfig();
    TTankTables Tables;    // reset, then each table read (Loaded)
    int Received = 0;      // bytes of "config" the reply held (below 898: short)
    TTablesRead TablesRead; // which tables were read, which not and why
    bool Complete() const { return TablesRead.Unread.isEmpty(); }
};

// Reads "config" (a controller without one raises, as ReadConfig does), then
// the tables that `wanted` names for the configuration read (TablesInUse, or
// those a file or the pages know). A table that cannot be read raises
// nothing: TablesRead says which were not read and why. state, when given,
// keeps the raw bytes; beforeTableRead is told of each table about to be read.
[[nodiscard]] TControllerSide ReadControllerSide(TTerminal &terminal,
                                                 const std::function<QList<int>(const TTerminalConfig &)> &wanted,
                                                 TControllerState *state = nullptr,
                                                 const std::function<void(int index)> &beforeTableRead = {});

// Which tables a comparison or a check left out, one sentence; empty for none:
// "Таблица резервуара 2 не прочитана и не сравнена",
// "Таблицы резервуаров 2, 3 не прочитаны и не сравнены".
QString NotComparedText(const QList<int> &tables);
// "Таблица резервуара 2 не прочитана и не проверена", "Таблицы резервуаров 2, 3 не прочитаны и не проверены".
QString NotCheckedText(const QList<int> &tables);

// Records a read (nothing when recorder is empty). Returns the words the user
// reads when the recorder failed, else empty: a failure stops nothing.
[[nodiscard]] QString FinishRead(const TStationRecorder &recorder, const TTerminal &terminal,
                                 const TTerminalConfig &config, const TTankTables &tables, const QByteArray &image);

// ---------------------------------------------------------------------------
// The owed "reload"
//
// A write that stored "config" (or may have) without an answered "reload"
// (TWriteState::ReloadOwed) leaves the station owed one: the next write to it,
// from the window or the command-line tool, sends "reload" even when nothing
// differs. Kept per station (StationAddress) in a small file of the user's
// data folder, written whole or not at all.

QString OwedReloadsFile();
bool IsReloadOwed(const QString &station);
// Raises TError (kind File) when the file cannot be written.
void SetReloadOwed(const QString &station, bool owed);

// ---------------------------------------------------------------------------
// The write

struct TStationWrite {
    QString Station;           // StationAddress of the link
    TSafeWriteOptions Options; // as given, "reload" owed added, the backup kept through the recorder
    TStationRecorder Recorder;
    TWritePlan Plan;

    // What the user reads before the write.
    // What a write puts where the controller sent no "config" (ConfigOverShortText); empty: nothing.
    QString OverShort;
    // Each table the controller sent short: "<ShortTableText> В резервной копии там тоже нули."
    QStringList ShortTables;
    // OverShort, ShortTables, then what will be written: "В контроллер будут
    // записаны изменения (3):", "Различий нет: контроллер уже содержит эту
    // конфигурацию. Записывать нечего.", only "reload", or only bytes no page shows.
    QString Summary;
    // "Резервная копия того, что сейчас в контроллере: <where>"; empty without a backup.
    QString BackupWillGo;

    // Kept as the write goes (also when it fails).
    bool BackupKept = false; // the recorder took the backup
};

// What the user reads once the write is done.
struct TWriteDone {
    TWriteResult Result;
    QString Message;        // "Конфигурация записана и проверена", ...
    QStringList BackupWent; // "Резервная копия: в библиотеке станций /lib", "Резервная копия: /backups/x.cfg"
    // Said beside the result: the recorder refused the backup (it went to a
    // file), the written configuration was not recorded.
    QStringList Notices;
};

// What the controller holds when a write failed before sending anything (a
// read it needed failed): "В контроллер ничего не записано."
QString NothingWrittenText();

// Reads what state lacks and compares (PlanWrite); options.Reload is added
// when the station is owed a "reload"; with a recorder the backup becomes its
// "Перед записью" (a flat file too with options.FlatBackup). Sends no write;
// raises TError when a read fails.
[[nodiscard]] TStationWrite PrepareWrite(TTerminal &terminal, TControllerState &state, const TTerminalConfig &config,
                                         const TTankTables &tables, const TSafeWriteOptions &options,
                                         const TStationRecorder &recorder, const TStepProgress &progress = {});

// The backup and the write (ExecuteWrite), then the record of what was written.
// The station's owed "reload" is kept or cleared whether the write ends or
// raises. A failure raises ExecuteWrite's TError (its reason ends with what
// the controller holds); BackupWent(write) then says where the backup went.
// written, when set, follows what the controller holds.
[[nodiscard]] TWriteDone ExecuteStationWrite(TTerminal &terminal, TStationWrite &write, TTankTables &tables,
                                             TControllerState &state, const TStepProgress &progress = {},
                                             TWriteState *written = nullptr);

// Where the backup of what the controller held went, one line each: the
// recorder's ("Резервная копия: в библиотеке станций /lib") and the file's
// ("Резервная копия: /backups/x.cfg"); none before it was kept.
QStringList BackupWent(const TStationWrite &write);
