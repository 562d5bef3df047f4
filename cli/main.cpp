// tarn-conf-cli: reads, writes, converts and shows controller configurations
// from a script. Everything it does is a call into tarncore, the code the
// window uses; this file holds only the arguments and the printing.
#include "Summary.h"

#include "config/CfgFile.h"
#include "config/Error.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "terminal/ConfigFile.h"
#include "terminal/Controller.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

const char Program[] = "tarn-conf-cli";
// The window's settings: its INI names the port and maps port numbers to devices.
const QString WindowApp = QStringLiteral("tarn-conf");

enum ExitStatus {
    ExitOk = 0,
    ExitFailed = 1,        // the operation failed; nothing written, or as the message says
    ExitUsage = 2,         // wrong arguments
    ExitTablesMissing = 3, // read: the file is saved, but without some tables
};

const char GeneralHelp[] =
    "Использование: tarn-conf-cli КОМАНДА [ПАРАМЕТРЫ]\n"
    "\n"
    "Конфигурация контроллера АЗС из командной строки: те же операции, что в окне tarn-conf.\n"
    "\n"
    "Команды:\n"
    "  read    конфигурацию и таблицы резервуаров из контроллера в файл .cfg\n"
    "  write   файл .cfg в контроллер\n"
    "  export  файл .cfg в образы файлов контроллера \"config\" и \"tanks.tbl\"\n"
    "  import  образы файлов контроллера в файл .cfg\n"
    "  show    сводка файла .cfg\n"
    "\n"
    "tarn-conf-cli КОМАНДА --help описывает команду.\n"
    "\n"
    "Коды завершения: 0 успех; 1 ошибка (одна строка на стандартном потоке ошибок);\n"
    "2 неверные параметры; 3 read: файл сохранён, но без некоторых таблиц.\n";

const char PortHelp[] =
    "Порт:\n"
    "  --port N         порт с номером N, как в окне: устройство берётся из раздела [ports]\n"
    "                   файла tarn-conf.ini (рядом с программой, иначе в папке настроек\n"
    "                   пользователя), иначе /dev/ttyS<N-1> (COM<N> в Windows)\n"
    "  --device PATH    устройство последовательного порта (имя без пути ищется в /dev)\n"
    "  без --port и --device: порт, выбранный в окне (conn/port в tarn-conf.ini)\n"
    "  --timeout MS     молчание контроллера, после которого команда считается\n"
    "                   неудавшейся, мс (по умолчанию 10000)\n";

