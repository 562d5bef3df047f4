#pragma once
// The sync's transport through the `git` command where it is installed: its
// fetch and push pack a library of a thousand stations as quickly as git
// itself (libgit2's packing takes several times as long). Everything local
// (the merge, the commits, the files) stays with libgit2. Names and passwords
// come as git's own fetch and push take them: the user's credential helpers
// and ssh agent; nothing is asked on a terminal or in a window, nothing goes
// on a command line. The server's certificate is checked by git against the
// system's authorities (or those the user's git configuration names).
// Internal to library/.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Library {

// The `git` program, empty when there is none on the PATH.
QString GitProgram();

struct TGitRun {
    bool started = false;
    int status = -1; // the exit status; -1 when it crashed or did not start
    QByteArray out;
    QByteArray err;
};

// Runs git with args in the repository at dir, the event loop running
// meanwhile; never asks anything on a terminal.
TGitRun RunGit(const QString &dir, const QStringList &args);

// A failed fetch or push's reason for the user, from what git said:
// refused or missing names and passwords in words, else git's own words.
QString GitFailureReason(const TGitRun &run);

enum class TPushOutcome { Pushed, UpToDate, Moved, Refused };
// The outcome of `git push --porcelain` for the ref named, and the reason
// of a refusal.
TPushOutcome PushOutcome(const TGitRun &run, const QByteArray &ref, QString &reason);

} // namespace Library
