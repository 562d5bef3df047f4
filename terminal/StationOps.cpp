/*
 * Carries a station's read or write from the controller to the words the user sees and the event
 * the recorder keeps. A write takes two calls: PrepareWrite makes the plan and its statements
 * without writing to the controller, then ExecuteStationWrite needs that same object for its plan,
 * options, recorder and station. The file of owed reloads links one write to the next: preparing
 * consults it, executing updates it. BackupWent relies on a flag that executing sets, so it is
 * meaningful after that call, failed or not. A recorder's refusal becomes text after a read or a
 * write, but an error while the backup is being kept.
 */
#include "StationOps.h"

#include "ConfigFile.h"
#include "Controller.h"
#include "config/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {

// "Таблица резервуара N не прочитана и не <done>" / "Таблицы резервуаров N, M не прочитаны и не <done plural>".
QString notReadText(const QList<int> &tables, const QString &one, const QString &many)
{
    // No tables give an empty string, so callers can show the result as it is or test it for
    // emptiness.
    if (tables.isEmpty())
        return {};
    return tables.size() == 1 ? one.arg(TankNumbers(tables)) : many.arg(TankNumbers(tables));
}

// The file holds one station per line. If it cannot be opened, as before the first debt, no
// station is owed; SkipEmptyParts drops the empty piece after the final newline.
QStringList owedStations()
{
    QFile file(OwedReloadsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

QString StationAddress(const TTerminal &terminal)
{
    // Two ports set to the same device share one owed reload, since the debt goes by this string
    // and not by the port's name.
    return terminal.LinkSettings().Device;
}

QString StationPortName(const TTerminal &terminal)
{
    return terminal.LinkSettings().Name();
}

// Returns indexes from 0, as the arrays use them; TankNumbers adds the 1 for the user.
QList<int> TablesInUse(const TTerminalConfig &config)
{
    QList<int> out;
    for (int i = 0; i < int(std::size(config.tanks)); ++i) {
        if (config.tanks[i].active != 0)
            out << i;
    }
    return out;
}

QList<int> LoadedTables(const TTankTables &tables)
{
    QList<int> out;
    for (int i = 0; i < int(tables.size()); ++i) {
        if (tables[size_t(i)].Loaded)
            out << i;
    }
    return out;
}

TControllerSide ReadControllerSide(TTerminal &terminal, const std::function<QList<int>(const TTerminalConfig &)> &wanted,
                                   TControllerState *state, const std::function<void(int index)> &beforeTableRead)
{
    // Held over both steps, so that the configuration and its tables are read within one transfer.
    TTransfer transfer(terminal);
    TControllerSide side;
    // Starts from reset tables, so that a table left unread is not taken for a loaded one.
    ResetTankTables(side.Tables);
    side.Received = state ? ReadConfig(terminal, side.Config, *state) : ReadConfig(terminal, side.Config);
    // The configuration must be read before this, because the choice of tables may depend on it,
    // as TablesInUse does. An empty function means that no table is read.
    const QList<int> tables = wanted ? wanted(side.Config) : QList<int>();
    side.TablesRead = ReadTankTables(terminal, side.Tables, tables, state, beforeTableRead);
    return side;
}

// Turns indexes into the numbers the user knows: {0, 2} gives "1, 3".
QString TankNumbers(const QList<int> &tables)
{
    QStringList out;
    for (int i : tables)
        out << QString::number(i + 1);
    return out.join(QStringLiteral(", "));
}

QString NotComparedText(const QList<int> &tables)
{
    return notReadText(tables, QStringLiteral("Таблица резервуара %1 не прочитана и не сравнена"),
                       QStringLiteral("Таблицы резервуаров %1 не прочитаны и не сравнены"));
}

QString NotCheckedText(const QList<int> &tables)
{
    return notReadText(tables, QStringLiteral("Таблица резервуара %1 не прочитана и не проверена"),
                       QStringLiteral("Таблицы резервуаров %1 не прочитаны и не проверены"));
}

QString FinishRead(const TStationRecorder &recorder, const TTerminal &terminal, const TTerminalConfig &config,
                   const TTankTables &tables, const QByteArray &image)
{
    if (!recorder.IsSet())
        return {};
    TStationEvent event;
    event.Kind = TStationEvent::TKind::Read;
    // The event borrows the caller's objects by pointer, so it is good only while they live.
    event.Config = &config;
    event.Tables = &tables;
    event.Image = image;
    event.Port = StationPortName(terminal);
    return recorder.Record(event);
}

// ---------------------------------------------------------------------------

QString OwedReloadsFile()
{
    // The window's data folder, also for the command-line tool (as the backups').
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/tarn-conf/reload-owed");
}

bool IsReloadOwed(const QString &station)
{
    // An empty address is never owed anything, which matches SetReloadOwed ignoring it. The
    // comparison is exact, letter case included.
    return !station.isEmpty() && owedStations().contains(station);
}

void SetReloadOwed(const QString &station, bool owed)
{
    if (station.isEmpty())
        return;
    // Stations written side by side (the fleet's staged write) change the
    // file from their sessions' threads: one change at a time.
    static QMutex changing;
    // The lock covers reading, changing and writing. Otherwise two threads could start from the
    // same old list, and the later write would lose the other's station.
    const QMutexLocker lock(&changing);
    QStringList stations = owedStations();
    // The list already says what is asked, so the file is left alone; this also keeps a station
    // from being added twice.
    if (stations.contains(station) == owed)
        return;
    if (owed)
        stations << station;
    else
        stations.removeAll(station);
    const QString file = OwedReloadsFile();
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw TError(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder)), {},
                     TErrorKind::File);
    // Ends each station with a newline, the form owedStations splits. When the last debt is
    // cleared an empty file is written, which reads back as no stations.
    QByteArray bytes;
    for (const QString &s : std::as_const(stations))
        bytes += s.toUtf8() + '\n';
    WriteFileAtomically(file, bytes);
}