const QMap<QString, QString> CommandHelp = {
    {QStringLiteral("read"),
     QStringLiteral("Использование: tarn-conf-cli read [--port N | --device PATH] [--timeout MS] [-o FILE.cfg]\n"
                    "\n"
                    "Читает из контроллера конфигурацию и таблицы используемых резервуаров и\n"
                    "сохраняет их в FILE.cfg (без -o: на стандартный вывод).\n"
                    "Таблица, которую не удалось прочитать, не сохраняется: об этом строка на\n"
                    "стандартном потоке ошибок, после первого сбоя остальные таблицы не читаются;\n"
                    "файл при этом записывается, а код завершения 3.\n"
                    "\n")
         + QString::fromUtf8(PortHelp)
         + QStringLiteral("  -o, --output FILE.cfg   файл; заменяется только целиком записанным\n")},
    {QStringLiteral("write"),
     QStringLiteral("Использование: tarn-conf-cli write [--port N | --device PATH] [--timeout MS] FILE.cfg\n"
                    "\n"
                    "Записывает в контроллер конфигурацию из FILE.cfg (файл \"config\"), выполняет\n"
                    "\"reload\", затем записывает таблицы резервуаров, которые есть в файле.\n"
                    "Сначала читает конфигурацию контроллера: то, чего в .cfg нет (отрезка чека и\n"
                    "копия документа у принтера), остаётся как в контроллере; если контроллер не\n"
                    "ответил, ничего не записывается.\n"
                    "При сбое сообщение говорит, что теперь содержит контроллер.\n"
                    "\n")
         + QString::fromUtf8(PortHelp)},
    {QStringLiteral("export"),
     QStringLiteral("Использование: tarn-conf-cli export FILE.cfg --image OUT [--tables OUT]\n"
                    "\n"
                    "Строит образы файлов контроллера в точности такими, какими их отправляет запись:\n"
                    "  --image OUT    файл \"config\", 898 байт\n"
                    "  --tables OUT   файл \"tanks.tbl\", 25600 байт: 16 таблиц по 1600 байт;\n"
                    "                 таблицы, которых нет в FILE.cfg, нулевые\n"
                    "Отрезки чека и копии документа в .cfg нет: в образе они нулевые (write\n"
                    "оставляет их такими, какие в контроллере).\n")},
    {QStringLiteral("import"),
     QStringLiteral("Использование: tarn-conf-cli import --image IN [--tables IN] -o FILE.cfg\n"
                    "\n"
                    "Обратное к export: заполняет конфигурацию из образа файла \"config\" так же,\n"
                    "как чтение из контроллера, и сохраняет её в FILE.cfg так же, как окно.\n"
                    "  --image IN     образ файла \"config\" (не пустой)\n"
                    "  --tables IN    образ файла \"tanks.tbl\": таблицы используемых резервуаров;\n"
                    "                 без него резервуары сохраняются без таблиц\n"
                    "  -o, --output FILE.cfg\n")},
    {QStringLiteral("show"),
     QStringLiteral("Использование: tarn-conf-cli show FILE.cfg\n"
                    "\n"
                    "Печатает сводку файла: АЗС, топливо, резервуары с уровнемерами и таблицами,\n"
                    "ТРК с резервуарами пистолетов, устройства. Пароли не печатаются: только\n"
                    "\"задан\" или \"не задан\".\n")},
};

// Options each command takes, and how many operands.
struct CommandShape {
    QStringList options;
    int operands;
};
const QMap<QString, CommandShape> Shapes = {
    {QStringLiteral("read"), {{"--port", "--device", "--timeout", "--output"}, 0}},
    {QStringLiteral("write"), {{"--port", "--device", "--timeout"}, 1}},
    {QStringLiteral("export"), {{"--image", "--tables"}, 1}},
    {QStringLiteral("import"), {{"--image", "--tables", "--output"}, 0}},
    {QStringLiteral("show"), {{}, 1}},
};

struct UsageError {
    QString text;
};

struct Arguments {
    QString command;
    QMap<QString, QString> options; // by long name
    QStringList operands;
    bool help = false;

    bool has(const char *name) const { return options.contains(QLatin1String(name)); }
    QString value(const char *name) const { return options.value(QLatin1String(name)); }
};

