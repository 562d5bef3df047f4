/*
 * Brings the controller's "config" and "tanks.tbl" to the wanted contents, normally by sending
 * only the pieces that differ. PlanWrite() reads what TControllerState does not know yet and lists
 * the differences; ExecuteWrite() carries the plan out in a fixed order: backup, configuration,
 * "reload", tables, with a read back after each write when checking is on. TControllerState is the
 * memory of what the controller holds, so an entry is dropped before its write and filled again
 * afterwards. Sender keeps TWriteState in step, so that an error thrown midway tells what was
 * written.
 */
#include "SafeWrite.h"

#include "Backup.h"
#include "Controller.h"
#include "TerminalCommand.h"
#include "config/Error.h"

#include <QDateTime>

namespace {

const QString ConfigFile = QStringLiteral("config");
const QString TablesFile = QStringLiteral("tanks.tbl");
// Must equal the piece size in TTerminal::WriteRemoteFile(): one piece here is then one "wrfile"
// command there, and the counts of answered pieces and commands rest on that.
constexpr int Chunk = 32;

// Offsets (from the file's start) of the 32-byte pieces of `wanted` that
// `held` does not hold byte for byte; a piece past the end of held differs.
QList<int> differingChunks(const QByteArray &held, const QByteArray &wanted)
{
    // With 40 bytes held and 96 wanted, the piece at 0 is compared in full, the one at 32 differs
    // because only 8 bytes of it are held, and the one at 64 because none are. An empty held
    // therefore lists every piece.
    QList<int> out;
    for (int at = 0; at < wanted.size(); at += Chunk)
        if (held.mid(at, Chunk) != wanted.mid(at, Chunk))
            out << at;
    return out;
}

// The list for a write that relies on nothing held: a size of 70 gives 0, 32 and 64.
QList<int> allChunks(int size)
{
    QList<int> out;
    for (int at = 0; at < size; at += Chunk)
        out << at;
    return out;
}

void report(const TStepProgress &progress, const QString &step, int done, int total)
{
    if (progress)
        progress(step, done, total);
}

// The write's commands, keeping what the controller holds (TWriteState) for
// the statement a failure ends with.
class Sender {
public:
    // The terminal, the state and the progress callback are kept as references, so they must
    // outlive the Sender.
    Sender(TTerminal &terminal, TWriteState &state, const TStepProgress &progress)
        : m_terminal(terminal), m_state(state), m_progress(progress)
    {
    }

    // The listed pieces of "config": runs of neighbouring pieces go as one
    // transfer. Written again from the start after a difference: the file is
    // partly written until every piece is answered anew.
    int config(const QByteArray &image, const QList<int> &chunks)
    {
        m_state.ConfigWritten = m_state.ReloadSent = m_state.Reloaded = m_state.ConfigAllSent = false;
        m_state.ConfigDone = 0;
        // The count of bytes sent tells a command that never left from one whose answer was lost;
        // only the second can have changed the file.
        const quint64 before = m_terminal.BytesSent();
        try {
            send(ConfigFile, 0, image, chunks, QStringLiteral("Запись конфигурации"),
                 [this](int done) { m_state.ConfigDone = done; });
        } catch (const TError &e) {
            // ConfigSent is only raised here, not cleared: when a second write fails before
            // sending a byte, the first one has still been sent.
            if (m_terminal.BytesSent() != before)
                m_state.ConfigSent = true;
            m_state.ConfigAllSent = m_allSent;
            fail(OperationFailed(WriteConfigFailure(), e));
        }
        m_state.ConfigSent = m_state.ConfigWritten = true;
        return int(chunks.size());
    }

    // Runs after a whole write of "config", and again after a rewrite, since the earlier "reload"
    // took in contents that proved wrong.
    void reload()
    {
        m_state.ReloadSent = m_state.Reloaded = false;
        const quint64 before = m_terminal.BytesSent();
        try {
            TTerminalCommand command(&m_terminal);
            command.Run(QStringLiteral("reload"));
        } catch (const TError &e) {
            // With bytes gone but no answer, the controller may or may not have reloaded, so it
            // counts as sent and not as done.
            m_state.ReloadSent = m_terminal.BytesSent() != before;
            fail(OperationFailed(WriteConfigFailure(), e));
        }
        m_state.ReloadSent = m_state.Reloaded = true;
    }

