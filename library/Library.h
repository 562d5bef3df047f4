#pragma once
// The station library: every station's configurations and their history in
// one git repository, written through libgit2 and readable by any git client.
//
//   stations/<key>/station.cfg   the .cfg as the tool saves it
//   stations/<key>/config        the controller's "config", byte for byte
//   stations/<key>/tanks.tbl     its "tanks.tbl" (absent when no table was read)
//
// A commit for each event (a read, the backup before a write, a verified
// write), nothing when nothing changed. The repository is touched from one
// thread. Failures raise TError (kind File) with a message in Russian.
#include "config/ConfigDiff.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct git_repository;
struct git_tree;
struct git_oid;

namespace Library {

// One station's files at one revision; an empty array: the file is absent.
struct TSnapshot {
    QByteArray Cfg;
    QByteArray Image;
    QByteArray Tables;
    bool operator==(const TSnapshot &o) const { return Cfg == o.Cfg && Image == o.Image && Tables == o.Tables; }
};

struct TRevision {
    QString Id;      // the commit's full hexadecimal id
    QDateTime When;  // when the configuration was taken (the commit's author time)
    QString Author;
    QString Summary; // the first line: "Чтение, COM3"
    QString Body;    // the difference list
};

// What [library] of the INI file says, with the defaults filled in.
struct TSettings {
    QString Path;   // the repository's folder
    QString Author; // the commits' author
    QString Email;
    QString Remote; // for sync; empty: none
};

// The user's data folder + "/tarn-conf/library" (beside the backups).
QString DefaultPath();
// [library] path, author, email, remote of iniPath; pathOverride (--library)
// wins over path when not empty. Author defaults to the user's full name.
TSettings LoadSettings(const QString &iniPath, const QString &pathOverride = {});

// The station's key: organisation and name joined by '_', every character
// other than a letter, a digit, '-' or '_' made '_', cut to 80 characters;
// "controller" when both are empty.
QString StationKey(const TTerminalConfig &config);
// The key as a user typed it, made safe the same way; empty when nothing is left.
QString CleanKey(const QString &text);

// The files for a configuration: the .cfg (tables not loaded go without
// their `tbl`), image (ConfigToImage(config) when empty) and the loaded
// tables' bytes; a table not loaded keeps its bytes from previousTables.
TSnapshot MakeSnapshot(const TTerminalConfig &config, const TTankTables &tables, const QByteArray &image,
                       const QByteArray &previousTables = {});
// The configuration the files hold: the image, the .cfg over it.
void FromSnapshot(const TSnapshot &files, TTerminalConfig &config, TTankTables &tables);

struct TSyncResult {
    int Fetched = 0;              // revisions brought in
    bool Pushed = false;
    bool Retried = false;         // the first push was refused and done again after a merge
    QStringList BothChanged;      // stations changed on both sides: "KEY: текущей оставлена ... от DATE"
};

struct TSyncOptions {
    // Called once just before each push (tests move the remote there).
    std::function<void()> BeforePush;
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

    // Commits the station's files; returns the commit id, or an empty string
    // when the files are as the current revision holds them.
    QString Commit(const QString &key, const TSnapshot &files, const QString &summary, const QString &body,
                   const QDateTime &when = QDateTime::currentDateTime());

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
    // refused is tried once more after another fetch and merge.
    TSyncResult Sync(const QString &url, const TSyncOptions &options = {});

private:
    // Commits the tree on the branch; the work tree and the index follow in
    // the folders named (the only ones the commit changed).
    QString commitTree(const QString &summary, const QString &body, const QDateTime &when, const QString &treeId,
                       const QStringList &folders);
    bool headIsBranch() const;
    void updateFolders(git_tree *before, git_tree *after, const QStringList &folders);
    // The whole work tree as the branch holds it (after a merge).
    void checkoutHead();
    void merge(const git_oid *ours, const git_oid *theirs, TSyncResult &result);

    // The stations each commit changed, kept beside the repository.
    class RevisionIndex;
    RevisionIndex &index() const;

    QString m_path;
    QString m_author;
    QString m_email;
    git_repository *m_repo = nullptr;
    mutable std::unique_ptr<RevisionIndex> m_index;
};

// The events, each one function that the window and the command-line tool
// call after the operation. Each returns the commit id, empty when nothing
// changed. The message body is the difference list against the station's
// previous revision.
// A revision of the station key with the files, the message body the
// difference list against its previous revision ("Новая станция" for the first).
QString Record(TLibrary &library, const QString &key, const TSnapshot &files, const QString &summary,
               const QDateTime &when = QDateTime::currentDateTime());
QString RecordRead(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                   const QByteArray &image, const QString &port);
QString RecordBackup(TLibrary &library, const TTerminalConfig &held, const TTankTables &heldTables,
                     const QByteArray &heldImage);
QString RecordWrite(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                    const QByteArray &image, int changes, bool verified);

// "3 изменения", "1 изменение", "5 изменений".
QString ChangesText(int n);

} // namespace Library