// ---------------------------------------------------------------------------

QString NothingWrittenText()
{
    return QStringLiteral("В контроллер ничего не записано.");
}

TStationWrite PrepareWrite(TTerminal &terminal, TControllerState &state, const TTerminalConfig &config,
                           const TTankTables &tables, const TSafeWriteOptions &options,
                           const TStationRecorder &recorder, const TStepProgress &progress)
{
    TStationWrite write;
    write.Station = StationAddress(terminal);
    write.Options = options;
    // Must be settled before PlanWrite, which gets these options. The debt can only add a reload,
    // never cancel one the caller asked for, and the same options later go to ExecuteStationWrite.
    write.Options.Reload = options.Reload || IsReloadOwed(write.Station);
    write.Recorder = recorder;
    write.Plan = PlanWrite(terminal, state, config, tables, write.Options, progress);
    const TWritePlan &plan = write.Plan;

    // What the controller sent short is compared, and written, as zeros.
    write.OverShort = ConfigOverShortText(int(plan.BeforeImage.size()), plan.Config);
    for (const QString &shortTable : plan.ShortTables)
        write.ShortTables << shortTable + QStringLiteral(" В резервной копии там тоже нули.");
    QString summary = write.OverShort.isEmpty() ? QString() : write.OverShort + QLatin1Char('\n');
    for (const QString &line : std::as_const(write.ShortTables))
        summary += line + QLatin1Char('\n');
    // Levels above a lowered Hmax that the controller holds and the pages do
    // not (a .cfg keeps the rows up to Hmax): the cause of those changes.
    for (int i : plan.TablesToWrite) {
        // The limit comes from the configuration about to be written, not from the one the
        // controller holds now.
        const int hmax = plan.Config.tanks[i].hmax;
        const auto held = LevelsAboveHMax(plan.BeforeTables[size_t(i)], hmax);
        // Three things must hold: the controller's table has values above the new limit, that
        // table was really read, and the new table has none there. If Hmax drops to 250 while the
        // controller still holds rows above it that the file lacks, the user learns why those rows
        // become zeros.
        if (held && plan.BeforeTables[size_t(i)].Loaded && !LevelsAboveHMax(plan.Tables[size_t(i)], hmax))
            summary += QStringLiteral("Hmax резервуара %1 — %2: %3 выше него не входят в файл и в запись, в "
                                      "контроллере они станут нулями.\n")
                           .arg(i + 1)
                           .arg(hmax)
                           .arg(LevelsAboveHMaxText(*held, i));
    }
    // The order of the tests matters. NothingDiffers is asked only once something is known to be
    // sent, so it then means the reload alone; an empty list of differences after that leaves
    // bytes that no page shows. Three differences give the heading with "(3)".
    if (plan.NothingToSend())
        summary += QStringLiteral("Различий нет: контроллер уже содержит эту конфигурацию. Записывать нечего.");
    else if (plan.NothingDiffers())
        summary += QStringLiteral("Различий нет, но контроллер не подтвердил, что принял прошлую запись в работу: "
                                  "будет отправлена только команда \"reload\".");
    else if (plan.Differences.isEmpty()) // only bytes that no page shows (the spare bytes between records) differ
        summary += QStringLiteral("Поля не меняются; в контроллер будут записаны только байты образа, "
                                  "которых нет на страницах.");
    else
        summary += QStringLiteral("В контроллер будут записаны изменения (%1):").arg(plan.Differences.size());
    write.Summary = summary;

    // With a recorder the backup is its revision, a file only when asked for.
    if (!plan.BackupFile.isEmpty()) {
        // A library that holds the controller's configuration already makes
        // no revision of it: the statement names the one that holds it.
        QString held;
        // AlreadyHeld is optional in a recorder; without it, or when it answers with an empty
        // string, the text names where the backup will go instead.
        if (recorder.IsSet() && recorder.AlreadyHeld) {
            TStationEvent backup;
            backup.Kind = TStationEvent::TKind::Backup;
            backup.Config = &plan.Before;
            backup.Tables = &plan.BeforeTables;
            backup.Image = plan.BeforeImage;
            held = recorder.AlreadyHeld(backup);
        }
        const QString inLibrary = held.isEmpty() ? recorder.WillGo : held;
        // A forecast, as nothing is stored yet. Without a recorder it names the file; with one,
        // the library, plus the file when a flat copy was asked for. The plan's file name is set
        // even where the recorder alone will take the backup.
        const QString where = !recorder.IsSet() ? plan.BackupFile
                              : write.Options.FlatBackup ? QStringLiteral("%1 и файл %2").arg(recorder.Name, plan.BackupFile)
                                                         : inLibrary;
        write.BackupWillGo = QStringLiteral("Резервная копия того, что сейчас в контроллере: %1").arg(where);
    }
    return write;
}

