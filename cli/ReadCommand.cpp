// read: the controller's configuration and the tables of the tanks in use into a .cfg.
#include "Common.h"

#include "terminal/ConfigFile.h"
#include "terminal/StationOps.h"
#include "terminal/Controller.h"
#include "terminal/Terminal.h"

#include <QDir>
#include <QTemporaryDir>

namespace cli {

namespace {

QString help()
{
    return QStringLiteral("Использование: tarn-conf-cli read [--port N | --device PATH] [--timeout MS] [--verify]\n"
                          "                            [-o FILE.cfg]\n"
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
                          "Искажённый ответ контроллера (не пары шестнадцатеричных цифр, строка длиннее\n"
                          "16 байт, строка после конца файла, байтов больше, чем запрошено) — сбой с\n"
                          "названием файла и смещения: искажённое не сохраняется.\n"
                          "Ctrl+C (SIGINT, SIGTERM): команда на линии завершается, чтение\n"
                          "останавливается, файл не записывается (если это была последняя команда,\n"
                          "файл сохраняется); второй Ctrl+C не ждёт и команды на линии; код 130.\n"
                          "  --verify      читать всё дважды и сравнивать (у ответа контроллера нет\n"
                          "                контрольной суммы): вдвое дольше; расхождение — сбой с\n"
                          "                первым различающимся смещением. Без него — [read] verify=\n"
                          "                в tarn-conf.ini\n"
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
    a.addFlag(QStringLiteral("no-library"));
    a.addFlag(QStringLiteral("verify"));
    if (const auto done = a.parse(args, 0))
        return *done;

    const bool toStdout = !a.has(QStringLiteral("output"));
    // Before the controller is asked anything: a read of every table takes a
    // minute at 9600 baud, and its result must have somewhere to go.
    if (!toStdout)
        checkOutput(a, QStringLiteral("-o"), a.value(QStringLiteral("output")));

    // Ctrl+C and SIGTERM let the command on the line finish, then stop the
    // read: nothing is saved. A second one does not wait for that command.
    TTerminal terminal;
    Interruption interruption(terminal);
    const QString notSaved = toStdout ? QStringLiteral("чтение прервано сигналом: ничего не выведено")
                                      : QStringLiteral("чтение прервано сигналом: файл %1 не записан")
                                            .arg(QDir::toNativeSeparators(a.value(QStringLiteral("output"))));
    const auto stopIfAsked = [&] {
        interruption.Poll();
        if (interruption.Requested())
            throw Interrupted{notSaved};
    };
    stopIfAsked();
    openPort(terminal, a, a.has(QStringLiteral("verify")));
    TTransfer transfer(terminal);
    Progress progress;
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    ResetTankTables(tables);
    int received = 0;
    TControllerState state; // keeps the raw image for the library
    // Standard output gets the very bytes the save writes to a file.
    QTemporaryDir tmp;
    if (toStdout && !tmp.isValid())
        throw TError(QStringLiteral("не удалось создать временную папку"), tmp.errorString(), TErrorKind::File);
    const QString target = toStdout ? tmp.filePath(QStringLiteral("read.cfg")) : a.value(QStringLiteral("output"));
    TSaveResult saved;
    try {
        stopIfAsked();
        progress.Show(QStringLiteral("Чтение конфигурации..."));
        received = ReadConfig(terminal, config, state); // its failure says what failed in words
        stopIfAsked();
        // A stop during a table's read raises from the save (kind Stopped): nothing is saved.
        saved = SaveToFile(&terminal, config, tables, target, [&](int index) {
            stopIfAsked();
            progress.Show(QStringLiteral("Чтение градуировочной таблицы резервуара %1...").arg(index + 1));
        });
    } catch (const TError &) {
        progress.Done();
        stopIfAsked();
        throw;
    }
    terminal.Close();
    progress.Done();
    const QString failed = FinishRead(libraryRecorder(a, terminal), terminal, config, tables, state.Image);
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
    // A signal during the last table's read let it finish: the file is whole.
    interruption.Poll();
    if (interruption.Requested())
        throw Interrupted{QStringLiteral("получен сигнал в конце чтения: файл сохранён")};
    return complete ? ExitOk : ExitIncomplete;
}

} // namespace cli