    // The listed pieces of table index; again: a second write of it after a
    // difference (the table then differs from what the controller held).
    int table(int index, const QByteArray &bytes, const QList<int> &chunks, bool again)
    {
        // Takes back the mark that the first write set, since a second one makes the table
        // uncertain again.
        m_state.TablesWritten.removeOne(index);
        const quint64 before = m_terminal.BytesSent();
        int done = 0;
        try {
            // The tables lie one after another in a single file, so index * TTankTable::Bytes is
            // where this one starts.
            send(TablesFile, index * TTankTable::Bytes, bytes, chunks,
                 QStringLiteral("Запись резервуара %1").arg(index + 1), [&done](int d) { done = d; });
        } catch (const TError &e) {
            // When nothing left on the first write, the table is untouched and stays pending. On
            // the second write it has already been changed, so it counts as stopped even if no
            // byte went out this time.
            if (again || m_terminal.BytesSent() != before) {
                m_state.TablesPending.removeOne(index);
                m_state.TableStopped = index;
                // Partly written for sure only when some piece was answered
                // and some other never sent: with every piece sent (the last
                // one's answer lost) the table may be whole.
                m_state.TableStoppedDone = (again || done > 0) && !m_allSent;
            }
            fail(OperationFailed(WriteTableFailure(index), e));
        }
        written(index);
        return int(chunks.size());
    }

    // The table holds what was wanted, whether sent now or already held.
    void written(int index)
    {
        m_state.TablesPending.removeOne(index);
        // A table may come here twice when it is rewritten; it must be listed once.
        if (!m_state.TablesWritten.contains(index))
            m_state.TablesWritten << index;
    }

    QByteArray readBack(const QString &file, int offset, int count, const QString &step)
    {
        report(m_progress, step, 0, 1);
        QByteArray bytes;
        try {
            m_terminal.ReadCheckedFile(file, offset, count, bytes); // compared with what was written
        } catch (const TError &e) {
            // The table's number is recovered from the offset, so offset must be the start of a
            // table when the file is not "config".
            fail(OperationFailed(file == ConfigFile ? VerifyConfigFailure()
                                                    : VerifyTableFailure(offset / TTankTable::Bytes), e));
        }
        report(m_progress, step, 1, 1);
        return bytes;
    }

    // The controller does not hold what was written, twice over.
    [[noreturn]] void mismatch(int table, const TError &e)
    {
        // A negative table stands for the configuration.
        if (table < 0) {
            m_state.ConfigWritten = false;
            // At least one piece is recorded as written, because by now the controller's file has
            // been changed.
            m_state.ConfigDone = std::max(m_state.ConfigDone, 1);
        } else {
            m_state.TablesWritten.removeOne(table);
            m_state.TablesPending.removeOne(table);
            m_state.TableStopped = table;
            m_state.TableStoppedDone = true;
        }
        fail(e);
    }

    // The statement is taken from the state at this moment, so callers must update m_state before
    // they call this. It always throws, and the code after the calls relies on it.
    [[noreturn]] void fail(const TError &e)
    {
        throw WithStatement(e, m_state.Holds());
    }

private:
    // Sends the pieces at chunks, offsets within bytes, to the file from base on. The callback
    // answered gets the running count over all runs, once for each piece the controller has
    // answered.
    void send(const QString &file, int base, const QByteArray &bytes, const QList<int> &chunks, const QString &step,
              const std::function<void(int)> &answered)
    {
        const int total = int(chunks.size());
        int done = 0;
        // Whether the command after the last answered one has left: with the
        // last piece, every piece was sent.
        quint64 atAnswer = m_terminal.BytesSent();
        m_allSent = false;
        // Example with 3 pieces: after 2 answers, any byte sent since the second one belongs to
        // the third piece, so all have left even though the last answer is missing.
        const auto sentAll = [&] { return done == total || (done == total - 1 && m_terminal.BytesSent() != atAnswer); };
        report(m_progress, step, 0, total); // shown while the first piece waits for its answer
        for (qsizetype i = 0; i < chunks.size();) {
            // Joins neighbours into one transfer: pieces 0, 32 and 96 become a run of 64 bytes
            // from 0 and a run of 32 from 96.
            qsizetype j = i;
            while (j + 1 < chunks.size() && chunks[j + 1] == chunks[j] + Chunk)
                ++j;
            const int from = chunks[i];
            // May reach past the end of bytes when the last piece is short; mid() then returns
            // just what is there.
            const int length = chunks[j] + Chunk - from;
            // WriteRemoteFile() counts from 1 in every run, so the pieces of the earlier runs are
            // added.
            const int before = done;
            try {
                m_terminal.WriteRemoteFile(file, base + from, bytes.mid(from, length), [&](int d, int) {
                    done = before + d;
                    atAnswer = m_terminal.BytesSent();
                    answered(done);
                    report(m_progress, step, done, total);
                });
            } catch (const TError &) {
                // Set before the error goes on, because config() and table() read it in their own
                // handlers.
                m_allSent = sentAll();
                throw;
            }
            i = j + 1;
        }
    }

