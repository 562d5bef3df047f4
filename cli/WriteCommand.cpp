// write: a .cfg into the controller.
#include "Common.h"

#include "config/ConfigDiff.h"
#include "terminal/Controller.h"
#include "terminal/StationOps.h"
#include "terminal/Terminal.h"

#include <functional>

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli write [--port N | --device PATH] [--timeout MS] [--strict]\n"
                          "                             [--dry-run] [--no-backup] [--no-verify] [--reload]\n"
                          "                             [--backup-dir DIR] [--library DIR | --no-library] FILE.cfg\n"
                          "\n"
                          "Записывает в контроллер конфигурацию из FILE.cfg (файл \"config\") и таблицы\n"
                          "резервуаров, которые есть в файле.\n"
                          "Сначала читает конфигурацию контроллера: то, чего в .cfg нет (отрезка чека и\n"
                          "копия документа у принтера), остаётся как в контроллере; если контроллер не\n"
                          "ответил, ничего не записывается. Затем читает таблицы, которые будут записаны,\n"
                          "печатает различия (по одному в строке) и сохраняет резервную копию того, что\n"
                          "было в контроллере: ревизией «Перед записью» в библиотеке станций; если\n"
                          "библиотека её не приняла, или с --backup-dir, ещё и файлом (.cfg в папке\n"
                          "резервных копий и рядом файл \"config\" байт в байт, <имя>.config; хранятся\n"
                          "100 последних). Записанное и проверенное — ревизия «Записано и проверено».\n"
                          "Записываются только отличающиеся куски по 32 байта, после \"config\" выполняется\n"
                          "\"reload\"; записанное читается обратно и сравнивается побайтно; при расхождении\n"
                          "файл записывается целиком и проверяется ещё раз.\n"
                          "Если прошлая запись в ту же станцию (то же устройство или сетевой адрес), из\n"
                          "окна или этой командой, сохранила \"config\", но не получила подтверждения\n"
                          "\"reload\", запись отправляет \"reload\", даже если различий нет.\n"
                          "При сбое сообщение говорит, что теперь содержит контроллер и где резервная\n"
                          "копия. Чтение и запись —\n"
                          "один обмен: если порт закрылся между командами, больше ничего не отправляется.\n"
                          "Ctrl+C (SIGINT, SIGTERM): команда на линии завершается, запись\n"
                          "останавливается, печатается, что содержит контроллер; код 130. Второй\n"
                          "Ctrl+C не ждёт и команды на линии (тогда \"может содержать\").\n"
                          "Если в контроллере нет файла \"config\" или он короче 898 байт, записывается\n"
                          "конфигурация из файла; то, чего в .cfg нет, записывается нулями (об этом\n"
                          "печатается предупреждение).\n"
                          "Если контроллер передал таблицу резервуара не целиком, печатается, с какого\n"
                          "уровня объёмы считаются нулями (так они сравниваются и сохраняются в резервной\n"
                          "копии); таблица записывается целиком, код 3.\n"
                          "\n"
                          "Перед записью проверяет конфигурацию, как check, и печатает находки на\n"
                          "стандартный поток ошибок.\n"
                          "  --strict       при любом предупреждении ничего не записывать (код 1);\n"
                          "                 замечания запись не останавливают\n"
                          "  --dry-run          только напечатать различия, ничего не записывать\n"
                          "  --no-backup        не сохранять резервную копию\n"
                          "  --no-verify        не читать записанное обратно\n"
                          "  --reload           отправить \"reload\", даже если различий нет; без него он\n"
                          "                     отправляется, когда прошлая запись в эту станцию (из окна\n"
                          "                     или этой командой) не получила его подтверждения: это\n"
                          "                     помнится для каждого устройства или сетевого адреса\n"
                          "  --backup-dir DIR   папка резервных копий (по умолчанию: папка данных\n"
                          "                     пользователя, backups); копия пишется и в библиотеку\n"
                          "\n")
        + QString::fromUtf8(LibraryHelp) + QString::fromUtf8(PortHelp);
}

// The options the arguments give; with the library the backup becomes its
// revision, and --backup-dir still writes the flat file as well.
TSafeWriteOptions writeOptions(const CommandLine &a)
{
    TSafeWriteOptions options;
    options.Backup = !a.has(QStringLiteral("no-backup"));
    options.Verify = !a.has(QStringLiteral("no-verify"));
    options.Reload = a.has(QStringLiteral("reload"));
    options.ReloadAdvice = QStringLiteral("выполните запись ещё раз с --reload");
    options.BackupFolder = a.value(QStringLiteral("backup-dir"));
    options.FlatBackup = a.has(QStringLiteral("backup-dir"));
    return options;
}

// The differences, one a line, or "Различий нет".
QByteArray differenceLines(const TWritePlan &plan)
{
    QString list;
    for (const TDifference &d : plan.Differences)
        list += FormatDifference(d) + QLatin1Char('\n');
    if (plan.NothingDiffers())
        list += QStringLiteral("Различий нет\n");
    return list.toUtf8();
}

