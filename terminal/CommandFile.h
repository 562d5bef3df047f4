#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TTerminal;

// The longest command line the controller takes: 1024 bytes (code page
// 1251) before its CR; a longer one it refuses whole.
constexpr int MaxCommandLine = 1024;
// A command file is refused above this size: a file of a thousand commands
// is well under it, while a runaway file (a device, a log) is stopped before
// it fills the memory.
constexpr qint64 MaxCommandFileSize = 1024 * 1024;

// One command of a command file: its line number (from 1) and its text.
struct TCommandLine {
    int Number = 0;
    QString Text;
};

// The commands of a command file's bytes: one a line (LF or CR LF), blank
// lines and lines whose first non-blank character is '#' left out, blanks
// around a command trimmed. The text is UTF-8, or code page 1251 where it is
// not valid UTF-8. Raises TError (kind Input) naming the line when a command
// holds a character that code page 1251 cannot hold, or is longer than
// MaxCommandLine: nothing of the file is sent then.
QList<TCommandLine> ParseCommandFile(const QByteArray &bytes);
// The same for a file, the command-line tool's and the console's: only a
// regular file (a folder, a FIFO or a device is refused before it is opened:
// a FIFO would block, a device never end) of at most MaxCommandFileSize.
// Raises TError (kind File or Input) saying which in words.
QList<TCommandLine> ReadCommandFile(const QString &fileName);

struct TCommandFileHooks {
    // Before a command goes out.
    std::function<void(const TCommandLine &)> OnCommand;
    // After the controller answered with its prompt: the output lines.
    std::function<void(const TCommandLine &, const QList<QByteArray> &)> OnOutput;
};

// How a run ended without a failure.
struct TCommandFileResult {
    int Done = 0;          // commands completed
    bool Stopped = false;  // a stop was asked (TTerminal::RequestStop)
    int StoppedBefore = 0; // then: the line number of the first command not sent
};

// The first line of a command's output that is the controller's error reply:
// a line beginning with "ERROR" in any case, followed by a colon, a blank or
// nothing ("ERROR: unknown command"). Empty when there is none.
QByteArray ControllerErrorLine(const QList<QByteArray> &lines);

// Runs the commands one after another, each as a command transaction (the
// prompt awaited, the terminal's command time-out), all in one transfer: a stop
// asked through the terminal lets the command on the line finish and sends
// nothing more. The first failure ends the run: TError "Строка N: <command>"
// with the command's reason and kind. A command the controller answered with
// an error line (ControllerErrorLine) is such a failure too:
// its output still goes to OnOutput, and it is not counted as done.
TCommandFileResult RunCommandFile(TTerminal &terminal, const QList<TCommandLine> &commands,
                                  const TCommandFileHooks &hooks = {});