Arguments parse(const QStringList &args)
{
    Arguments a;
    if (args.size() < 2)
        throw UsageError{QStringLiteral("не указана команда (см. --help)")};
    a.command = args[1];
    if (a.command == QLatin1String("--help") || a.command == QLatin1String("-h")) {
        a.command.clear();
        a.help = true;
        return a;
    }
    if (!Shapes.contains(a.command))
        throw UsageError{QStringLiteral("неизвестная команда \"%1\" (см. --help)").arg(a.command)};
    const CommandShape &shape = Shapes[a.command];
    for (int i = 2; i < args.size(); ++i) {
        QString arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            a.help = true;
            continue;
        }
        if (arg == QLatin1String("-o"))
            arg = QStringLiteral("--output");
        if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            if (!shape.options.contains(arg))
                throw UsageError{QStringLiteral("%1: неизвестный параметр \"%2\"").arg(a.command, args[i])};
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                throw UsageError{QStringLiteral("%1: после %2 нужно значение").arg(a.command, args[i])};
            if (a.options.contains(arg))
                throw UsageError{QStringLiteral("%1: %2 указан дважды").arg(a.command, args[i])};
            a.options.insert(arg, args[++i]);
        } else {
            a.operands << arg;
        }
    }
    if (a.help)
        return a;
    if (a.operands.size() != shape.operands)
        throw UsageError{shape.operands == 0
                             ? QStringLiteral("%1: лишний аргумент \"%2\"").arg(a.command, a.operands.value(0))
                             : QStringLiteral("%1: укажите один файл .cfg").arg(a.command)};
    if (a.has("--port") && a.has("--device"))
        throw UsageError{QStringLiteral("%1: --port и --device исключают друг друга").arg(a.command)};
    if ((a.command == QLatin1String("export") || a.command == QLatin1String("import")) && !a.has("--image"))
        throw UsageError{QStringLiteral("%1: не указан --image").arg(a.command)};
    if (a.command == QLatin1String("import") && !a.has("--output"))
        throw UsageError{QStringLiteral("import: не указан -o FILE.cfg")};
    return a;
}

int positiveNumber(const Arguments &a, const char *name)
{
    bool ok = false;
    const int n = a.value(name).toInt(&ok);
    if (!ok || n <= 0)
        throw UsageError{QStringLiteral("%1: %2 требует целое число больше нуля").arg(a.command, QLatin1String(name))};
    return n;
}

void printErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

[[nodiscard]] bool printOut(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0;
}

