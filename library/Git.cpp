/*
 * Wraps the libgit2 calls that the library rests on: start-up, errors turned into TError, ids,
 * files read out of trees, and commits turned into TRevision. Lookups where absence is an ordinary
 * answer go through found and return empty or false; other failures go through check. Git objects
 * do not change once written, so replaceInTree makes new trees and returns the new root's id,
 * leaving the branch where it was.
 */
#include "Git.h"

#include "config/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Library {

namespace {

// There is no destructor to match, so libgit2 stays up until the process ends. The limit lets
// trees of up to 1 << 20 bytes, 1 MiB, into the cache.
struct Init {
    Init()
    {
        git_libgit2_init();
        // A library's stations folder is a tree of a thousand entries: kept in
        // the object cache, a commit's parent's is not read twice.
        git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, size_t(1) << 20);
    }
};

} // namespace

void ensureInit()
{
    // A local static is built on the first call and only once, even when threads race to it, so
    // this may be called before any use of libgit2.
    static Init init;
}

TError failure(const QString &what)
{
    // Saved before anything else runs, since the calls below may overwrite errno.
    const int error = errno; // libgit2 leaves a failed write's errno, at times without a word of its own
    const QString text = lastError();
    // The failures of files, said by their cause.
#ifndef EDQUOT
    constexpr int EDQUOT = ENOSPC;
#endif
    const int files[] = {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, EIO, EFBIG, ENOENT, ENOTDIR, EMFILE, ENFILE};
    // libgit2 puts the system's own wording into its message, so the cause is found by searching
    // for each strerror text. A match gives the user SystemErrorText and keeps the raw message as
    // detail.
    for (const int e : files) {
        const QString system = QString::fromLocal8Bit(std::strerror(e));
        if (!text.isEmpty() && text.contains(system))
            return TError(what, SystemErrorText(e), TErrorKind::File, text);
    }
    if (text.isEmpty()) {
        // Only the causes that no step of a sound write leaves behind.
        for (const int e : {ENOSPC, EDQUOT, EROFS, EIO, EFBIG})
            if (error == e)
                return TError(what, SystemErrorText(e), TErrorKind::File);
    }
    return TError(what, text, TErrorKind::File);
}

// Needs the full forty hex digits; a shortened id raises an Input error.
git_oid idFrom(const QString &text)
{
    git_oid oid;
    if (git_oid_fromstr(&oid, text.toLatin1().constData()) < 0)
        throw TError(QStringLiteral("Неверный номер ревизии %1").arg(text), {}, TErrorKind::Input);
    return oid;
}

QByteArray rawId(const git_oid *id) { return QByteArray(reinterpret_cast<const char *>(id->id), GIT_OID_RAWSZ); }

// The reverse of rawId. The length is not checked, so raw must hold at least GIT_OID_RAWSZ bytes.
git_oid oidOf(const QByteArray &raw)
{
    git_oid id;
    git_oid_fromraw(&id, reinterpret_cast<const unsigned char *>(raw.constData()));
    return id;
}

QString entryId(git_tree *tree, const QString &path)
{
    if (!tree)
        return {};
    TreeEntry e;
    if (!found(git_tree_entry_bypath(e.out(), tree, path.toUtf8().constData()),
               QStringLiteral("Не удалось прочитать библиотеку")))
        return {};
    return idText(git_tree_entry_id(e.get()));
}

// A missing file and an empty one both come back as an empty array; entryId tells them apart.
// Unlike entryId this does not test the tree for null, so the caller must pass a real one.
QByteArray blobAt(git_repository *repo, git_tree *tree, const QString &path)
{
    TreeEntry e;
    if (!found(git_tree_entry_bypath(e.out(), tree, path.toUtf8().constData()),
               QStringLiteral("Не удалось прочитать файл %1 из библиотеки").arg(path)))
        return {};
    Blob blob;
    check(git_blob_lookup(blob.out(), repo, git_tree_entry_id(e.get())),
          QStringLiteral("Не удалось прочитать файл %1 из библиотеки").arg(path));
    return QByteArray(static_cast<const char *>(git_blob_rawcontent(blob.get())), qsizetype(git_blob_rawsize(blob.get())));
}

