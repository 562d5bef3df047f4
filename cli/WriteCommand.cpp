// write: a .cfg into the controller.
#include "Common.h"

#include "library/Events.h"

#include "config/ConfigDiff.h"
#include "terminal/Controller.h"
#include "terminal/SafeWrite.h"
#include "terminal/Terminal.h"

#include <QDir>
#include <QFileInfo>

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
                          "При сбое сообщение говорит, что теперь содержит контроллер. Чтение и запись —\n"
                          "один обмен: если порт закрылся между командами, больше ничего не отправляется.\n"
                          "Ctrl+C (SIGINT, SIGTERM): команда на линии завершается, запись\n"
                          "останавливается, печатается, что содержит контроллер; код 130.\n"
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
                          "  --reload           отправить \"reload\", даже если различий нет (когда прошлая\n"
                          "                     запись не получила его подтверждения)\n"
                          "  --backup-dir DIR   папка резервных копий (по умолчанию: папка данных\n"
                          "                     пользователя, backups); копия пишется и в библиотеку\n"
                          "\n")
        + QString::fromUtf8(LibraryHelp) + QString::fromUtf8(PortHelp);
}

} // namespace

int RunWrite(const QStringList &args)
{
    CommandLine a(QStringLiteral("write"), help());
    a.addPortOptions();
    a.addFlag(QStringLiteral("strict"));
    a.addValueOption({QStringLiteral("backup-dir")});
    a.addValueOption({QStringLiteral("library")});
    a.addFlag(QStringLiteral("no-library"));
    for (const char *flag : {"dry-run", "no-backup", "no-verify", "reload"})
        a.addFlag(QLatin1String(flag));
    if (const auto done = a.parse(args, 1))
        return *done;
    const QString file = a.operands().first();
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

    // The file is checked before the port is touched.
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(file, config, tables);
    stopIfAsked();

    // What a .cfg does not carry (the printer's cut and copy settings) stays as
    // the controller holds it: the file is loaded over the controller's
    // configuration, as the window loads it over the one it has read.
    openPort(terminal, a);
    stopIfAsked();
    // The read and the write are one transfer: when the port closes between
    // two commands nothing more is sent.
    TTransfer transfer(terminal);
    // A failed read says what failed in words, then that nothing was written.
    const auto readFailed = [&](const TError &e) {
        stopIfAsked();
        throw WithStatement(e, QStringLiteral("В контроллер ничего не записано."));
    };
    Progress progress;
    TControllerState state;
    progress.Show(QStringLiteral("Чтение конфигурации..."));
    TTerminalConfig held = EmptyConfig();
    int received = 0;
    try {
        received = ReadConfigImage(terminal, held, state);
    } catch (const TError &e) {
        readFailed(e);
    }
    config = loadCfgOver(file, held, tables);
    progress.Done();
    // A restore is when this matters most: what the controller did not send
    // is written from the file, and what the file does not carry as its default.
    const QString overShort = ConfigOverShortText(received, config);
    if (!overShort.isEmpty())
        warn(oneLine(TError(overShort)));

    // What is about to be written, through the whole-configuration rules.
    const TFindings findings = CheckConfig(config, tables);
    printErr(FindingLines(findings));
    if (a.has(QStringLiteral("strict")) && HasWarnings(findings))
        throw TError(QStringLiteral("в конфигурации есть предупреждения (--strict): ничего не записано"), {},
                     TErrorKind::Input);

    TSafeWriteOptions options;
    options.Backup = !a.has(QStringLiteral("no-backup"));
    options.Verify = !a.has(QStringLiteral("no-verify"));
    options.Reload = a.has(QStringLiteral("reload"));
    options.ReloadAdvice = QStringLiteral("выполните запись ещё раз с --reload");
    if (a.has(QStringLiteral("backup-dir")))
        options.BackupFolder = a.value(QStringLiteral("backup-dir"));
    const bool useLibrary = !a.has(QStringLiteral("no-library"));
    const LibraryChoice lib = libraryFor(a);
    if (useLibrary) {
        // The backup becomes a revision of the library; --backup-dir still
        // writes the flat file as well.
        options.LibraryPath = lib.Path;
        options.LibraryAuthor = lib.Author;
        options.LibraryEmail = lib.Email;
        options.FlatBackup = a.has(QStringLiteral("backup-dir"));
    }
    const auto show = [&](const QString &step, int done, int total) {
        interruption.Poll();
        progress.Show(QStringLiteral("%1: %2 из %3").arg(step).arg(done).arg(total));
    };
    TWritePlan plan;
    try {
        plan = PlanWrite(terminal, state, config, tables, options, show);
    } catch (const TError &e) {
        readFailed(e);
    }
    progress.Done();
    // A table the controller sent short is compared, and backed up, as zeros:
    // it is written whole, and the exit code says the backup lacks part of it.
    for (const QString &shortTable : plan.ShortTables)
        warn(shortTable + QStringLiteral(" В резервной копии там тоже нули."));
    QString list;
    for (const TDifference &d : plan.Differences)
        list += FormatDifference(d) + QLatin1Char('\n');
    if (plan.NothingDiffers())
        list += QStringLiteral("Различий нет\n");
    if (!printOut(list.toUtf8()))
        return ExitFailed;
    if (a.has(QStringLiteral("dry-run")))
        return plan.ShortTables.isEmpty() ? ExitOk : ExitIncomplete;

    TWriteResult result;
    TWriteState written; // what the controller holds, for a failure's statement
    const quint64 sentBefore = terminal.BytesSent();
    try {
        result = ExecuteWrite(terminal, plan, tables, state, options, show, &written);
    } catch (const TError &e) {
        progress.Done();
        // The reason ends with what the controller holds now, and where the
        // backup went: a write sends nothing before its backup is kept.
        QString backup;
        if (QFileInfo::exists(plan.BackupFile))
            backup = QStringLiteral("; резервная копия: %1").arg(QDir::toNativeSeparators(plan.BackupFile));
        else if (options.Backup && !options.LibraryPath.isEmpty() && terminal.BytesSent() != sentBefore)
            backup = QStringLiteral("; резервная копия: в библиотеке станций %1")
                         .arg(QDir::toNativeSeparators(options.LibraryPath));
        interruption.Poll();
        if (interruption.Requested())
            throw Interrupted{QStringLiteral("запись прервана сигналом: %1").arg(oneLine(TError(written.Holds()))) + backup};
        throw TError(oneLine(TError(e.Message(), e.Reason())) + backup + detailsSuffix(e), {}, e.Kind());
    }
    progress.Done();
    if (!result.LibraryFailure.isEmpty())
        warn(QStringLiteral("библиотека станций не приняла резервную копию, она сохранена в файл: ")
             + oneLine(TError(result.LibraryFailure)));
    if (useLibrary && result.Commands > 0) {
        try {
            Library::TLibrary library(lib.Path);
            library.SetAuthor(lib.Author, lib.Email);
            Library::RecordWrite(library, plan.Config, tables, state.Image, int(plan.Differences.size()),
                                 options.Verify);
        } catch (const TError &e) {
            warn(QStringLiteral("библиотека станций: записанное не сохранено: ") + oneLine(e));
        }
    }
    QString done = result.Message + QLatin1Char('\n');
    if (result.BackupInLibrary)
        done += QStringLiteral("Резервная копия: в библиотеке станций %1\n").arg(QDir::toNativeSeparators(lib.Path));
    if (!result.BackupFile.isEmpty())
        done += QStringLiteral("Резервная копия: %1\n").arg(QDir::toNativeSeparators(result.BackupFile));
    if (!printOut(done.toUtf8()))
        return ExitFailed;
    // A signal during the last command (the final read-back) let it finish:
    // the write is whole, and the exit code says it was asked to stop.
    interruption.Poll();
    if (interruption.Requested())
        throw Interrupted{QStringLiteral("получен сигнал в конце записи: %1").arg(oneLine(TError(written.Holds())))};
    return plan.ShortTables.isEmpty() ? ExitOk : ExitIncomplete;
}

} // namespace cli
