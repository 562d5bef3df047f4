#pragma once
// What every command of tarn-conf-cli shares: exit statuses, printing, the
// parsing of a command's arguments, the port, and loading and reading files.
#include "config/ConfigCheck.h"
#include "config/StationRecorder.h"
#include "config/Error.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "library/Roster.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QPair>
#include <QStringList>

#include <functional>
#include <optional>

class TTerminal;

namespace cli {

extern const char Program[];

enum ExitStatus {
    ExitOk = 0,
    ExitFailed = 1,        // the operation failed; nothing written, or as the message says
    ExitUsage = 2,         // wrong arguments
    ExitWarnings = 1,      // check: the configuration has warnings
    ExitCheckFailed = 3,   // check: the configuration could not be checked, or not all of it
    ExitIncomplete = 3,    // the file is saved, but incomplete (tables missing or short, a short reply)
    ExitTablesMissing = ExitIncomplete,
    ExitSomeFailed = 3,    // fleet backup: some stations were not read
    ExitNotOk = 4,         // fleet status: some stations are stale or failing
    ExitInterrupted = 130, // stopped by SIGINT or SIGTERM
};

// Stopped by SIGINT or SIGTERM: printed as one line, exit status 130.
struct Interrupted {
    QString text;
};

// Wrong arguments: printed as one line, exit status 2.
struct UsageError {
    QString text;
};

void printErr(const QString &text);
[[nodiscard]] bool printOut(const QByteArray &bytes);

// A failure as one line: the message (what failed, in the window's words),
// then each line of the reason, then the details in brackets.
QString oneLine(const TError &e);
// The details (the command line, the system's text) as " (...)"; empty without.
QString detailsSuffix(const TError &e);

// A failure of a step: what was being done, then why.
[[noreturn]] void fail(const QString &what, const TError &e);

// Progress on one line of standard error, only where that is a terminal.
class Progress {
public:
    Progress();
    ~Progress() { Done(); }
    void Show(const QString &text);
    // Ends the progress line before anything else is printed.
    void Done();

private:
    bool m_enabled;
    bool m_shown = false;
};

// While it lives, SIGINT and SIGTERM do not end the program: the first asks
// the transfer on terminal to stop before its next command (RequestStop) and
// is remembered; the second ends the command on the line at once
// (TTerminal::Abort), so that the command can still say what the controller
// holds. A third ends the program as usual.
class Interruption {
public:
    explicit Interruption(TTerminal &terminal);
    // The same for work other than one terminal's: the first signal calls
    // stop, the second abort.
    Interruption(std::function<void()> stop, std::function<void()> abort);
    ~Interruption();
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;
    // A signal has arrived (its notice is taken from the event loop: call
    // after a wait, or after Poll()).
    bool Requested() const;
    // Takes a pending signal's notice without waiting.
    void Poll();

private:
    struct Private;
    Private *d;
};

// From the program's start SIGINT and SIGTERM wait (blocked) until a command
// either takes them (an Interruption, which then lets them in) or lets them
// end the program as usual (ReleaseSignals): a signal in the first moments is
// never lost nor kills the tool without a word.
void HoldSignals();
void ReleaseSignals();

// The arguments of one command, parsed by QCommandLineParser: long options
// also as --name=value, --help and --version everywhere. Errors are
// UsageError with the command's name.
class CommandLine {
public:
    CommandLine(QString command, QString help);

    // An option with a value, by its names ("o", "output"); the first long
    // name is how has() and value() know it.
    void addValueOption(const QStringList &names);
    // An option without a value ("strict" for --strict).
    void addFlag(const QString &name);
    // --port, --device and --timeout; PortHelp describes them.
    void addPortOptions();

    // Parses args (args[0] is the command's name). Returns an exit status when
    // the command is done already (--help, --version printed), otherwise
    // nothing. Throws UsageError; operands must number exactly `operands`.
    [[nodiscard]] std::optional<int> parse(const QStringList &args, int operands)
    {
        return parse(args, operands, operands);
    }
    // The same with minOperands to maxOperands operands.
    [[nodiscard]] std::optional<int> parse(const QStringList &args, int minOperands, int maxOperands);

