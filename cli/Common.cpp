/*
 * Carries a subcommand from its arguments to an open line and back to text on the terminal. A
 * command declares its options on CommandLine, parse() checks them and either ends the command
 * with an exit code or lets it go on, and openPort() turns the same options into link settings and
 * opens the terminal. Failures travel as exceptions: UsageError for wrong arguments, TError for
 * the rest, which oneLine() flattens for printing. SIGINT and SIGTERM go through a pipe into the
 * event loop, where Interruption asks for a stop first and an abort second; its pipe and counter
 * are global to the process.
 */
#include "Common.h"
#include "Output.h"

#include "library/Recorder.h"
#include "fleet/FleetLink.h"

#include "config/CfgFile.h"
#include "config/InputFile.h"
#include "terminal/ConfigFile.h"
#include "terminal/LinkAddress.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cerrno>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli {

const char Program[] = "tarn-conf-cli";

namespace {
// The window's settings: its INI names the port and maps port numbers to devices.
const QString WindowApp = QStringLiteral("tarn-conf");
} // namespace

// Describes the options that addPortOptions() declares and openPort() resolves, so the three have
// to change together.
const char PortHelp[] =
    "Порт:\n"
    "  --port N         порт с номером N, как в окне: устройство берётся из раздела [ports]\n"
    "                   файла tarn-conf.ini (рядом с программой, иначе в папке настроек\n"
    "                   пользователя), иначе /dev/ttyS<N-1> (COM<N> в Windows)\n"
    "  --device PATH    устройство последовательного порта (имя без пути ищется в /dev)\n"
    "                   или сетевой адрес сервера портов: tcp://узел:порт (байты как есть),\n"
    "                   rfc2217://узел:порт (Telnet с управлением портом), tcp+tls://,\n"
    "                   rfc2217+tls:// (сертификат сервера проверяется: [tls] ca= в\n"
    "                   tarn-conf.ini или системное хранилище)\n"
    "  --station KEY    станция парка станций: адрес связи и его параметры из списка\n"
    "                   станций библиотеки (см. fleet --help; библиотека: --library DIR,\n"
    "                   иначе [library] path в tarn-conf.ini); прочитанное и записанное\n"
    "                   записывается в библиотеку под этим ключом\n"
    "  без --port, --device и --station: порт, выбранный в окне (conn/port в\n"
    "                   tarn-conf.ini)\n"
    "  --timeout MS     молчание контроллера, после которого команда считается\n"
    "                   неудавшейся, мс; без него — [conn] timeout= в tarn-conf.ini\n"
    "                   («Ожидание ответа» в окне «Связь»), иначе 10000\n";

// The result of the write is dropped, as there is nowhere left to report it; printOut() returns
// its own, and callers turn a failure into an exit code or an error.
void printErr(const QString &text)
{
    CurrentOutput().WriteErr(text.toUtf8());
}

bool printOut(const QByteArray &bytes)
{
    return CurrentOutput().WriteOut(bytes);
}

// Splits message and reason into lines, drops one closing full stop from each and joins them with
// colons: "Нет связи." with the reason "Порт занят." gives "Нет связи: Порт занят". Empty lines
// are skipped after trimming, so an absent reason leaves no dangling colon. Details follow in
// brackets.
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
    return parts.join(QStringLiteral(": ")) + detailsSuffix(e);
}

QString detailsSuffix(const TError &e)
{
    QStringList lines;
    for (const QString &line : e.Details().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << line.trimmed();
    return lines.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lines.join(QStringLiteral("; ")));
}

// Always throws, and loadCfgOver() relies on that to end its catch without a return value. The old
// error becomes the reason of the new one, its details folded in by oneLine(), and the kind is
// kept so that callers can still tell failures apart.
void fail(const QString &what, const TError &e)
{
    throw TError(what, oneLine(e), e.Kind());
}

// Asked once, at construction: with stderr sent to a file or a pipe, Show() does nothing and no
// control sequences end up there.
Progress::Progress() : m_enabled(CurrentOutput().ErrIsTerminal()) {}

void Progress::Show(const QString &text)
{
    if (!m_enabled)
        return;
    // The carriage return goes back to the start of the line and the escape sequence erases what a
    // longer previous text left to the right. No newline is written, so the next Show() overwrites
    // this one.
    printErr(QLatin1Char('\r') + text + QStringLiteral("\x1b[K"));
    m_shown = true;
}