TWriteDone ExecuteStationWrite(TTerminal &terminal, TStationWrite &write, TTankTables &tables,
                               TControllerState &state, const TStepProgress &progress, TWriteState *written)
{
    TWriteState local;
    // The progress of the write has to be readable after an exception, so a local state stands in
    // when the caller passes none.
    TWriteState &held = written ? *written : local;
    // A copy, because the callback added below refers to this call's variables and must not stay
    // behind in write.
    TSafeWriteOptions options = write.Options;
    // Cleared first, so that a repeated call does not report the backup of an earlier one.
    write.BackupKept = false;
    if (write.Recorder.IsSet()) {
        const TStationRecorder recorder = write.Recorder;
        bool &kept = write.BackupKept;
        options.KeepBackup = [recorder, &kept](const TTerminalConfig &before, const TTankTables &beforeTables,
                                               const QByteArray &image) {
            TStationEvent event;
            event.Kind = TStationEvent::TKind::Backup;
            event.Config = &before;
            event.Tables = &beforeTables;
            event.Image = image;
            const QString refused = recorder.Record(event);
            // Raised inside ExecuteWrite, before the flag is set, so BackupWent does not claim a
            // backup the recorder refused.
            if (!refused.isEmpty())
                throw TError(refused, {}, TErrorKind::File);
            kept = true;
        };
    }
    // The station's owed "reload", kept whether the write ends or raises.
    const auto keepOwed = [&] {
        // Raises no TError, since it also runs while another failure is being handled and would
        // replace it. If the write neither left a debt nor got its reload done, the file stays as
        // it was: a station owed a reload remains owed when the write fails before sending
        // anything.
        try {
            if (held.ReloadOwed())
                SetReloadOwed(write.Station, true);
            else if (held.Reloaded)
                SetReloadOwed(write.Station, false);
        } catch (const TError &) {
            // Not kept: the failure's statement still tells to write again.
        }
    };
    TWriteDone done;
    try {
        // Passing held lets the handlers below see how far the write got, as no result is returned
        // when it raises.
        done.Result = ExecuteWrite(terminal, write.Plan, tables, state, options, progress, &held);
    } catch (const TError &e) {
        // Done before the recorder is called, so that trouble there cannot cost the station its
        // debt.
        keepOwed();
        // Something reached the controller: the station's history says what
        // stopped it and what the controller holds.
        if (write.Recorder.IsSet() && (held.ConfigSent || held.ReloadSent || held.TableStopped >= 0
                                       || !held.TablesWritten.isEmpty())) {
            TStationEvent event;
            event.Kind = TStationEvent::TKind::Incident;
            // The configuration attached is the one held before the write; what the controller
            // holds now is told by the note, taken from the error's full text.
            event.Config = &write.Plan.Before;
            event.Tables = &write.Plan.BeforeTables;
            event.Stopped = e.Kind() == TErrorKind::Stopped;
            event.Note = e.FullText();
            (void)write.Recorder.Record(event); // the failure's own words reach the user
        }
        throw;
    } catch (...) {
        // Errors of other types keep the debt as well, but no incident is recorded for them.
        keepOwed();
        throw;
    }
    keepOwed();

    done.Message = done.Result.Message;
    // Asked only now, because the flag and the backup file come into being during ExecuteWrite.
    done.BackupWent = BackupWent(write);
    // A refused backup does not fail the write here: the user reads the first line of the refusal
    // and the file that took its place.
    if (!done.Result.KeeperFailure.isEmpty())
        done.Notices << QStringLiteral("%1; она сохранена в файл %2")
                            .arg(done.Result.KeeperFailure.section(QLatin1Char('\n'), 0, 0),
                                 QDir::toNativeSeparators(done.Result.BackupFile));
    // A run that sent no command changed nothing, so it gets no record.
    if (write.Recorder.IsSet() && done.Result.Commands > 0) {
        TStationEvent event;
        event.Kind = TStationEvent::TKind::Write;
        event.Config = &write.Plan.Config;
        event.Tables = &tables;
        // Uses state and tables as they stand after the write, unlike the incident above, which
        // shows the plan's earlier side.
        event.Image = state.Image;
        event.Changes = int(write.Plan.Differences.size());
        event.Verified = options.Verify;
        const QString failed = write.Recorder.Record(event);
        // The configuration is already in the controller, so a refusal here is only a notice;
        // raising would make a finished write look failed.
        if (!failed.isEmpty())
            done.Notices << failed;
    }
    return done;
}

QStringList BackupWent(const TStationWrite &write)
{
    QStringList lines;
    if (write.BackupKept)
        lines << QStringLiteral("Резервная копия: %1").arg(write.Recorder.Went);
    // The plan names this path before the file is made, so the file itself is looked for. With
    // both a recorder and a flat copy two lines come out.
    if (!write.Plan.BackupFile.isEmpty() && QFileInfo::exists(write.Plan.BackupFile))
        lines << QStringLiteral("Резервная копия: %1").arg(QDir::toNativeSeparators(write.Plan.BackupFile));
    return lines;
}