    bool has(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }
    QStringList operands() const { return m_parser.positionalArguments(); }
    const QString &command() const { return m_command; }

    // The option's value as a whole number above zero, or UsageError.
    int positiveNumber(const QString &name) const;
    // UsageError "<command>: <text>".
    [[noreturn]] void usage(const QString &text) const;

private:
    QString m_command;
    QString m_help;
    QCommandLineParser m_parser;
    QStringList m_valueOptions; // long names, as "--name"
};

// The station library of the command line: --library DIR, else [library]
// path of the window's INI file, else the default folder.
struct LibraryChoice {
    QString Path;
    QString Author;
    QString Email;
    QString Remote;
};
LibraryChoice libraryFor(const CommandLine &args);
// The recorder of that library for the station's operations on terminal's
// link: the station recorded under --station's key, else under the roster's
// station of that link, else under its configuration's names; empty with --no-library.
TStationRecorder libraryRecorder(const CommandLine &args, const TTerminal &terminal);
// The roster's station of that key in the library of the command line;
// raises TError (kind Input) when there is none.
Library::TRosterStation rosterStation(const CommandLine &args, const QString &key);
// The help of --library.
extern const char LibraryHelp[];

// The help of --port, --device and --timeout, for the commands' help texts.
extern const char PortHelp[];

QString iniPath();
QString legacyOperPassword();

// Opens the port the command line names: --device, --port, --station (the
// roster's link and its options) or the window's choice; verifyReads (--verify) makes every read twice and compares.
void openPort(TTerminal &terminal, const CommandLine &args, bool verifyReads = false);

// Loads fileName over config (the fields it carries; tables reset, then the
// file's); a file that cannot be loaded fails the command.
void loadCfg(const QString &fileName, TTerminalConfig &config, TTankTables &tables,
             TCfgSections *present = nullptr);
// The file as a write would leave it over held, the controller's
// configuration (LoadOverHeld); failing as loadCfg.
// present, when given, gets the sections the file carries (for CheckConfig).
[[nodiscard]] TTerminalConfig loadCfgOver(const QString &fileName, const TTerminalConfig &held, TTankTables &tables,
                                          TCfgSections *present = nullptr);
// One line a finding of the whole-configuration check:
// "id: page, row, column: text", a notice's text starting "замечание: ".
QString FindingLines(const TFindings &findings);
// Whether any finding is a warning (notices only: false).
bool HasWarnings(const TFindings &findings);

// A warning line "tarn-conf-cli: <text>" on standard error.
void warn(const QString &text);
// A sentence as the tool's lines carry it after "tarn-conf-cli: " or "; ":
// its first letter small ("библиотека станций: ...").
QString lowerFirst(const QString &sentence);
// UsageError unless fileName, named by `option` on the command line, can be
// written (an existing one a regular file, its folder there and writable):
// checked before any work.
void checkOutput(const CommandLine &args, const QString &option, const QString &fileName);
// UsageError when two of the named files are one: an output would overwrite
// an input or the other output. Each pair: (how the command line names it, path).
void checkDistinct(const CommandLine &args, const QList<QPair<QString, QString>> &files);
// ReadInputFile, its failure to open or read the file worded as the tool's
// lines start ("не удалось открыть файл ...").
QByteArray readInput(const QString &fileName, qint64 maxSize = -1);
// "1, 2, 4" for tank indexes 0, 1, 3.
QString tankList(const QList<int> &tanks);
// "1 станция", "3 станции", "11 станций": n with the word that agrees with it.
QString plural(int n, const char *one, const char *few, const char *many);
// Rows as a text table: columns as wide as their longest cell, the last one
// as it is, a line a row.
QString table(const QList<QStringList> &rows);

} // namespace cli
