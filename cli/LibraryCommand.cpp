// library: the station library (a git repository) from a script: list, log,
// show, diff, add, rename, sync, import-backups.
#include "Common.h"

#include "config/CfgFile.h"
#include "config/ConfigDiff.h"
#include "library/Compare.h"
#include "library/Events.h"
#include "library/Library.h"
#include "terminal/Backup.h"
#include "terminal/ConfigFile.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// The closing lines are the first two lines of LibraryHelp (sections 0 to 1), so rearranging that
// shared text changes what is shown here. The exit codes listed for diff are the ones runDiff
// returns.
QString help()
{
    return QStringLiteral(
               "Использование: tarn-conf-cli library ДЕЙСТВИЕ [ПАРАМЕТРЫ] [--library DIR]\n"
               "\n"
               "Библиотека станций: хранилище git, в котором у каждой станции своя папка\n"
               "stations/<станция>/ (station.cfg, config, tanks.tbl) и история изменений.\n"
               "\n"
               "  list                          станции библиотеки\n"
               "  log СТАНЦИЯ                   ревизии станции, новые первыми\n"
               "  show СТАНЦИЯ[@РЕВ] [-o FILE.cfg]  файл .cfg ревизии (без -o: на стандартный вывод)\n"
               "  diff A B                      различия; A и B — СТАНЦИЯ[@РЕВ] или файл .cfg;\n"
               "                                код 0 различий нет, 1 есть, 2 неверные параметры, 3 сбой\n"
               "  add FILE.cfg [--station СТАНЦИЯ] [-m ТЕКСТ]  файл .cfg как ревизия станции\n"
               "  rename СТАРОЕ НОВОЕ           переименовать станцию (история сохраняется)\n"
               "  sync [--remote URL]           обмен с общим хранилищем ([library] remote)\n"
               "  import-backups DIR            резервные копии из папки, по их датам\n"
               "\n"
               "РЕВ: начало номера ревизии, ~N (на N ревизий назад) или дата ГГГГ-ММ-ДД\n"
               "(последняя ревизия в этот день или раньше). Без @РЕВ — текущая.\n"
               "\n")
        + QString::fromUtf8(LibraryHelp).section(QLatin1Char('\n'), 0, 1) + QLatin1Char('\n');
}

// One operand of a diff, once loaded. Config starts out empty by itself, but Tables has no
// initializer here, so load() resets it before filling anything in.
struct Side {
    TTerminalConfig Config = EmptyConfig();
    TTankTables Tables;
};

// Both conditions must hold. A name ending in .cfg with no such file on disk is treated as a
// station operand, so a mistyped path ends up in the library lookup.
bool isFile(const QString &operand)
{
    return operand.endsWith(QStringLiteral(".cfg"), Qt::CaseInsensitive) && QFileInfo(operand).isFile();
}

// "STATION@REV" (or a .cfg file, over held: what a .cfg does not carry is
// taken as the other side has it) into a configuration.
Side load(const Library::TLibrary &library, const QString &operand, const TTerminalConfig &held = EmptyConfig())
{
    Side s;
    ResetTankTables(s.Tables);
    if (isFile(operand)) {
        // A .cfg leaves some settings out, and those keep the values from held. With the default
        // held they stay as EmptyConfig() has them.
        s.Config = LoadOverHeld(operand, held, s.Tables, legacyOperPassword());
        return s;
    }
    // The split is at the last "@": "A1@~2" gives key "A1" and revision "~2", while a plain "A1"
    // gives an empty revision, which the help defines as the current one.
    const int at = int(operand.lastIndexOf(QLatin1Char('@')));
    const QString key = at < 0 ? operand : operand.left(at);
    const QString rev = at < 0 ? QString() : operand.mid(at + 1);
    const Library::TRevision r = library.Resolve(key, rev);
    Library::FromSnapshot(library.Files(key, r.Id), s.Config, s.Tables);
    return s;
}