// A failure as one line: the message, then each line of the reason.
QString oneLine(const TError &e)
{
    QStringList parts;
    for (QString line : (e.Message() + QLatin1Char('\n') + e.Reason()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        if (!line.isEmpty())
            parts << line;
    }
    return parts.join(QStringLiteral(": "));
}

// Progress on one line of standard error, only where that is a terminal.
class Progress {
public:
    Progress() : m_enabled(isatty(fileno(stderr))) {}
    ~Progress() { Done(); }
    void Show(const QString &text)
    {
        if (!m_enabled)
            return;
        printErr(QLatin1Char('\r') + text + QStringLiteral("\x1b[K"));
        m_shown = true;
    }
    // Ends the progress line before anything else is printed.
    void Done()
    {
        if (m_shown)
            printErr(QStringLiteral("\r\x1b[K"));
        m_shown = false;
    }

private:
    bool m_enabled;
    bool m_shown = false;
};

// A failure of a step: what was being done, then why.
[[noreturn]] void fail(const QString &what, const TError &e)
{
    throw TError(what, oneLine(e));
}

QString iniPath()
{
    return Settings::DefaultIniPath(WindowApp);
}

QString legacyOperPassword()
{
    const QSettings ini(iniPath(), QSettings::IniFormat);
    return LegacyOperPassword(ini);
}

void openPort(TTerminal &terminal, const Arguments &a)
{
    if (a.has("--timeout"))
        TTerminalCommand::Timeout = std::chrono::milliseconds(positiveNumber(a, "--timeout"));
    if (a.has("--device")) {
        terminal.PortNo = 1;
        // A path as the shell means it; a bare name ("ttyUSB0") the serial port looks up in /dev.
        const QFileInfo device(a.value("--device"));
        terminal.PortMap = {{1, device.exists() ? device.absoluteFilePath() : a.value("--device")}};
    } else {
        const QString ini = iniPath();
        terminal.PortMap = Settings::LoadPortMap(ini);
        terminal.PortNo = a.has("--port") ? positiveNumber(a, "--port") : Settings::LoadPortNo(ini);
    }
    try {
        terminal.Open();
    } catch (const TError &e) {
        fail(QStringLiteral("не удалось открыть порт %1").arg(terminal.DeviceName(terminal.PortNo)), e);
    }
}

void loadCfg(const QString &fileName, TTerminalConfig &config, TTankTables &tables)
{
    try {
        LoadFromFile(fileName, config, tables, legacyOperPassword());
    } catch (const TError &e) {
        fail(QStringLiteral("не удалось загрузить %1").arg(QDir::toNativeSeparators(fileName)), e);
    }
}

QByteArray readWhole(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("не удалось открыть файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TError(QStringLiteral("не удалось прочитать файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString());
    return bytes;
}

int runRead(const Arguments &a)
{
    TTerminal terminal;
    openPort(terminal, a);
    Progress progress;
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    ResetTankTables(tables);
    progress.Show(QStringLiteral("Чтение конфигурации..."));
    try {
        ReadConfig(terminal, config);
    } catch (const TError &e) {
        fail(QStringLiteral("не удалось прочитать конфигурацию"), e);
    }
    // Standard output gets the very bytes the save writes to a file.
    QTemporaryDir tmp;
    const bool toStdout = !a.has("--output");
    if (toStdout && !tmp.isValid())
        throw TError(QStringLiteral("не удалось создать временную папку"), tmp.errorString());
    const QString target = toStdout ? tmp.filePath(QStringLiteral("read.cfg")) : a.value("--output");
    const TSaveResult saved = SaveToFile(&terminal, config, tables, target, [&](int index) {
        progress.Show(QStringLiteral("Чтение градуировочной таблицы резервуара %1...").arg(index + 1));
    });
    terminal.Close();
    progress.Done();
    if (toStdout && !printOut(readWhole(target)))
        throw TError(QStringLiteral("не удалось вывести файл на стандартный вывод"));
    for (int i = 0; i < saved.TanksWithoutTable.size(); ++i) {
        const int tank = saved.TanksWithoutTable[i] + 1;
        printErr(i == 0 ? QStringLiteral("%1: резервуар %2: таблица не прочитана и не сохранена: %3\n")
                              .arg(QLatin1String(Program), QString::number(tank),
                                   oneLine(TError(saved.Failure)))
                        : QStringLiteral("%1: резервуар %2: таблица не прочитана после сбоя и не сохранена\n")
                              .arg(QLatin1String(Program), QString::number(tank)));
    }
    return saved.TanksWithoutTable.isEmpty() ? ExitOk : ExitTablesMissing;
}

QString tankList(const QList<int> &tanks)
{
    QStringList names;
    for (int i : tanks)
        names << QString::number(i + 1);
    return names.join(QStringLiteral(", "));
}

int runWrite(const Arguments &a)
{
    // The file is checked before the port is touched.
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(a.operands[0], config, tables);

    // What a .cfg does not carry (the printer's cut and copy settings) stays as
    // the controller holds it: the file is loaded over the controller's
    // configuration, as the window loads it over the one it has read.
    TTerminal terminal;
    openPort(terminal, a);
    Progress progress;
    progress.Show(QStringLiteral("Чтение конфигурации..."));
    try {
        ReadConfig(terminal, config);
    } catch (const TError &e) {
        fail(QStringLiteral("не удалось прочитать конфигурацию контроллера, ничего не записано"), e);
    }
    loadCfg(a.operands[0], config, tables);
    QList<int> carried; // the tables the file carries: the ones the write sends
    for (int i = 0; i < 16; ++i) {
        if (tables[size_t(i)].Modified)
            carried << i;
    }
    int configDone = 0, configTotal = -1;
    try {
        WriteToController(
            terminal, config, tables,
            [&](int done, int total) {
                configDone = done;
                configTotal = total;
                progress.Show(QStringLiteral("Запись конфигурации: %1 из %2").arg(done).arg(total));
            },
            [&](int index, int done, int total) {
                progress.Show(QStringLiteral("Запись таблицы резервуара %1: %2 из %3").arg(index + 1).arg(done).arg(total));
            });
    } catch (const TError &e) {
        progress.Done();
        // What the controller holds now. A partly written file the core has named already.
        QString holds;
        if (configDone == 0) {
            holds = QStringLiteral("конфигурация контроллера не изменена");
        } else if (configDone == configTotal) {
            QList<int> written, pending;
            for (int i : carried)
                (tables[size_t(i)].Modified ? pending : written) << i;
            holds = QStringLiteral("конфигурация записана");
            if (!written.isEmpty())
                holds += QStringLiteral("; записаны таблицы резервуаров %1").arg(tankList(written));
            if (!pending.isEmpty())
                holds += QStringLiteral("; не записаны таблицы резервуаров %1").arg(tankList(pending));
        }
        QString line = QStringLiteral("запись в контроллер не завершена: ") + oneLine(e);
        if (!holds.isEmpty())
            line += QStringLiteral("; ") + holds;
        throw TError(line);
    }
    progress.Done();
    return ExitOk;
}

int runExport(const Arguments &a)
{
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(a.operands[0], config, tables);
    WriteFileAtomically(a.value("--image"), ConfigToImage(config));
    if (a.has("--tables")) {
        QByteArray image;
        for (const TTankTable &table : tables)
            image += table.ToBytes();
        WriteFileAtomically(a.value("--tables"), image);
    }
    return ExitOk;
}

int runImport(const Arguments &a)
{
    const QByteArray image = readWhole(a.value("--image"));
    if (image.isEmpty())
        throw TError(QStringLiteral("образ %1 пуст").arg(QDir::toNativeSeparators(a.value("--image"))));
    const TTerminalConfig config = ConfigFromImage(image);
    TTankTables tables;
    ResetTankTables(tables);
    std::array<bool, 16> withoutTable{};
    QList<int> unsaved;
    if (a.has("--tables")) {
        // Each table as a read of its 1600 bytes at index * 1600 would fill it.
        const QByteArray all = readWhole(a.value("--tables"));
        for (int i = 0; i < 16; ++i) {
            tables[size_t(i)].FillFromBytes(all.mid(qsizetype(i) * TTankTable::Bytes, TTankTable::Bytes));
            tables[size_t(i)].Loaded = true;
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            withoutTable[size_t(i)] = config.tanks[i].active != 0;
            if (withoutTable[size_t(i)])
                unsaved << i;
        }
    }
    WriteFileAtomically(a.value("--output"), WriteCfg(config, tables, withoutTable));
    if (!unsaved.isEmpty())
        printErr(QStringLiteral("%1: без --tables: резервуары %2 сохранены без таблиц\n")
                     .arg(QLatin1String(Program), tankList(unsaved)));
    return ExitOk;
}

int runShow(const Arguments &a)
{
    TTerminalConfig config = EmptyConfig();
    TTankTables tables;
    loadCfg(a.operands[0], config, tables);
    if (!printOut(Summary(config, tables).toUtf8()))
        throw TError(QStringLiteral("не удалось вывести сводку на стандартный вывод"));
    return ExitOk;
}

int run(const QStringList &args)
{
    Arguments a;
    try {
        a = parse(args);
    } catch (const UsageError &e) {
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), e.text));
        return ExitUsage;
    }
    if (a.help) {
        const QString text = a.command.isEmpty() ? QString::fromUtf8(GeneralHelp) : CommandHelp.value(a.command);
        return printOut(text.toUtf8()) ? ExitOk : ExitFailed;
    }
    try {
        if (a.command == QLatin1String("read"))
            return runRead(a);
        if (a.command == QLatin1String("write"))
            return runWrite(a);
        if (a.command == QLatin1String("export"))
            return runExport(a);
        if (a.command == QLatin1String("import"))
            return runImport(a);
        return runShow(a);
    } catch (const UsageError &e) {
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), e.text));
        return ExitUsage;
    } catch (const TError &e) {
        printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), oneLine(e)));
        return ExitFailed;
    }
}

} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    return run(QCoreApplication::arguments());
}