    TTerminal &m_terminal;
    TWriteState &m_state;
    const TStepProgress &m_progress;
    bool m_allSent = false; // the failed send had sent every piece
};

// A longer answer is accepted as long as it begins with the wanted bytes; a shorter one is not.
bool holds(const QByteArray &back, const QByteArray &wanted)
{
    return back.size() >= wanted.size() && back.left(wanted.size()) == wanted;
}

// The index counts from 0 and the table's Number from 1.
TTankTable tableFrom(const QByteArray &bytes, int index)
{
    TTankTable t;
    t.Number = index + 1;
    t.Loaded = true;
    t.FillFromBytes(bytes);
    return t;
}

// The table's levels that differ, as the difference list names them.
QStringList differingLevels(int index, const QByteArray &expected, const QByteArray &actual)
{
    // Both sides get the same empty configuration and the same reset tables except for this one,
    // so what CompareConfigs() lists comes from this table alone.
    TTankTables a, b;
    ResetTankTables(a);
    ResetTankTables(b);
    a[size_t(index)] = tableFrom(expected, index);
    b[size_t(index)] = tableFrom(actual, index);
    const TTerminalConfig c = EmptyConfig();
    QStringList out;
    for (const TDifference &d : CompareConfigs(c, a, c, b))
        out << QStringLiteral("%1, %2, %3").arg(d.Page, d.Row, d.Column);
    if (out.isEmpty()) // shorter than the table, equal as far as it goes
        out << QStringLiteral("%1, %2, Град. табл. (ответ короче таблицы)")
                   .arg(PageCaption(TPage::Tanks), RowCaption(TPage::Tanks, index));
    return out;
}

} // namespace

int ReadConfigImage(TTerminal &terminal, TTerminalConfig &config, TControllerState &state)
{
    const int bytes = ::ReadConfigImage(terminal, config, &state.Image); // a failed read leaves it as it was
    // Reached only when the read did not throw. An empty file is known too: its image is empty,
    // and a later plan then finds every piece different.
    state.ImageKnown = true;
    return bytes;
}

int ReadConfig(TTerminal &terminal, TTerminalConfig &config, TControllerState &state)
{
    // Read into a copy, so that the caller's configuration stays as it was when the read throws or
    // finds no configuration. The state has already taken the image by then.
    TTerminalConfig read = config;
    const int bytes = ReadConfigImage(terminal, read, state);
    if (bytes == 0)
        throw NoConfigError();
    config = read;
    return bytes;
}

// For callers that want the failure as text; failure may be null, and it is written only when the
// read fails.
bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, TControllerState &state, QString *failure,
                   int *received)
{
    TError error{QString()};
    const bool read = ReadTankTable(terminal, tables, index, state, error, received);
    if (!read && failure)
        *failure = error.FullText();
    return read;
}

bool ReadTankTable(TTerminal &terminal, TTankTables &tables, int index, TControllerState &state, TError &failure,
                   int *received)
{
    if (!ReadTankTable(terminal, tables, index, failure, received))
        return false;
    // Remembered only after a successful read, and in the table's own byte form rather than as the
    // raw answer.
    state.Tables.at(size_t(index)) = tables.at(size_t(index)).ToBytes();
    return true;
}

TTablesRead ReadTankTables(TTerminal &terminal, TTankTables &tables, const QList<int> &wanted, TControllerState *state,
                           const std::function<void(int index)> &beforeRead)
{
    TTablesRead result;
    for (int i : wanted) {
        // After the first failure the rest are not tried. With 2, 5 and 7 wanted and 5 failing,
        // Read holds 2, Failed is 5 and Unread holds 5 and 7.
        if (result.Failed >= 0) {
            result.Unread << i;
            continue;
        }
        if (beforeRead)
            beforeRead(i);
        int received = 0;
        // Without a state the tables are read the same way but nothing is remembered for a later
        // write.
        const bool read = state ? ReadTankTable(terminal, tables, i, *state, result.Failure, &received)
                                : ReadTankTable(terminal, tables, i, result.Failure, &received);
        if (!read) {
            // A stop asked for is not a table that cannot be read: it ends the reading.
            if (result.Failure.Kind() == TErrorKind::Stopped)
                throw result.Failure;
            result.Failed = i;
            result.Unread << i;
            continue;
        }
        result.Read << i;
        // A short answer still counts as read; it is listed as well so that the caller can tell
        // the user.
        if (received < TTankTable::Bytes)
            result.ShortTables << ShortTableText(i, received);
    }
    return result;
}