// "STATION@REV" into the station's files at that revision.
Library::TSnapshot files(const Library::TLibrary &library, const QString &operand)
{
    // Splits the operand the same way as load(), so the two must change together. The files are
    // returned as stored, without being turned into a configuration.
    const int at = int(operand.lastIndexOf(QLatin1Char('@')));
    const QString key = at < 0 ? operand : operand.left(at);
    return library.Files(key, library.Resolve(key, at < 0 ? QString() : operand.mid(at + 1)).Id);
}

int runDiff(const CommandLine &a, const QString &path)
{
    // Errors are turned into an exit code here because 1 already means that differences were
    // found, so a failure has to come out as 3. The library is opened inside the try for the same
    // reason.
    try {
        Library::TLibrary library(path, false);
        const QString &first = a.operands().at(0), &second = a.operands().at(1);
        QList<TDifference> list;
        // Stored files can be compared directly only when both operands are revisions. One .cfg
        // operand is enough to bring the comparison down to configurations and tables.
        if (!isFile(first) && !isFile(second)) {
            // Two revisions: everything their files hold (Compare.h).
            list = Library::CompareSnapshots(files(library, first), files(library, second));
        } else {
            // A file is read over the revision it is compared with.
            Side x, y;
            // The loading order matters: a revision must be loaded before the file that borrows
            // from it, even if the file was named first. With two files, the second is read over
            // the first, so what the second leaves out does not show up as a difference.
            if (isFile(first) && !isFile(second)) {
                y = load(library, second);
                x = load(library, first, y.Config);
            } else {
                x = load(library, first);
                y = load(library, second, x.Config);
            }
            list = Library::CompareStations(x.Config, x.Tables, y.Config, y.Tables);
        }
        QString out;
        for (const TDifference &d : list)
            out += FormatDifference(d) + QLatin1Char('\n');
        if (!printOut(out.toUtf8()))
            return ExitCheckFailed;
        return list.isEmpty() ? ExitOk : 1;
    } catch (const TError &e) {
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), oneLine(e)));
        return 3;
    }
}

// Turns each dated backup into one revision, stamped with the time from its name. A backup that
// fails its first load is warned about, counted and passed over, so one bad file does not stop the
// rest.
int runImport(Library::TLibrary &library, const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw TError(QStringLiteral("Нет папки %1").arg(QDir::toNativeSeparators(folder)), {}, TErrorKind::Input);
    QStringList files = dir.entryList({QStringLiteral("*.cfg")}, QDir::Files, QDir::Name);
    // Revisions are recorded in this order, so older backups must come first: the previous tables
    // read for each one come from the revision recorded before it.
    files.sort(); // the names begin with the date and time
    int added = 0, same = 0, skipped = 0;
    for (const QString &file : files) {
        // Files without a time in their names are passed over silently and do not count as skipped
        // in the summary.
        const QDateTime when = Backup::TimeInName(file); // backups only, by the time in their names
        if (!when.isValid())
            continue;
        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        ResetTankTables(tables);
        const QString path = dir.filePath(file);
        try {
            LoadFromFile(path, config, tables, legacyOperPassword());
        } catch (const TError &e) {
            warn(QStringLiteral("%1 пропущен: %2").arg(file, oneLine(e)));
            ++skipped;
            continue;
        }
        QByteArray image;
        // The raw image is optional. If it cannot be opened, image stays empty and the
        // configuration loaded from the .cfg alone is used.
        QFile raw(Backup::RawImageName(path));
        if (raw.open(QIODevice::ReadOnly))
            image = raw.read(64 * 1024);
        // The assignment replaces everything the first load put into config, so the .cfg has to be
        // loaded again on top of the image.
        if (!image.isEmpty()) {
            // The file over the raw image, as the controller held both.
            config = ConfigFromImage(image);
            LoadFromFile(path, config, tables, legacyOperPassword());
        }
        const QString key = Library::StationKey(config);
        const Library::TLibrary::THold hold(library); // the tables kept are those of the commit's parent
        // A station not yet in the library has no tables to carry over, so an empty array stands
        // in. The hold lasts until the end of this pass, covering both this read and the Record
        // call that depends on it.
        const QByteArray previous = library.HasStation(key) ? library.Current(key).Tables : QByteArray();
        const QString id = Library::Record(library, key, Library::MakeSnapshot(config, tables, image, previous),
                                           QStringLiteral("Перед записью (%1)").arg(file), when);
        // An empty id means no revision was added because nothing differed. Five loaded backups
        // with two empty ids are reported as 3 added and 2 unchanged.
        id.isEmpty() ? ++same : ++added;
    }
    QString out = QStringLiteral("Добавлено ревизий: %1; без изменений: %2").arg(added).arg(same);
    if (skipped)
        out += QStringLiteral("; пропущено файлов: %1").arg(skipped);
    return printOut((out + QLatin1Char('\n')).toUtf8()) ? ExitOk : ExitFailed;
}

} // namespace