void Progress::Done()
{
    // Wipes the line only if one was shown, so calling it twice, or without a terminal, writes
    // nothing.
    if (m_shown)
        printErr(QStringLiteral("\r\x1b[K"));
    m_shown = false;
}

#ifndef Q_OS_WIN
namespace {
// Global because a signal handler receives no context pointer. One Interruption may therefore live
// at a time: a second would overwrite both descriptors. Both are -1 while there is none.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signals = 0;

// Runs between any two instructions of the program, so it keeps to calls that are allowed in a
// signal handler: write() and signal(). The real work is left to Interruption::Private::take(),
// which the byte in the pipe wakes.
void onSignal(int)
{
    // write() may change errno, and the interrupted code may be just about to read its own.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
    // The second is taken from the event loop as the first (Abort); should
    // the program not get there, a third ends it as usual.
    if (++g_signals >= 2) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    }
    errno = saved;
}
} // namespace

namespace {
// A blocked signal is not lost but stays pending until unblocked. Several of the same kind merge
// into one meanwhile, so two presses of Ctrl-C while held count as one.
void setSignalsBlocked(bool blocked)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
} // namespace

void HoldSignals()
{
    setSignalsBlocked(true);
}

void ReleaseSignals()
{
    setSignalsBlocked(false);
}

// Built by aggregate initialisation with two values, so stop and abort must remain the first two
// members, in this order.
struct Interruption::Private {
    std::function<void()> stop;
    std::function<void()> abort;
    bool requested = false;
    int received = 0;
    QSocketNotifier *notifier = nullptr;
    struct sigaction oldInt {}, oldTerm {};

    // Called by the notifier and by Poll(). Each byte is one signal, and a single read may bring
    // several: two signals sent before the loop gets here give received = 2, and stop and abort
    // both run in this one call. The flags are set before the callbacks, so a callback that leads
    // back here does not run twice.
    void take()
    {
        char buf[16];
        // The read end does not block, so an empty pipe gives a negative result and the call
        // returns at once.
        const ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
        if (n <= 0)
            return;
        received += int(n);
        if (!requested) {
            requested = true;
            stop();
        }
        // The second: the command on the line is not waited for.
        if (received >= 2 && !aborted) {
            aborted = true;
            abort();
        }
    }
    bool aborted = false;
};

// Both lambdas hold the terminal by reference, so it must outlive this object. The Aborted() test
// avoids a second Abort() when the terminal was aborted from elsewhere.
Interruption::Interruption(TTerminal &terminal)
    : Interruption([&terminal] { terminal.RequestStop(); },
                   [&terminal] {
                       if (!terminal.Aborted())
                           terminal.Abort();
                   })
{
}

