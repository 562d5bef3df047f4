#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TTerminal;

// One command of a command file: its line number (from 1) and its text.
struct TCommandLine {
    int Number = 0;
    QString Text;
};

// The commands of a command file's bytes: one a line (LF or CR LF), blank
// lines and lines whose first non-blank character is '#' left out, blanks
// around a command trimmed. The text is UTF-8, or code page 1251 where it is
// not valid UTF-8. Raises TError (kind Input) naming the line when a command
// holds a character that code page 1251 cannot hold.
QList<TCommandLine> ParseCommandFile(const QByteArray &bytes);
// The same for a file; raises TError (kind File) when it cannot be read.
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

// Runs the commands one after another, each as a command transaction (the
// prompt awaited, the terminal's command time-out), all in one transfer: a stop
// asked through the terminal lets the command on the line finish and sends
// nothing more. The first failure ends the run: TError "Строка N: <command>"
// with the command's reason and kind.
TCommandFileResult RunCommandFile(TTerminal &terminal, const QList<TCommandLine> &commands,
                                  const TCommandFileHooks &hooks = {});