bool TWritePlan::NothingDiffers() const
{
    // Reload is left out on purpose of this answer's meaning: a plan without differences can still
    // make ExecuteWrite() send "reload".
    return ConfigChunks.isEmpty() && Differences.isEmpty();
}

QStringList DifferingFields(const QByteArray &expected, const QByteArray &actual)
{
    QStringList out;
    const qsizetype size = std::max(expected.size(), actual.size());
    for (qsizetype i = 0; i < size; ++i) {
        // A byte present on one side only counts as different, so a short answer names the fields
        // it lacks.
        if (i < expected.size() && i < actual.size() && expected[i] == actual[i])
            continue;
        const TFieldRef ref = FieldAtImageOffset(int(i));
        // A byte that belongs to no field is named by its offset. Several differing bytes of one
        // field give its name once.
        const QString name = ref.Field.isEmpty() ? QStringLiteral("резерв (байт %1)").arg(i) : DescribeRef(ref);
        if (!out.contains(name))
            out << name;
    }
    return out;
}

// Only reads from the controller, and only what the state does not know; the state keeps those
// readings, so a second plan need not repeat them.
TWritePlan PlanWrite(TTerminal &terminal, TControllerState &state, const TTerminalConfig &config,
                     const TTankTables &tables, const TSafeWriteOptions &options, const TStepProgress &progress)
{
    TTransfer transfer(terminal);
    TWritePlan plan;
    plan.Config = config;
    plan.Tables = tables;
    if (!state.ImageKnown) {
        const QString step = QStringLiteral("Чтение конфигурации");
        report(progress, step, 0, 1);
        // Filled by the call and then dropped: the plan needs the image that the call leaves in
        // the state, while the wanted configuration comes from the caller.
        TTerminalConfig read = EmptyConfig();
        (void)ReadConfigImage(terminal, read, state);
        report(progress, step, 1, 1);
    }
    plan.BeforeImage = state.Image;
    plan.Before = ConfigFromImage(state.Image);
    plan.ConfigChunks = differingChunks(state.Image, ConfigToImage(config));

    ResetTankTables(plan.BeforeTables);
    // A copy, so that its Loaded flags can mark just the tables to be written without touching the
    // caller's.
    TTankTables after = tables;
    for (int i = 0; i < int(tables.size()); ++i) {
        const bool write = tables[size_t(i)].Modified;
        after[size_t(i)].Loaded = write;
        if (write) {
            plan.TablesToWrite << i;
            // An empty entry means the table is not known. Tables that were not modified are not
            // read for the plan.
            if (state.Tables[size_t(i)].isEmpty()) {
                const QString step = QStringLiteral("Чтение резервуара %1").arg(i + 1);
                report(progress, step, 0, 1);
                QByteArray bytes;
                terminal.ReadCheckedFile(TablesFile, i * TTankTable::Bytes, TTankTable::Bytes, bytes,
                                         terminal.LinkSettings().VerifyReads);
                if (bytes.size() < TTankTable::Bytes)
                    plan.ShortTables << ShortTableText(i, int(bytes.size()));
                // Kept at the length received: the pieces missing from a short answer then differ
                // and are written.
                state.Tables[size_t(i)] = bytes;
                report(progress, step, 1, 1);
            }
        }
        // A modified table that the controller already holds stays in TablesToWrite but not here;
        // ExecuteWrite() then sends nothing for it and only clears its Modified flag.
        if (write && !differingChunks(state.Tables[size_t(i)], tables[size_t(i)].ToBytes()).isEmpty())
            plan.TablesDiffering << i;
        // Known tables are included even when they are not to be written, so the backup holds them
        // too.
        if (!state.Tables[size_t(i)].isEmpty()) {
            plan.BeforeTables[size_t(i)] = tableFrom(state.Tables[size_t(i)], i);
            // The height is taken from the controller's configuration image, where it is kept per
            // tank, so both halves of the "before" picture agree.
            plan.BeforeTables[size_t(i)].HMax = plan.Before.tanks[i].hmax;
        }
    }
    plan.Differences = CompareConfigs(plan.Before, plan.BeforeTables, config, after);
    plan.Reload = options.Reload;
    if (options.Backup && !plan.NothingDiffers()) {
        const QString folder = options.BackupFolder.isEmpty() ? Backup::DefaultFolder() : options.BackupFolder;
        // Only the name is made here, with the time of planning; the file is saved by
        // ExecuteWrite(). With no differences the name stays empty and no backup is made.
        plan.BackupFile = Backup::FileName(folder, plan.Before, QDateTime::currentDateTime());
    }
    return plan;
}