// Works down the path by recursion and writes new trees on the way back. For {"fleet", "seen.csv"}
// the inner call writes a new fleet tree, and the outer one enters its id in a new root. A null id
// removes the entry, a null tree starts from nothing, and parts must not be empty.
git_oid replaceInTree(git_repository *repo, const git_tree *tree, const QStringList &parts, const git_oid *id,
                      git_filemode_t mode)
{
    TreeBuilder builder;
    check(git_treebuilder_new(builder.out(), repo, tree), QStringLiteral("Не удалось изменить библиотеку"));
    const QByteArray name = parts.first().toUtf8();
    if (parts.size() == 1) {
        if (id)
            check(git_treebuilder_insert(nullptr, builder.get(), name.constData(), id, mode),
                  QStringLiteral("Не удалось изменить библиотеку"));
        else
            git_treebuilder_remove(builder.get(), name.constData());
    } else {
        GTree sub;
        if (tree) {
            // Only an entry that is itself a tree is opened. When a file holds that name, sub
            // stays null and a folder takes the file's place.
            if (const git_tree_entry *e = git_tree_entry_byname(tree, name.constData()))
                if (git_tree_entry_type(e) == GIT_OBJECT_TREE)
                    check(git_tree_lookup(sub.out(), repo, git_tree_entry_id(e)),
                          QStringLiteral("Не удалось прочитать библиотеку"));
        }
        const git_oid subId = replaceInTree(repo, sub.get(), parts.mid(1), id, mode);
        GTree made;
        check(git_tree_lookup(made.out(), repo, &subId), QStringLiteral("Не удалось изменить библиотеку"));
        // Git keeps no empty folders, so removing the last file takes its folder out too, and so
        // on up the path.
        if (git_tree_entrycount(made.get()) == 0)
            git_treebuilder_remove(builder.get(), name.constData());
        else
            check(git_treebuilder_insert(nullptr, builder.get(), name.constData(), &subId, GIT_FILEMODE_TREE),
                  QStringLiteral("Не удалось изменить библиотеку"));
    }
    git_oid out;
    check(git_treebuilder_write(&out, builder.get()), QStringLiteral("Не удалось записать в библиотеку"));
    return out;
}

bool headCommit(git_repository *repo, GCommit &commit)
{
    git_oid id;
    // A branch that does not exist yet means a library with no commits and gives false; other
    // failures throw.
    if (!found(git_reference_name_to_id(&id, repo, Branch), QStringLiteral("Не удалось прочитать ветвь библиотеки")))
        return false;
    check(git_commit_lookup(commit.out(), repo, &id), QStringLiteral("Не удалось прочитать историю библиотеки"));
    return true;
}

QDateTime commitTime(const git_commit *c)
{
    const git_signature *a = git_commit_author(c);
    // The author's time, not the committer's. libgit2 keeps the offset in minutes and Qt wants
    // seconds: 180 becomes 10800, UTC+3.
    return QDateTime::fromSecsSinceEpoch(a->when.time, Qt::OffsetFromUTC, a->when.offset * 60);
}

TRevision revisionOf(const git_commit *c)
{
    TRevision r;
    r.Id = idText(git_commit_id(c));
    r.When = commitTime(c);
    r.Author = QString::fromUtf8(git_commit_author(c)->name);
    const QString message = QString::fromUtf8(git_commit_message(c));
    r.Summary = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    r.Body = message.section(QLatin1Char('\n'), 1).trimmed();
    return r;
}

QString plural(int n, const char *one, const char *few, const char *many)
{
    // The last two digits settle the exceptions: 21 takes one and 22 takes few, but 11 to 14 take
    // many, as do 0 and 5.
    const int m10 = n % 10, m100 = n % 100;
    const char *w = (m10 == 1 && m100 != 11) ? one : (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(w));
}

} // namespace Library