// "; резервная копия: ..." for each place the backup went, as a failure's line ends.
QString backupSuffix(const TStationWrite &write)
{
    QString text;
    for (const QString &line : BackupWent(write))
        text += QStringLiteral("; ") + lowerFirst(line);
    return text;
}

// Reads what the controller holds, loads the file over it (what a .cfg does
// not carry, the printer's cut and copy settings, stays as the controller
// holds it), checks it and plans the write. A failed read says what failed,
// then that nothing was written.
TStationWrite prepare(const CommandLine &a, TTerminal &terminal, TControllerState &state, TTankTables &tables,
                      Progress &progress, const TStepProgress &show, const std::function<void()> &stopIfAsked)
{
    const auto reading = [&](const std::function<void()> &read) {
        try {
            read();
        } catch (const TError &e) {
            stopIfAsked();
            throw WithStatement(e, NothingWrittenText());
        }
    };
    const QString file = a.operands().first();
    progress.Show(QStringLiteral("Чтение конфигурации..."));
    TTerminalConfig held = EmptyConfig();
    int received = 0;
    reading([&] { received = ReadConfigImage(terminal, held, state); });
    TCfgSections sections;
    const TTerminalConfig config = loadCfgOver(file, held, tables, &sections);
    progress.Done();
    // A restore is when this matters most: what the controller did not send
    // is written from the file, and what the file does not carry as its default.
    const QString overShort = ConfigOverShortText(received, config);
    if (!overShort.isEmpty())
        warn(oneLine(TError(overShort)));
    const TFindings findings = CheckConfig(config, tables, sections);
    printErr(FindingLines(findings));
    if (a.has(QStringLiteral("strict")) && HasWarnings(findings))
        throw TError(QStringLiteral("в конфигурации есть предупреждения (--strict): ничего не записано"), {},
                     TErrorKind::Input);
    TStationWrite write;
    reading([&] { write = PrepareWrite(terminal, state, config, tables, writeOptions(a), libraryRecorder(a, terminal), show); });
    progress.Done();
    return write;
}

// A failed write: what failed, what the controller holds, where the backup went.
[[noreturn]] void writeFailed(const TError &e, const TStationWrite &write, const TWriteState &written,
                              Interruption &interruption)
{
    interruption.Poll();
    if (interruption.Requested())
        throw Interrupted{QStringLiteral("запись прервана сигналом: %1").arg(oneLine(TError(written.Holds())))
                          + backupSuffix(write)};
    throw TError(oneLine(TError(e.Message(), e.Reason())) + backupSuffix(write) + detailsSuffix(e), {}, e.Kind());
}

} // namespace

int RunWrite(const QStringList &args)
{
    CommandLine a(QStringLiteral("write"), help());
    a.addPortOptions();
    a.addValueOption({QStringLiteral("backup-dir")});
    for (const char *flag : {"strict", "no-library", "dry-run", "no-backup", "no-verify", "reload"})
        a.addFlag(QLatin1String(flag));
    if (const auto done = a.parse(args, 1))
        return *done;
    // Ctrl+C and SIGTERM let the command on the line finish, then stop the
    // transfer and say what the controller holds; one that came before this
    // (held since the start) is taken now.
    TTerminal terminal;
    Interruption interruption(terminal);
    const auto stopIfAsked = [&] {
        interruption.Poll();
        if (interruption.Requested())
            throw Interrupted{QStringLiteral("запись прервана сигналом: ничего не записано")};
    };
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(a.operands().first(), config, tables); // the file is checked before the port is touched
    stopIfAsked();
    openPort(terminal, a);
    stopIfAsked();
    TTransfer transfer(terminal); // the read and the write: nothing more after the port closed
    Progress progress;
    const auto show = [&](const QString &step, int done, int total) {
        interruption.Poll();
        progress.Show(QStringLiteral("%1: %2 из %3").arg(step).arg(done).arg(total));
    };
    TControllerState state;
    TStationWrite write = prepare(a, terminal, state, tables, progress, show, stopIfAsked);
    for (const QString &shortTable : write.ShortTables)
        warn(shortTable);
    if (!printOut(differenceLines(write.Plan)))
        return ExitFailed;
    const int status = write.Plan.ShortTables.isEmpty() ? ExitOk : ExitIncomplete;
    if (a.has(QStringLiteral("dry-run")))
        return status;
    TWriteState written; // what the controller holds, for a failure's statement
    TWriteDone done;
    try {
        done = ExecuteStationWrite(terminal, write, tables, state, show, &written);
    } catch (const TError &e) {
        progress.Done();
        writeFailed(e, write, written, interruption);
    }
    progress.Done();
    for (const QString &notice : done.Notices)
        warn(lowerFirst(notice));
    if (!printOut((QStringList{done.Message} + done.BackupWent).join(QLatin1Char('\n')).toUtf8() + '\n'))
        return ExitFailed;
    // A signal during the last command (the final read-back) let it finish:
    // the write is whole, and the exit code says it was asked to stop.
    interruption.Poll();
    if (interruption.Requested())
        throw Interrupted{QStringLiteral("получен сигнал в конце записи: %1").arg(oneLine(TError(written.Holds())))};
    return status;
}

} // namespace cli
