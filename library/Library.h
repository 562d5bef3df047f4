#pragma once
// The station library: every station's configurations and their history in
// one git repository, written through libgit2 and readable by any git client.
// Each station is a folder of files (Snapshot.h); a commit for each event (a
// read, the backup before a write, a verified write: Events.h), nothing when
// nothing changed. Where it is and who signs: Settings.h. The repository is
// touched from one thread. Failures raise TError (kind File) with a message
// in Russian.
#include "Snapshot.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLockFile;
struct git_repository;
struct git_tree;
struct git_oid;

namespace Library {

struct TRevision {
    QString Id;      // the commit's full hexadecimal id
    QDateTime When;  // when the configuration was taken (the commit's author time)
    QString Author;
    QString Summary; // the first line: "Чтение, COM3"
    QString Body;    // the difference list
};

struct TSyncResult {
    bool Created = false;         // the remote, an empty folder, was made a bare repository
    int Fetched = 0;              // revisions brought in
    bool Pushed = false;
    bool Retried = false;         // the first push was refused and done again after a merge
    QStringList BothChanged;      // stations changed on both sides: "KEY: текущей оставлена ... от DATE"
};

struct TSyncOptions {
    // Called once just before each push (tests move the remote there).
    std::function<void()> BeforePush;
    // libgit2's own transport, as where the git command is not installed
    // (otherwise the fetch and the push go through the git command).
    bool Builtin = false;
};

class TLibrary {
public:
    // Opens the repository at path; with create, an absent or empty folder
    // becomes a new library. A folder that is not a repository raises.
    explicit TLibrary(const QString &path, bool create = true);
    ~TLibrary();
    TLibrary(const TLibrary &) = delete;
    TLibrary &operator=(const TLibrary &) = delete;

    QString Path() const { return m_path; }
    void SetAuthor(const QString &name, const QString &email);

    // While a hold lives no other writer (another program, or another
    // TLibrary on the same folder) commits to the library, so that what is
    // read under it is the parent of what is committed under it, and the
    // index and the files follow each commit in turn. Holds of one TLibrary
    // nest; each commit, rename and merge takes one. Taking it waits, in an
    // event loop, while another writer holds the library (a commit takes
    // milliseconds), at most HoldWait; then it raises. The lock is the file
    // .git/tarn-conf/commit.lock; one left by a program that ended is taken over.
    class THold {
    public:
        explicit THold(TLibrary &library);
        ~THold();
        THold(const THold &) = delete;
        THold &operator=(const THold &) = delete;

    private:
        TLibrary &m_library;
    };
    static constexpr int HoldWait = 30000; // milliseconds

    // Commits the station's files; returns the commit id, or an empty string
    // when the files are as the current revision holds them.
    QString Commit(const QString &key, const TSnapshot &files, const QString &summary, const QString &body,
                   const QDateTime &when = QDateTime::currentDateTime());

    // A note in the station's history: a revision that changes none of its
    // files, named in the history by the line "Станция: KEY" at the end of
    // its message. Empty when the library holds no such station.
    QString CommitNote(const QString &key, const QString &summary, const QString &body,
                       const QDateTime &when = QDateTime::currentDateTime());

    // A file of the library beside the stations' folders ("fleet/roster.csv")
    // at the newest revision; empty when absent.
    QByteArray File(const QString &path) const;
    // Commits bytes as that file; returns the commit id, or an empty string
    // when the file holds them already.
    QString CommitFile(const QString &path, const QByteArray &bytes, const QString &summary, const QString &body = {});

    QStringList Stations() const;
    bool HasStation(const QString &key) const;
    // The station's revisions, newest first (following renames).
    QList<TRevision> Log(const QString &key) const;
    // The revision rev names: empty for the current one, a commit id prefix,
    // "~N" (N revisions back), or a date "2026-12-01" (the last revision on or
    // before that day). Raises when there is none.
    TRevision Resolve(const QString &key, const QString &rev) const;
    // The station's files at a revision (as named under its key there).
    TSnapshot Files(const QString &key, const QString &commitId) const;
    TSnapshot Current(const QString &key) const;

    // Moves the station's folder to newKey in one commit; the log follows it.
    void Rename(const QString &oldKey, const QString &newKey);

    // Fetches from url, merges (a station changed on both sides keeps both
    // revisions; its current files are of the later taken), pushes; a push
    // refused is tried once more after another fetch and merge (Sync.cpp).
    // A remote on disk (a path, file://) that is not there is said as such;
    // an empty folder is made a bare repository whose HEAD is main; a HEAD
    // there that names no branch (git init --bare's "master") turns to main.
    TSyncResult Sync(const QString &url, const TSyncOptions &options = {});

private:
    // Commit's work, under its hold; raises BranchMoved when the branch moved meanwhile.
    QString commitFile(const QString &path, const QByteArray &bytes, const QString &summary, const QString &body);
    QString commitFiles(const QString &key, const TSnapshot &files, const QString &summary, const QString &body,
                        const QDateTime &when);
    // After opening: the objects read through the checking reader
    // (ObjectGuard.h), a history without its branch refused (requireBranch).
    void opened();
    // Raises when the repository holds objects but no branch main.
    void requireBranch();
    // Commits the tree on the branch; the work tree and the index follow in
    // the folders named (the only ones the commit changed).
    QString commitTree(const QString &summary, const QString &body, const QDateTime &when, const QString &treeId,
                       const QStringList &folders);
    bool headIsBranch() const;
    void updateFolders(git_tree *before, git_tree *after, const QStringList &folders);
    // The whole work tree as the branch holds it.
    void checkoutHead();
    // After a sync's merge: the folders whose files differ between the trees
    // are written, the index entries with them; no other station's file is touched.
    void updateChanged(git_tree *before, git_tree *after);
    void merge(const git_oid *ours, const git_oid *theirs, TSyncResult &result);

    // The stations each commit changed, kept beside the repository (RevisionIndex.h).
    class RevisionIndex;
    RevisionIndex &index() const;

    void lock();
    void unlock();

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    int m_holds = 0;
    QString m_author;
    QString m_email;
    git_repository *m_repo = nullptr;
    mutable std::unique_ptr<RevisionIndex> m_index;
};

} // namespace Library
