#pragma once
// The library's internals that its files share: small owners of libgit2's
// objects, libgit2's error text and its start-up, the repository's layout
// and the tree plumbing. Not for use outside library/.
#include "Library.h"
#include "ObjectGuard.h"
#include "config/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <git2.h>

namespace Library {

template <typename T, void (*Free)(T *)>
struct Ptr {
    T *p = nullptr;
    Ptr() = default;
    explicit Ptr(T *x) : p(x) {}
    ~Ptr()
    {
        if (p)
            Free(p);
    }
    Ptr(const Ptr &) = delete;
    Ptr &operator=(const Ptr &) = delete;
    T **out() { return &p; }
    T *get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};
using GCommit = Ptr<git_commit, git_commit_free>;
using GTree = Ptr<git_tree, git_tree_free>;
using TreeEntry = Ptr<git_tree_entry, git_tree_entry_free>;
using Blob = Ptr<git_blob, git_blob_free>;
using Index = Ptr<git_index, git_index_free>;
using Reference = Ptr<git_reference, git_reference_free>;
using Signature = Ptr<git_signature, git_signature_free>;
using Remote = Ptr<git_remote, git_remote_free>;
using Revwalk = Ptr<git_revwalk, git_revwalk_free>;
using Object = Ptr<git_object, git_object_free>;
using TreeBuilder = Ptr<git_treebuilder, git_treebuilder_free>;

inline QString lastError()
{
    const git_error *e = git_error_last();
    return e && e->message ? QString::fromUtf8(e->message) : QString();
}

// libgit2's last failure as "<what>" with its cause: a file's failure in
// words ("нет места на диске", "нет прав"; libgit2's own text then in the
// details), else libgit2's text.
TError failure(const QString &what);

// Raises failure(what) when rc < 0; a damaged or missing object behind it
// raises as the library's damage.
inline void check(int rc, const QString &what)
{
    if (rc >= 0)
        return;
    if (const auto damage = DamageBehind(rc))
        throw DamagedError(*damage);
    throw failure(what);
}

// True when rc found what was looked up, false when it is not there (a
// path absent from a tree); any other failure raises as check().
inline bool found(int rc, const QString &what)
{
    if (rc == GIT_ENOTFOUND && !DamageBehind(rc))
        return false;
    check(rc, what);
    return true;
}

inline QString idText(const git_oid *oid)
{
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, oid);
    return QString::fromLatin1(buf);
}

// libgit2 started once for the process, before the first repository.
void ensureInit();

// The repository's layout: the branch, the remote's copy of it after a sync,
// the stations' folders and each station's files.
inline constexpr char Branch[] = "refs/heads/main";
inline constexpr char RemoteBranch[] = "refs/remotes/library/main";
inline const QString StationsDir = QStringLiteral("stations");
inline const QString CfgName = QStringLiteral("station.cfg");
inline const QString ImageName = QStringLiteral("config");
inline const QString TablesName = QStringLiteral("tanks.tbl");
// The summary of a rename's commit: "Станция переименована: OLD → NEW".
inline const QString RenamedMark = QStringLiteral("Станция переименована: ");

// The last line of a note's message (CommitNote): "Станция: KEY".
inline const QString NoteMark = QStringLiteral("Станция: ");

inline QString stationPath(const QString &key) { return StationsDir + QLatin1Char('/') + key; }

// A commit id from its hexadecimal text; raises (kind Input) when it is none.
git_oid idFrom(const QString &text);
// A commit id as the 20 bytes the revision index keys on, and back.
QByteArray rawId(const git_oid *id);
git_oid oidOf(const QByteArray &raw);

// The tree entry of path in a commit's tree; empty when absent.
QString entryId(git_tree *tree, const QString &path);
// The file at path in a tree; empty when absent.
QByteArray blobAt(git_repository *repo, git_tree *tree, const QString &path);
// Replaces (or, with an empty id, removes) path in a tree, making the trees
// between; returns the new tree's id.
git_oid replaceInTree(git_repository *repo, const git_tree *tree, const QStringList &parts, const git_oid *id,
                      git_filemode_t mode);
// The branch's commit; false when the library has none yet.
bool headCommit(git_repository *repo, GCommit &commit);
// When the configuration was taken: the commit's author time.
QDateTime commitTime(const git_commit *c);
TRevision revisionOf(const git_commit *c);

// A count with its Russian noun: plural(3, "ревизия", "ревизии", "ревизий").
QString plural(int n, const char *one, const char *few, const char *many);

} // namespace Library
