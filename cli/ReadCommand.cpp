// read: the controller's configuration and the tables of the tanks in use into a .cfg.
#include "Common.h"

#include "terminal/ConfigFile.h"
#include "terminal/StationOps.h"
#include "terminal/Controller.h"
#include "terminal/Terminal.h"

#include <QTemporaryDir>

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli read [--port N | --device PATH] [--timeout MS] [-o FILE.cfg]\n"
                          "\n"
                          "Читает из контроллера конфигурацию и таблицы используемых резервуаров и\n"
                          "сохраняет их в FILE.cfg (без -o: на стандартный вывод).\n"
                          "Таблица, которую не удалось прочитать, не сохраняется: об этом строка на\n"
                          "стандартном потоке ошибок, после первого сбоя остальные таблицы не читаются;\n"
                          "файл при этом записывается, а код завершения 3.\n"
                          "Если контроллер передал файл или таблицу не полностью, недостающее сохраняется\n"
                          "нулями: об этом тоже строка, и код завершения 3.\n"
                          "Возможность записать FILE.cfg проверяется до обращения к контроллеру.\n"
                          "Прочитанное записывается ревизией «Чтение» в библиотеку станций (если\n"
                          "что-то изменилось); сбой библиотеки — строка предупреждения, файл сохраняется.\n"
                          "\n")
        + QString::fromUtf8(PortHelp)
        + QString::fromUtf8(LibraryHelp)
        + QStringLiteral("  -o, --output FILE.cfg   файл; заменяется только целиком записанным\n");
}

} // namespace

int RunRead(const QStringList &args)
{
    CommandLine a(QStringLiteral("read"), help());
    a.addPortOptions();
    a.addValueOption({QStringLiteral("o"), QStringLiteral("output")});
    a.addValueOption({QStringLiteral("library")});
    a.addFlag(QStringLiteral("no-library"));
    if (const auto done = a.parse(args, 0))
        return *done;

    const bool toStdout = !a.has(QStringLiteral("output"));
    // Before the controller is asked anything: a read of every table takes a
    // minute at 9600 baud, and its result must have somewhere to go.
    if (!toStdout)
        checkOutput(a, QStringLiteral("-o"), a.value(QStringLiteral("output")));

    TTerminal terminal;
    openPort(terminal, a);
    TTransfer transfer(terminal);
    Progress progress;
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    ResetTankTables(tables);
    progress.Show(QStringLiteral("Чтение конфигурации..."));
    int received = 0;
    TControllerState state; // keeps the raw image for the library
    received = ReadConfig(terminal, config, state); // its failure says what failed in words
    // Standard output gets the very bytes the save writes to a file.
    QTemporaryDir tmp;
    if (toStdout && !tmp.isValid())
        throw TError(QStringLiteral("не удалось создать временную папку"), tmp.errorString(), TErrorKind::File);
    const QString target = toStdout ? tmp.filePath(QStringLiteral("read.cfg")) : a.value(QStringLiteral("output"));
    const TSaveResult saved = SaveToFile(&terminal, config, tables, target, [&](int index) {
        progress.Show(QStringLiteral("Чтение градуировочной таблицы резервуара %1...").arg(index + 1));
    });
    terminal.Close();
    progress.Done();
    const QString failed = FinishRead(libraryRecorder(a), terminal, config, tables, state.Image);
    if (!failed.isEmpty())
        warn(lowerFirst(failed));
    if (toStdout && !printOut(readInput(target)))
        throw TError(QStringLiteral("не удалось вывести файл на стандартный вывод"), {}, TErrorKind::File);
    for (int i = 0; i < saved.TanksWithoutTable.size(); ++i) {
        const int tank = saved.TanksWithoutTable[i] + 1;
        printErr(i == 0 ? QStringLiteral("%1: %2: таблица не сохранена\n")
                              .arg(QLatin1String(Program), oneLine(TError(saved.Failure)))
                        : QStringLiteral("%1: резервуар %2: таблица не прочитана после сбоя и не сохранена\n")
                              .arg(QLatin1String(Program), QString::number(tank)));
    }
    // Short replies are saved as they came, the rest zero: said, and exit 3.
    const QString shortConfig = ShortConfigText(received);
    if (!shortConfig.isEmpty())
        warn(oneLine(TError(shortConfig)));
    for (const QString &text : saved.ShortTables)
        warn(oneLine(TError(text)));
    const bool complete = saved.TanksWithoutTable.isEmpty() && shortConfig.isEmpty() && saved.ShortTables.isEmpty();
    return complete ? ExitOk : ExitIncomplete;
}

} // namespace cli