// Runs in stages: the action decides which options and operand counts are accepted, the arguments
// are parsed, the library is opened, and the action's own branch returns the exit code. A new
// action needs an entry in the first chain and a branch further down.
int RunLibrary(const QStringList &args)
{
    // args[0] is the command name and args[1] the action. A missing action or a leading dash comes
    // here, so that options such as --help work without an action.
    if (args.size() < 2 || args[1].startsWith(QLatin1Char('-'))) {
        CommandLine a(QStringLiteral("library"), help());
        a.addValueOption({QStringLiteral("library")});
        if (const auto done = a.parse(args, 0, 0))
            return *done;
        // This call must not return, because the next statement reads args[1], which does not
        // exist when only the command name was given.
        a.usage(QStringLiteral("не указано действие (см. --help)"));
    }
    const QString action = args[1];
    CommandLine a(QStringLiteral("library ") + action, help());
    a.addValueOption({QStringLiteral("library")});
    int minOps = 0, maxOps = 0;
    // The empty branch is needed: list takes no operands or extra options, but without it the name
    // would fall through to the unknown-action error.
    if (action == QLatin1String("list")) {
    } else if (action == QLatin1String("log")) {
        minOps = maxOps = 1;
    } else if (action == QLatin1String("show")) {
        minOps = maxOps = 1;
        a.addValueOption({QStringLiteral("o"), QStringLiteral("output")});
    } else if (action == QLatin1String("diff") || action == QLatin1String("rename")) {
        minOps = maxOps = 2;
    } else if (action == QLatin1String("add")) {
        minOps = maxOps = 1;
        a.addValueOption({QStringLiteral("station")});
        a.addValueOption({QStringLiteral("m"), QStringLiteral("message")});
    } else if (action == QLatin1String("sync")) {
        a.addValueOption({QStringLiteral("remote")});
    } else if (action == QLatin1String("import-backups")) {
        minOps = maxOps = 1;
    } else {
        throw UsageError{QStringLiteral("library: неизвестное действие \"%1\" (см. --help)").arg(action)};
    }
    // The parser takes the action as args[0], the operands after it.
    if (const auto done = a.parse(args.mid(1), 0, maxOps))
        return *done;
    const QStringList ops = a.operands();
    // The minimum is checked only after parse() has had its chance to finish the command, so help
    // can be requested without the required operands.
    if (ops.size() < minOps)
        a.usage(QStringLiteral("не хватает аргументов (см. --help)"));
    const LibraryChoice lib = libraryFor(a);

    // diff leaves before the library is opened below, because runDiff opens its own inside the try
    // that maps failures to 3.
    if (action == QLatin1String("diff"))
        return runDiff(a, lib.Path);

    // Reading needs a library that exists; adding makes one where there is none.
    const bool creates = action == QLatin1String("add") || action == QLatin1String("import-backups")
        || action == QLatin1String("sync");
    Library::TLibrary library(lib.Path, creates);
    library.SetAuthor(lib.Author, lib.Email);

    if (action == QLatin1String("list")) {
        QString out;
        for (const QString &key : library.Stations())
            out += key + QLatin1Char('\n');
        return printOut(out.toUtf8()) ? ExitOk : ExitFailed;
    }
    if (action == QLatin1String("log")) {
        const QList<Library::TRevision> log = library.Log(ops[0]);
        // A station with no revisions is treated as unknown, so an empty log is an input error and
        // not an empty listing.
        if (log.isEmpty())
            throw TError(QStringLiteral("В библиотеке нет станции %1").arg(ops[0]), {}, TErrorKind::Input);
        QString out;
        for (const Library::TRevision &r : log)
            out += QStringLiteral("%1  %2  %3  %4\n")
                       .arg(r.Id.left(10), r.When.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.Author, r.Summary);
        return printOut(out.toUtf8()) ? ExitOk : ExitFailed;
    }
    if (action == QLatin1String("show")) {
        const QString operand = ops[0];
        const int at = int(operand.lastIndexOf(QLatin1Char('@')));
        const QString key = at < 0 ? operand : operand.left(at);
        const Library::TRevision r = library.Resolve(key, at < 0 ? QString() : operand.mid(at + 1));
        // The .cfg goes out as the bytes stored in the revision, with no parsing or rewriting on
        // the way.
        const QByteArray cfg = library.Files(key, r.Id).Cfg;
        if (a.has(QStringLiteral("output"))) {
            checkOutput(a, QStringLiteral("-o"), a.value(QStringLiteral("output")));
            WriteFileAtomically(a.value(QStringLiteral("output")), cfg);
            return ExitOk;
        }
        return printOut(cfg) ? ExitOk : ExitFailed;
    }
    if (action == QLatin1String("add")) {
        TTerminalConfig config = EmptyConfig();
        TTankTables tables;
        loadCfg(ops[0], config, tables);
        QString key = Library::StationKey(config);
        if (a.has(QStringLiteral("station"))) {
            // A name that CleanKey would alter is refused, not quietly corrected, so the revision
            // cannot land under a station other than the one typed.
            key = Library::CleanKey(a.value(QStringLiteral("station")));
            if (key != a.value(QStringLiteral("station")))
                a.usage(QStringLiteral("имя станции: только буквы, цифры, «-» и «_»"));
        }
        const QString summary = a.has(QStringLiteral("message"))
            ? a.value(QStringLiteral("message"))
            : QStringLiteral("Добавлено из файла %1").arg(QFileInfo(ops[0]).fileName());
        const Library::TLibrary::THold hold(library); // the tables kept are those of the commit's parent
        const QByteArray previous = library.HasStation(key) ? library.Current(key).Tables : QByteArray();
        // The empty third argument means there is no controller image to store with this revision;
        // runImport passes one when it found it beside the backup.
        const QString id = Library::Record(library, key, Library::MakeSnapshot(config, tables, {}, previous), summary);
        const QString out = id.isEmpty() ? QStringLiteral("%1: без изменений\n").arg(key)
                                         : QStringLiteral("%1: ревизия %2\n").arg(key, id.left(10));
        return printOut(out.toUtf8()) ? ExitOk : ExitFailed;
    }
    if (action == QLatin1String("rename")) {
        library.Rename(ops[0], ops[1]);
        return ExitOk;
    }
    if (action == QLatin1String("import-backups"))
        return runImport(library, ops[0]);
    // sync
    const QString remote = a.has(QStringLiteral("remote")) ? a.value(QStringLiteral("remote")) : lib.Remote;
    if (remote.isEmpty())
        a.usage(QStringLiteral("не задано общее хранилище: --remote URL или [library] remote в tarn-conf.ini"));
    const Library::TSyncResult r = library.Sync(remote);
    QString out = r.Created ? QStringLiteral("Общее хранилище создано: %1\n").arg(remote) : QString();
    out += QStringLiteral("Получено ревизий: %1; отправлено: %2\n")
               .arg(r.Fetched)
               .arg(r.Pushed ? QStringLiteral("да") : QStringLiteral("нечего"));
    if (r.Retried)
        out += QStringLiteral("Хранилище изменилось во время отправки: объединено и отправлено повторно\n");
    // Stations changed on both sides are listed for the user to look at, but they do not affect
    // the exit code.
    for (const QString &line : r.BothChanged)
        out += line + QLatin1Char('\n');
    return printOut(out.toUtf8()) ? ExitOk : ExitFailed;
}

} // namespace cli
