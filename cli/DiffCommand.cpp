// diff: two configurations compared field by field, as the window names them.
#include "Common.h"

#include "config/ConfigDiff.h"
#include "terminal/StationOps.h"
#include "terminal/Terminal.h"


namespace cli {

namespace {

// diff(1)'s statuses: 1 different, 3 (here) a failure.
constexpr int DiffFailed = 3;

// Matched exactly and with case, so "./controller" or "Controller" is taken as a file name.
const QString ControllerOperand = QStringLiteral("controller");

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli diff [--port N | --device PATH] [--timeout MS] [--keys] A B\n"
                          "\n"
                          "Сравнивает две конфигурации и печатает различия по одному в строке, как их\n"
                          "называют страницы окна, значения с их единицей:\n"
                          "«Резервуары, 3, Hmax: 2000 мм → 2500 мм».\n"
                          "--keys добавляет ключ поля (fields --help) к его подписи:\n"
                          "«Резервуары, 3, Hmax [tanks.2.hmax]: 2000 мм → 2500 мм».\n"
                          "A и B: файлы .cfg, или слово controller: конфигурация контроллера, считанная\n"
                          "через --port или --device (файл с таким именем: ./controller).\n"
                          "Таблицы резервуаров сравниваются, когда они есть с обеих сторон; у контроллера\n"
                          "читаются таблицы тех резервуаров, чьи таблицы есть в файле. Файл сравнивается с\n"
                          "контроллером так, как его записала бы команда write: то, чего в .cfg нет\n"
                          "(отрезка чека и копия документа у принтера), берётся из контроллера.\n"
                          "\n"
                          "Таблицу, которую контроллер не передал, команда не сравнивает: различия\n"
                          "остального печатаются, а на стандартный поток ошибок — какие таблицы не\n"
                          "прочитаны и не сравнены (и почему); код завершения 3.\n"
                          "\n"
                          "Коды завершения: 0 различий нет; 1 есть различия; 2 неверные параметры;\n"
                          "3 сбой (файл не прочитан, контроллер не ответил) или сравнено не всё.\n"
                          "\n")
        + QString::fromUtf8(PortHelp);
}

// One operand's configuration and tables. The configuration starts from EmptyConfig() because
// loading a file sets just the fields that file carries, and the rest must still hold defined
// values when the two sides are compared.
struct Side {
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
};

} // namespace

// Loads both operands into sides[0] and sides[1], reads the controller into its side when one is
// named, then prints the differences. The statuses follow diff(1), so 1 means "different" and a
// failure has to end as DiffFailed.
int RunDiff(const QStringList &args)
{
    CommandLine a(QStringLiteral("diff"), help());
    a.addPortOptions();
    a.addFlag(QStringLiteral("keys"));
    // Exactly two operands are required, which is what makes names[0] and names[1] below valid.
    if (const auto done = a.parse(args, 2))
        return *done;
    const QStringList names = a.operands();
    const bool controllerA = names[0] == ControllerOperand, controllerB = names[1] == ControllerOperand;
    if (controllerA && controllerB)
        a.usage(QStringLiteral("контроллер можно сравнить только с файлом"));
    // Without a controller operand no port is opened, so a port named here is reported as a
    // mistake instead of being silently ignored.
    if (!controllerA && !controllerB && (a.has(QStringLiteral("port")) || a.has(QStringLiteral("device"))))
        a.usage(QStringLiteral("--port и --device нужны, только когда одна из сторон — controller"));

    Side sides[2];
    QString notCompared;
    try {
        // Both table sets are reset before anything is loaded, so the side that ends up being the
        // controller starts as defined as the file's.
        ResetTankTables(sides[0].tables);
        ResetTankTables(sides[1].tables);
        // Files first: a bad file stops before the port is touched.
        for (int s = 0; s < 2; ++s)
            if (names[s] != ControllerOperand)
                loadCfg(names[s], sides[s].config, sides[s].tables);
        if (controllerA || controllerB) {
            // c is the controller's index and 1 - c the file's. For "diff controller a.cfg" c is
            // 0, so the file is sides[1] and names[1]; with the operands swapped c is 1 and the
            // file is sides[0].
            const int c = controllerA ? 0 : 1;
            Side &file = sides[1 - c];
            TTerminal terminal;
            openPort(terminal, a);
            Progress progress;
            progress.Show(QStringLiteral("Чтение конфигурации..."));
            // The controller's table of each table the file has; one it
            // cannot send is left out of the comparison, and said.
            const TControllerSide controller = ReadControllerSide(
                terminal, [&](const TTerminalConfig &) { return LoadedTables(file.tables); }, nullptr,
                [&](int i) { progress.Show(QStringLiteral("Чтение таблицы резервуара %1...").arg(i + 1)); });
            // Ends the progress line before a warning or an error can be printed on the same
            // standard error.
            progress.Done();
            sides[c].config = controller.Config;
            sides[c].tables = controller.Tables;
            // An incomplete read is not an error here: the text is kept until the differences of
            // everything else are printed, and then turns the exit status into 3.
            if (!controller.Complete()) // a table known on one side only is not compared
                notCompared = NotComparedText(controller.TablesRead.Unread) + QStringLiteral(": ")
                    + oneLine(controller.TablesRead.Failure);
            // The file as a write would put it over the controller's configuration.
            file.config = loadCfgOver(names[1 - c], controller.Config, file.tables);
        }
    } catch (const TError &e) {
        // Caught here because ExitFailed is 1, which for this command would read as "the
        // configurations differ".
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), oneLine(e)));
        return DiffFailed;
    }

    // Side 0 is the first operand whichever of them is the controller, so "old → new" in a line
    // follows the order of the command line.
    const QList<TDifference> diffs = CompareConfigs(sides[0].config, sides[0].tables, sides[1].config, sides[1].tables);
    QString text;
    for (const TDifference &d : diffs)
        text += FormatDifference(d, a.has(QStringLiteral("keys"))) + QLatin1Char('\n');
    // A failed write to standard output must not end as 0 or 1, since the caller may have received
    // a cut list.
    if (!printOut(text.toUtf8()))
        return DiffFailed;
    // Checked after the output and before the ordinary status: with tables left out, neither "no
    // differences" nor "different" would be a full answer, so 3 wins even when differences were
    // printed.
    if (!notCompared.isEmpty()) {
        warn(notCompared);
        return DiffFailed;
    }
    // ExitFailed stands here for its number, 1: differences were found, nothing failed.
    return diffs.isEmpty() ? ExitOk : ExitFailed;
}

} // namespace cli