// Pass written to be able to look at the progress after an error: it is updated at each step,
// while the result is returned only on success. Clears Modified in the caller's tables as they are
// done.
TWriteResult ExecuteWrite(TTerminal &terminal, const TWritePlan &plan, TTankTables &tables, TControllerState &state,
                          const TSafeWriteOptions &options, const TStepProgress &progress, TWriteState *written)
{
    TTransfer transfer(terminal);
    TWriteState local;
    TWriteState &held = written ? *written : local;
    held = TWriteState();
    held.ConfigToWrite = !plan.ConfigChunks.isEmpty();
    // A table that already holds what is wanted is never written: a failure
    // or a stop names it neither as written nor as still to write. What the
    // state forgot since the plan (the port closed while the preview was
    // open) is as the plan found it.
    for (int i : plan.TablesToWrite) {
        const QByteArray &known = state.Tables[size_t(i)];
        if (plan.TablesDiffering.contains(i)
            && (known.isEmpty() || !differingChunks(known, plan.Tables[size_t(i)].ToBytes()).isEmpty()))
            held.TablesPending << i;
    }
    held.ReloadAdvice = options.ReloadAdvice;
    Sender sender(terminal, held, progress);

    TWriteResult result;
    if (options.Backup && !plan.BackupFile.isEmpty()) {
        report(progress, QStringLiteral("Резервная копия"), 0, 1);
        std::array<bool, 16> hasTable{};
        for (size_t i = 0; i < hasTable.size(); ++i)
            hasTable[i] = plan.BeforeTables[i].Loaded;
        // The flat file is saved when there is no keeper, when it is asked for besides the keeper,
        // or, below, when the keeper failed.
        bool flat = !options.KeepBackup || options.FlatBackup;
        if (options.KeepBackup) {
            // A keeper that cannot take it does not stop the write: the flat
            // file is written instead, and the caller tells the user.
            try {
                options.KeepBackup(plan.Before, plan.BeforeTables, plan.BeforeImage);
                result.BackupKept = true;
            } catch (const TError &e) {
                result.KeeperFailure = e.FullText();
                flat = true;
            }
        }
        if (flat) {
            try {
                Backup::Save(plan.BackupFile, plan.Before, plan.BeforeTables, hasTable, plan.BeforeImage);
            } catch (const TError &e) {
                // Ends the operation before the first write command: without the backup that was
                // asked for, the controller is left unchanged.
                sender.fail(e);
            }
            result.BackupFile = plan.BackupFile;
        }
        report(progress, QStringLiteral("Резервная копия"), 1, 1);
    }

    // The configuration image. Only what was written is read back: the rest
    // is as the state says.
    const QByteArray image = ConfigToImage(plan.Config);
    const QString checkStep = QStringLiteral("Проверка конфигурации");
    if (!plan.ConfigChunks.isEmpty()) {
        state.ForgetImage(); // not known until read back
        result.Commands += sender.config(image, plan.ConfigChunks);
        sender.reload();
        if (!options.Verify) {
            // Without a check, answered commands are taken as proof that the controller holds the
            // image.
            state.Image = image;
            state.ImageKnown = true;
        } else {
            QByteArray back = sender.readBack(ConfigFile, 0, 0, checkStep);
            if (!holds(back, image)) {
                // One more try, this time with every piece: a difference may lie outside the
                // pieces that were sent, so the first list is not relied on. A second difference
                // ends the write with an error.
                result.Rewritten = true;
                result.Commands += sender.config(image, allChunks(int(image.size())));
                sender.reload();
                back = sender.readBack(ConfigFile, 0, 0, checkStep);
                // The list of fields is made from the answer cut to the image's length, so bytes
                // beyond it are not named as differences.
                if (!holds(back, image))
                    sender.mismatch(-1, TError(QStringLiteral("Контроллер хранит не то, что записано в файл "
                                                              "\"config\": запись проверена дважды"),
                                               QStringLiteral("Не совпадают: %1")
                                                   .arg(DifferingFields(image, back.left(image.size()))
                                                            .join(QStringLiteral("; ")))));
            }
            // The answer is kept as read, including bytes past the image; a table's answer below
            // is cut to the table's length.
            state.Image = back;
            state.ImageKnown = true;
        }
    } else if (plan.Reload) {
        // "config" already holds what is wanted, but an earlier write's
        // "reload" went unanswered: the controller may not use it yet.
        held.ConfigToWrite = held.ConfigSent = held.ConfigWritten = true;
        sender.reload();
        result.ReloadOnly = true;
    }

    // The tables.
    for (int i : plan.TablesToWrite) {
        const QByteArray bytes = plan.Tables[size_t(i)].ToBytes();
        const QString tableCheck = QStringLiteral("Проверка резервуара %1").arg(i + 1);
        const int base = i * TTankTable::Bytes;
        // Worked out again from the state rather than taken from the plan, so it fits what is
        // known now. If the table has been forgotten since, all its pieces are sent.
        const QList<int> chunks = differingChunks(state.Tables[size_t(i)], bytes);
        if (!chunks.isEmpty()) {
            // Empty means unknown: should the write or the check throw, the next plan reads this
            // table anew instead of relying on old bytes.
            state.Tables[size_t(i)].clear();
            result.Commands += sender.table(i, bytes, chunks, false);
            if (!options.Verify) {
                state.Tables[size_t(i)] = bytes;
            } else {
                QByteArray back = sender.readBack(TablesFile, base, TTankTable::Bytes, tableCheck);
                if (!holds(back, bytes)) {
                    result.Rewritten = true;
                    // Passing true tells the Sender that the table has already been changed,
                    // whatever happens to this second write.
                    result.Commands += sender.table(i, bytes, allChunks(TTankTable::Bytes), true);
                    back = sender.readBack(TablesFile, base, TTankTable::Bytes, tableCheck);
                    if (!holds(back, bytes))
                        sender.mismatch(i, TError(QStringLiteral("Контроллер хранит не ту таблицу резервуара %1, что "
                                                                 "записана: запись проверена дважды").arg(i + 1),
                                                  QStringLiteral("Не совпадают: %1")
                                                      .arg(differingLevels(i, bytes, back.left(bytes.size()))
                                                               .join(QStringLiteral("; ")))));
                }
                state.Tables[size_t(i)] = back.left(bytes.size());
            }
        }
        // Cleared one table at a time, so when a later table fails the finished ones are no longer
        // marked for writing.
        tables[size_t(i)].Modified = false;
    }

    // Commands counts the pieces written and not "reload", so a plan that only reloads ends here
    // with 0. If tables were written as well, one of the last two messages is used.
    if (result.Commands == 0 && result.ReloadOnly)
        result.Message = QStringLiteral("Различий нет; контроллер принял конфигурацию в работу (\"reload\")");
    else if (result.Commands == 0)
        result.Message = QStringLiteral("Различий нет: в контроллер ничего не записано");
    else if (options.Verify)
        result.Message = QStringLiteral("Конфигурация записана и проверена");
    else
        result.Message = QStringLiteral("Конфигурация записана без проверки");
    return result;
}

TWriteResult WriteWhole(TTerminal &terminal, const TTerminalConfig *config, TTankTables &tables, TWriteState *written)
{
    TWritePlan plan;
    // With a null config only the tables are written: the list of pieces stays empty, and
    // ExecuteWrite() skips the configuration.
    if (config) {
        plan.Config = *config;
        plan.ConfigChunks = allChunks(ConfigImage::Size);
    }
    plan.Tables = tables;
    for (int i = 0; i < int(tables.size()); ++i) {
        if (tables[size_t(i)].Modified)
            plan.TablesToWrite << i;
    }
    // ExecuteWrite() takes its pending tables from this list, so without it a failure could not
    // name those still to be written.
    plan.TablesDiffering = plan.TablesToWrite;
    TControllerState nothingKnown; // every piece differs from it
    TSafeWriteOptions options;
    options.Backup = options.Verify = false;
    return ExecuteWrite(terminal, plan, tables, nothingKnown, options, {}, written);
}
