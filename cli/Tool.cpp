// The commands of tarn-conf-cli, one entry each in the table below, and the
// dispatch to them. A command is one file (XxxCommand.cpp with its RunXxx).
#include "Tool.h"

#include "Common.h"

namespace cli {

// Turns a command line into one call of a command and its outcome into an exit status. The first
// argument is looked up in a constant table, which also feeds the general help, so a command
// listed there can also be run. The command functions are only declared here, and each receives
// the whole argument list. A command ends by returning a status or by throwing, and the handlers
// at the end turn three kinds of exception into a line on the error stream and a status.
int RunRead(const QStringList &args);
int RunWrite(const QStringList &args);
int RunExport(const QStringList &args);
int RunImport(const QStringList &args);
int RunShow(const QStringList &args);
int RunCheck(const QStringList &args);
int RunTable(const QStringList &args);
int RunDiff(const QStringList &args);
int RunRun(const QStringList &args);
int RunLibrary(const QStringList &args);
int RunFleet(const QStringList &args);
int RunFields(const QStringList &args);

namespace {

struct Command {
    const char *name;
    const char *summary; // one line of the general help
    int (*run)(const QStringList &args); // args[0] is the command's name
};

// Rows are filled by position, and the help prints them in this order. The first exact match wins,
// so names must differ. Names are read as Latin-1 and summaries as UTF-8, so Cyrillic text belongs
// only in the summaries.
const Command Commands[] = {
    {"read", "конфигурацию и таблицы резервуаров из контроллера в файл .cfg", RunRead},
    {"write", "файл .cfg в контроллер", RunWrite},
    {"export", "файл .cfg в образы файлов контроллера \"config\" и \"tanks.tbl\"", RunExport},
    {"import", "образы файлов контроллера в файл .cfg", RunImport},
    {"show", "сводка файла .cfg", RunShow},
    {"check", "проверка конфигурации целиком (файла .cfg или контроллера)", RunCheck},
    {"table", "градуировочная таблица резервуара: из .cfg в CSV и обратно", RunTable},
    {"diff", "различия двух конфигураций (файлов .cfg или файла и контроллера)", RunDiff},
    {"run", "строки файла команд по одной в контроллер, с выводом каждой", RunRun},
    {"library", "библиотека станций: история конфигураций в хранилище git", RunLibrary},
    {"fleet", "парк станций: список станций в библиотеке, опрос всех станций, их состояние, проверка по шаблону, запись шаблона партиями, возврат ревизий", RunFleet},
    {"fields", "ключи полей конфигурации с подписями и допустимыми значениями", RunFields},
};

QString generalHelp()
{
    QString text = QStringLiteral("Использование: tarn-conf-cli КОМАНДА [ПАРАМЕТРЫ]\n"
                                  "\n"
                                  "Конфигурация контроллера АЗС из командной строки: те же операции, что в окне "
                                  "tarn-conf.\n"
                                  "\n"
                                  "Команды:\n");
    // Width of the name column: "library", the longest name, makes it 7. Counting bytes is enough
    // because the names are ASCII.
    int width = 0;
    for (const Command &c : Commands)
        width = qMax(width, int(qstrlen(c.name)));
    // The negative field width pads on the right: at width 7, "read" gets three spaces before the
    // two that separate the columns.
    for (const Command &c : Commands)
        text += QStringLiteral("  %1  %2\n").arg(QLatin1String(c.name), -width).arg(QString::fromUtf8(c.summary));
    // These codes are written by hand, so a command whose statuses change needs this text changed
    // too.
    text += QStringLiteral("\n"
                           "tarn-conf-cli КОМАНДА --help описывает команду; --version печатает версию.\n"
                           "Параметры со значением пишутся и как --имя=значение.\n"
                           "\n"
                           "Коды завершения: 0 успех; 1 ошибка (одна строка на стандартном потоке ошибок);\n"
                           "2 неверные параметры; 3 read: файл сохранён не полностью (без некоторых таблиц\n"
                           "или с коротким ответом контроллера); 130 read, write или run прервана\n"
                           "сигналом.\n"
                           "check: 1 есть предупреждения, 3 проверка не выполнена (см. check --help);\n"
                           "diff: 0 различий нет, 1 есть различия, 2 неверные параметры, 3 сбой;\n"
                           "run: 3 команда файла не выполнена (строка названа);\n"
                           "fleet backup: 3 не все станции прочитаны, 130 прервана сигналом;\n"
                           "fleet status: 4 есть устаревшие станции или станции в сбое;\n"
                           "fleet check: 4 не все станции соответствуют шаблону.\n");
    return text;
}

} // namespace

int Run(const QStringList &args)
{
    try {
        // Must come before args[0] is read, which an empty list does not have.
        if (args.isEmpty())
            throw UsageError{QStringLiteral("не указана команда (см. --help)")};
        const QString &name = args[0];
        // Only the first argument is tested, so "read --help" goes on to the command itself. A
        // failed print becomes a failure status.
        if (name == QLatin1String("--help") || name == QLatin1String("-h"))
            return printOut(generalHelp().toUtf8()) ? ExitOk : ExitFailed;
        if (name == QLatin1String("--version"))
            return printOut(QStringLiteral("%1 %2\n").arg(QLatin1String(Program), QStringLiteral(TARN_VERSION)).toUtf8())
                ? ExitOk
                : ExitFailed;
        for (const Command &c : Commands) {
            // The match is case-sensitive. A new command that handles signals itself must also
            // join the condition below, or they are released before it starts.
            if (name == QLatin1String(c.name)) {
                // The write, the read and the command file take the signals themselves (Interruption).
                // fleet lets them in itself for all but its backup.
                if (c.run != RunWrite && c.run != RunRead && c.run != RunRun && c.run != RunFleet)
                    ReleaseSignals();
                return c.run(args);
            }
        }
        // Reached only when no row matched, since a match returns from inside the loop.
        throw UsageError{QStringLiteral("неизвестная команда \"%1\" (см. --help)").arg(name)};
    } catch (const UsageError &e) {
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), e.text));
        return ExitUsage;
    } catch (const TError &e) {
        // The help promises one line for status 1, so the error is folded with oneLine.
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), oneLine(e)));
        return ExitFailed;
    } catch (const Interrupted &e) {
        // The text comes ready from the thrower; RunWrite, for example, puts in it what the
        // controller holds.
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), e.text));
        return ExitInterrupted;
    }
}

} // namespace cli