// The order matters: the pipe and its notifier exist before the handlers that write to it, and
// held signals are released only once the handlers are in place, or they would end the program by
// default.
Interruption::Interruption(std::function<void()> stop, std::function<void()> abort)
    : d(new Private{std::move(stop), std::move(abort)})
{
    // The notifier stays null here, which the destructor and Poll() take as the sign that nothing
    // was installed.
    if (::pipe(g_signalPipe) != 0)
        return;
    // Non-blocking at both ends: the handler must not hang on a full pipe, nor take() on an empty
    // one. Close-on-exec keeps the descriptors out of programs started from here.
    for (int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    d->notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(d->notifier, &QSocketNotifier::activated, [this] { d->take(); });
    // Reset before the handlers go in, so that signals counted by an earlier Interruption do not
    // bring back the default action too soon.
    g_signals = 0;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // the second signal too comes here (onSignal)
    ::sigaction(SIGINT, &sa, &d->oldInt);
    ::sigaction(SIGTERM, &sa, &d->oldTerm);
    // A signal held since the start (HoldSignals) arrives now, into the pipe.
    ReleaseSignals();
}

Interruption::~Interruption()
{
    // The old handlers return first, so that no signal writes to a closed descriptor, which might
    // by then belong to another file. The notifier goes before the descriptor it watches.
    if (d->notifier) {
        ::sigaction(SIGINT, &d->oldInt, nullptr);
        ::sigaction(SIGTERM, &d->oldTerm, nullptr);
        delete d->notifier;
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    delete d;
}

bool Interruption::Requested() const
{
    return d->requested;
}

// For code that works without returning to the event loop, where the notifier could not fire; it
// takes waiting signals and runs the callbacks right here.
void Interruption::Poll()
{
    if (d->notifier)
        d->take();
}
#else
// Under Windows the calls exist but do nothing: Requested() stays false, neither callback is run,
// and Ctrl-C keeps its default action.
void HoldSignals() {}
void ReleaseSignals() {}
struct Interruption::Private {
};
Interruption::Interruption(TTerminal &) : d(nullptr) {}
Interruption::Interruption(std::function<void()>, std::function<void()>) : d(nullptr) {}
Interruption::~Interruption() = default;
bool Interruption::Requested() const { return false; }
void Interruption::Poll() {}
#endif

// Help and version are declared as plain options, since the parser's built-in ones would print its
// own text and not m_help. Letters after a single dash are read as separate short options, so
// -port is not --port.
CommandLine::CommandLine(QString command, QString help) : m_command(std::move(command)), m_help(std::move(help))
{
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    m_parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    m_parser.addOption(QCommandLineOption(QStringLiteral("version")));
}

// Records the first name longer than one letter for the checks in parse(): {"o", "output"} is kept
// as "--output". One name is enough, as the parser gathers the values of all the names of an
// option together.
void CommandLine::addValueOption(const QStringList &names)
{
    m_parser.addOption(QCommandLineOption(names, QString(), QStringLiteral("value")));
    for (const QString &name : names) {
        if (name.size() > 1) {
            m_valueOptions << QStringLiteral("--") + name;
            break;
        }
    }
}

void CommandLine::addFlag(const QString &name)
{
    m_parser.addOption(QCommandLineOption(name));
}

// The "--port" entry this leaves in m_valueOptions is also how parse() knows that the command
// takes port options.
void CommandLine::addPortOptions()
{
    addValueOption({QStringLiteral("port")});
    addValueOption({QStringLiteral("device")});
    addValueOption({QStringLiteral("timeout")});
    addValueOption({QStringLiteral("station")});
    addValueOption({QStringLiteral("library")});
}

void CommandLine::usage(const QString &text) const
{
    throw UsageError{QStringLiteral("%1: %2").arg(m_command, text)};
}

// Returns an exit code when the command is finished, nullopt when it should go on; wrong arguments
// throw. Syntax, repeated and empty values are checked before --help, operand counts after it, so
// --help works without the required files but does not hide an unknown option.
std::optional<int> CommandLine::parse(const QStringList &args, int minOperands, int maxOperands)
{
    // The parser's parse() only reports failure, unlike process(), which would print and end the
    // program itself.
    if (!m_parser.parse(args)) {
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString &name = unknown.first();
            usage(QStringLiteral("неизвестный параметр \"%1%2\"")
                      .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        }
        // The only other failure: an option that takes a value ends the line.
        usage(QStringLiteral("после %1 нужно значение").arg(args.last()));
    }
    for (const QString &option : std::as_const(m_valueOptions)) {
        const QStringList values = m_parser.values(option.mid(2));
        if (values.size() > 1)
            usage(QStringLiteral("%1 указан дважды").arg(option));
        // Catches "--device=". Later code takes an empty value for an option not given, so letting
        // it through would silently choose the default port.
        if (values.size() == 1 && values.first().isEmpty())
            usage(QStringLiteral("после %1 нужно значение").arg(option));
    }
    if (m_parser.isSet(QStringLiteral("help")))
        return printOut(m_help.toUtf8()) ? ExitOk : ExitFailed;
    if (m_parser.isSet(QStringLiteral("version")))
        return printOut(QStringLiteral("%1 %2\n").arg(QLatin1String(Program), QStringLiteral(TARN_VERSION)).toUtf8())
            ? ExitOk
            : ExitFailed;
    const QStringList given = operands();
    // Operands count from zero, so index maxOperands is the first one too many: with a limit of 1
    // it names the second.
    if (given.size() > maxOperands)
        usage(QStringLiteral("лишний аргумент \"%1\"").arg(given.value(maxOperands)));
    if (given.size() < minOperands)
        usage(minOperands == 1 ? QStringLiteral("укажите один файл .cfg")
                               : QStringLiteral("нужно аргументов: %1, указано: %2 (см. --help)")
                                     .arg(minOperands)
                                     .arg(given.size()));
    // Commands without port options skip this, as the parser must not be asked about undeclared
    // options. The numbers are converted here only for the check and read again in openPort(), so
    // a bad one is refused before any work starts.
    if (m_valueOptions.contains(QStringLiteral("--port"))) {
        if (has(QStringLiteral("port")) && has(QStringLiteral("device")))
            usage(QStringLiteral("--port и --device исключают друг друга"));
        if (has(QStringLiteral("port")))
            positiveNumber(QStringLiteral("port"));
        if (has(QStringLiteral("timeout")))
            positiveNumber(QStringLiteral("timeout"));
    }
    return std::nullopt;
}

// Text, an empty value and a number beyond the range of int all fail the conversion; zero and
// negatives are refused by the second test.
int CommandLine::positiveNumber(const QString &name) const
{
    bool ok = false;
    const int n = value(name).toInt(&ok);
    if (!ok || n <= 0)
        usage(QStringLiteral("--%1 требует целое число больше нуля").arg(name));
    return n;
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

const char LibraryHelp[] = "  --library DIR           библиотека станций (хранилище git; по умолчанию [library] path\n"
                          "                          в tarn-conf.ini, иначе ~/.local/share/tarn-conf/library)\n"
                          "  --no-library            не записывать ревизию в библиотеку станций\n";

LibraryChoice libraryFor(const CommandLine &args)
{
    const Library::TSettings s = Library::LoadSettings(iniPath(), args.value(QStringLiteral("library")));
    return {s.Path, s.Author, s.Email, s.Remote};
}

// Call it after openPort(), which sets the link settings that the device is taken from here.
TStationRecorder libraryRecorder(const CommandLine &args, const TTerminal &terminal)
{
    if (args.has(QStringLiteral("no-library")))
        return {};
    return Library::Recorder(Library::LoadSettings(iniPath(), args.value(QStringLiteral("library"))),
                             terminal.LinkSettings().Device, args.value(QStringLiteral("station")));
}

// Returns a copy, since the roster searched is local to this call. A key that is not found is an
// input error and never yields an empty station.
Library::TRosterStation rosterStation(const CommandLine &args, const QString &key)
{
    const Library::TLibrary library(libraryFor(args).Path, false);
    const Library::TRoster roster = Library::LoadRoster(library);
    const Library::TRosterStation *s = Library::FindStation(roster, key);
    if (!s)
        throw TError(QStringLiteral("станции %1 нет в парке станций библиотеки %2").arg(key, QDir::toNativeSeparators(library.Path())),
                     QStringLiteral("Станции парка: tarn-conf-cli fleet list"), TErrorKind::Input);
    return *s;
}

// Gathers the options, lets the settings or the station roster turn them into a link, and opens
// it. Without any of them the choice falls to LinkSettingsFromArguments() and the INI file.
void openPort(TTerminal &terminal, const CommandLine &args, bool verifyReads)
{
    Settings::TLinkArguments given;
    given.VerifyReads = verifyReads;
    if (args.has(QStringLiteral("port")))
        given.PortNo = args.positiveNumber(QStringLiteral("port"));
    given.Device = args.value(QStringLiteral("device"));
    if (args.has(QStringLiteral("timeout")))
        given.CommandTimeout = std::chrono::milliseconds(args.positiveNumber(QStringLiteral("timeout")));
    // parse() checks only --port against --device, so the station's conflict with either is caught
    // here.
    const bool byStation = args.has(QStringLiteral("station"));
    if (byStation && (given.PortNo || !given.Device.isEmpty()))
        args.usage(QStringLiteral("--station не указывается вместе с --port или --device"));
    Library::TRosterStation station;
    TLinkSettings link;
    if (byStation) {
        station = rosterStation(args, args.value(QStringLiteral("station")));
        // The link itself is built from the station on the next line; this copy makes the failure
        // branch below choose the wording that names the station.
        given.Device = station.Link;
        link = Fleet::StationLinkSettings(station, iniPath(), given.CommandTimeout, verifyReads);
    } else {
        link = Settings::LinkSettingsFromArguments(iniPath(), given);
    }
    terminal.SetLinkSettings(link);
    try {
        terminal.Open();
    } catch (const TError &e) {
        // With --device or --station the port error names the device already.
        fail(given.Device.isEmpty()
                 ? QStringLiteral("не удалось открыть порт %1").arg(MaskedAddress(terminal.LinkSettings().Device))
                 : byStation ? QStringLiteral("станция %1: не удалось открыть порт").arg(station.Key)
                             : QStringLiteral("не удалось открыть порт"),
             e);
    }
}

// config is both the base and the result. It is assigned only after the load has returned, so a
// failed load leaves it as it was.
void loadCfg(const QString &fileName, TTerminalConfig &config, TTankTables &tables, TCfgSections *present)
{
    config = loadCfgOver(fileName, config, tables, present);
}

TTerminalConfig loadCfgOver(const QString &fileName, const TTerminalConfig &held, TTankTables &tables,
                            TCfgSections *present)
{
    try {
        return LoadOverHeld(fileName, held, tables, legacyOperPassword(), present);
    } catch (const TError &e) {
        fail(QStringLiteral("не удалось загрузить %1").arg(QDir::toNativeSeparators(fileName)), e);
    }
}

void warn(const QString &text)
{
    printErr(QStringLiteral("%1: %2\n").arg(QLatin1String(Program), text));
}

QString lowerFirst(const QString &sentence)
{
    return sentence.isEmpty() ? sentence : sentence.left(1).toLower() + sentence.mid(1);
}

// An output file that cannot be used counts as a wrong argument, named by its option, so the
// command can refuse before doing its work.
void checkOutput(const CommandLine &args, const QString &option, const QString &fileName)
{
    try {
        CheckOutputFile(fileName);
    } catch (const TError &e) {
        args.usage(QStringLiteral("%1: %2").arg(option, oneLine(e)));
    }
}

// Takes pairs of option and file name and compares each pair once, so three files need three
// comparisons.
void checkDistinct(const CommandLine &args, const QList<QPair<QString, QString>> &files)
{
    for (int i = 0; i < files.size(); ++i) {
        for (int j = i + 1; j < files.size(); ++j) {
            if (SameFile(files[i].second, files[j].second))
                args.usage(QStringLiteral("%1 и %2 — один и тот же файл %3: запись испортила бы его")
                               .arg(files[i].first, files[j].first, QDir::toNativeSeparators(files[j].second)));
        }
    }
}

// Only the first letter of the message changes, so that it reads on after a prefix; reason, kind
// and details pass through. The check for a regular file stands outside the try and keeps its
// wording.
QByteArray readInput(const QString &fileName, qint64 maxSize)
{
    RequireRegularFile(fileName); // a folder or a FIFO: said as the window says it
    try {
        return ReadInputFile(fileName, maxSize);
    } catch (const TError &e) {
        throw TError(lowerFirst(e.Message()), e.Reason(), e.Kind(), e.Details());
    }
}

// Tanks are indexed from 0 in the code and numbered from 1 for the user: {0, 2} gives "1, 3".
QString tankList(const QList<int> &tanks)
{
    QStringList names;
    for (int i : tanks)
        names << QString::number(i + 1);
    return names.join(QStringLiteral(", "));
}

// Only notices carry a word for their severity; a warning goes straight to its text. No findings
// give an empty string.
QString FindingLines(const TFindings &findings)
{
    QString text;
    for (const TFinding &f : findings) {
        text += QStringLiteral("%1: %2: %3%4\n")
                    .arg(f.Id, DescribeRef(f.Where),
                         f.Severity == TSeverity::Notice ? QStringLiteral("замечание: ") : QString(), f.Text);
    }
    return text;
}

bool HasWarnings(const TFindings &findings)
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const TFinding &f) { return f.Severity == TSeverity::Warning; });
}

// Russian plural forms: 1 and 21 take one, 2 to 4 and 22 take few, 0, 5 and 11 take many. The last
// two digits are tested first because 11 to 14 go against their last digit: 12 ends in 2 yet takes
// many, and so does 112.
QString plural(int n, const char *one, const char *few, const char *many)
{
    const int tens = n % 100, units = n % 10;
    const char *word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

// The first pass finds the widest cell of each column, the second pads to it and adds two spaces.
// Rows may differ in length, as widths grows on demand. With "a" and "bbb" in the first column,
// "a" gets two spaces of padding and two of gap. The last cell of a row is not padded.
QString table(const QList<QStringList> &rows)
{
    QList<int> widths;
    for (const QStringList &row : rows)
        for (int i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths << 0;
            widths[i] = qMax(widths[i], int(row[i].size()));
        }
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? QStringLiteral("%1  ").arg(row[i], -widths[i]) : row[i];
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out;
}

} // namespace cli
