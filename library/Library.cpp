// The repository: opening it, committing a station's files (the work tree
// and the index follow), the stations it holds, renaming one.
#include "Library.h"

#include "Git.h"
#include "RevisionIndex.h"
#include "Settings.h"
#include "config/Error.h"
#include "config/OwnerOnly.h"
#include "config/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>

#include <map>
#include <memory>
#include <vector>

namespace Library {

// Opens the repository at path or, with create, makes one there. A constructor that throws does
// not run the destructor, so the failures after m_repo is set have to free it themselves, here and
// in opened().
TLibrary::TLibrary(const QString &path, bool create) : m_path(QDir(path).absolutePath())
{
    ensureInit();
    const TSettings defaults = LoadSettings(QString());
    m_author = defaults.Author;
    m_email = defaults.Email;
    const QByteArray native = QDir::toNativeSeparators(m_path).toUtf8();
    // Without the search upwards, a folder that merely lies inside some other repository is not
    // taken for a library.
    if (git_repository_open_ext(&m_repo, native.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0) {
        if (git_repository_is_bare(m_repo)) {
            git_repository_free(m_repo);
            m_repo = nullptr;
            throw TError(QStringLiteral("Папка %1 — хранилище git без рабочих файлов, а не библиотека станций")
                             .arg(QDir::toNativeSeparators(m_path)),
                         {}, TErrorKind::File);
        }
        opened();
        return;
    }
    // Taken at once, before a later libgit2 call can replace the text.
    const QString reason = lastError();
    const QDir dir(m_path);
    // Hidden entries count, so a folder holding nothing but an unreadable .git is not empty, and
    // no new library is made over it.
    const bool empty = !dir.exists() || dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!create || !empty)
        throw TError(QStringLiteral("Папка %1 не является библиотекой станций (хранилищем git)")
                         .arg(QDir::toNativeSeparators(m_path)),
                     reason, TErrorKind::File);
    // The stations' files hold their controllers' passwords: a library made
    // here is its owner's only.
    if (!MakeOwnerOnlyPath(m_path))
        throw TError(QStringLiteral("Не удалось создать папку библиотеки %1").arg(QDir::toNativeSeparators(m_path)),
                     {}, TErrorKind::File);
    git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
    opts.flags = GIT_REPOSITORY_INIT_MKPATH;
    // HEAD then names the same branch as Branch, so headIsBranch() holds from the first commit on.
    opts.initial_head = "main";
    check(git_repository_init_ext(&m_repo, native.constData(), &opts),
          QStringLiteral("Не удалось создать библиотеку станций в %1").arg(QDir::toNativeSeparators(m_path)));
    opened();
}

// The last step of both ways through the constructor. On failure the repository is freed and the
// error passed on.
void TLibrary::opened()
{
    try {
        GuardObjects(m_repo);
        requireBranch();
    } catch (...) {
        git_repository_free(m_repo);
        m_repo = nullptr;
        throw;
    }
}

void TLibrary::requireBranch()
{
    git_oid tip;
    // A missing branch gives false and leads on to the objects; any other failure to read it
    // raises.
    if (found(git_reference_name_to_id(&tip, m_repo, Branch), QStringLiteral("Не удалось прочитать ветвь библиотеки")))
        return;
    // No branch: a new library has no objects either. With objects, the
    // history is there without its branch, and a commit now would start a
    // new one beside it, leaving the old to the next `git gc`.
    git_odb *odb = nullptr;
    check(git_repository_odb(&odb, m_repo), QStringLiteral("Не удалось прочитать библиотеку"));
    // The callback's 1 stops the walk at the first object and comes back as the result, so 0 means
    // that there are no objects at all.
    const int any = git_odb_foreach(odb, [](const git_oid *, void *) { return 1; }, nullptr);
    git_odb_free(odb);
    if (any == 0)
        return;
    const QString dir = QDir::toNativeSeparators(m_path);
    // The branch's last revision, when git's journal of it is still there.
    QString advice = QStringLiteral("Верните ветвь на последнюю ревизию: её номер покажет git fsck --lost-found "
                                    "(в папке библиотеки), затем git branch main НОМЕР");
    git_reflog *log = nullptr;
    if (git_reflog_read(&log, m_repo, Branch) == 0) {
        // Entry 0 is the newest, and its new id is where the branch last stood. An absent journal
        // can read as an empty one, hence the count.
        if (git_reflog_entrycount(log) > 0) {
            const git_reflog_entry *last = git_reflog_entry_byindex(log, 0);
            advice = QStringLiteral("По журналу git последняя ревизия ветви — %1: верните её командой "
                                    "git -C \"%2\" branch main %1")
                         .arg(idText(git_reflog_entry_id_new(last)), dir);
        }
        git_reflog_free(log);
    }
    throw TError(QStringLiteral("В библиотеке станций %1 нет ветви main (refs/heads/main), хотя история в ней есть")
                     .arg(dir),
                 advice + QStringLiteral(". До тех пор библиотека не используется: новая ревизия начала бы "
                                         "историю заново"),
                 TErrorKind::File);
}

namespace {

// The branch moved between reading it and committing on it (another git
// client committed meanwhile): the commit is made again on the new tip.
struct BranchMoved {};

// A commit made again on the branch's new tip when another git client moved
// it meanwhile, up to three times.
template <typename Commit>
QString whileBranchMoves(const QString &library, Commit commit)
{
    // Calls commit() until it succeeds: BranchMoved on the first and second attempts starts
    // another, on the third it becomes a TError. Other errors pass straight through. The callable
    // must read the branch anew at each call, or it would build on the old tip again.
    for (int attempt = 1;; ++attempt) {
        try {
            return commit();
        } catch (const BranchMoved &) {
            if (attempt == 3)
                throw TError(QStringLiteral("Не удалось записать ревизию в библиотеку станций %1")
                                 .arg(QDir::toNativeSeparators(library)),
                             QStringLiteral("Другая программа меняет её ветвь main в то же время; повторите позже"),
                             TErrorKind::File);
        }
    }
}

} // namespace

TLibrary::~TLibrary()
{
    // The index was made on m_repo, so it goes before the repository is freed.
    m_index.reset();
    m_lock.reset();
    if (m_repo)
        git_repository_free(m_repo);
}

// A blank name or address leaves the present one, at first the default from the settings.
void TLibrary::SetAuthor(const QString &name, const QString &email)
{
    if (!name.trimmed().isEmpty())
        m_author = name.trimmed();
    if (!email.trimmed().isEmpty())
        m_email = email.trimmed();
}

// If lock() throws here, the destructor does not run, so lock() has to take back its own count.
TLibrary::THold::THold(TLibrary &library) : m_library(library) { m_library.lock(); }

TLibrary::THold::~THold() { m_library.unlock(); }

// Keeps out other programs that use the same lock file. Other git clients do not know of it, which
// is why commits must still expect BranchMoved.
void TLibrary::lock()
{
    // Holds nest: Commit takes the file (count 1), commitTree inside it just counts (2), and the
    // file is released when the count is back at 0.
    if (m_holds++ > 0)
        return;
    // libgit2 ends the repository's path with a slash. Inside the git folder the lock file stays
    // out of the working files and of their status.
    const QString folder = QString::fromUtf8(git_repository_path(m_repo)) + QStringLiteral("tarn-conf");
    const QString file = folder + QStringLiteral("/commit.lock");
    QDir().mkpath(folder);
    m_lock = std::make_unique<QLockFile>(file);
    // Only a lock whose program has ended is taken over, however old: a sync
    // may hold it for as long as its merge takes.
    m_lock->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Cleared before the attempt and read right after it, so that the cause reported is this
        // attempt's and not some earlier call's.
        errno = 0;
        if (m_lock->tryLock(0))
            break;
        const int error = errno;
        // Waiting helps only while somebody else holds the lock; a failure such as missing rights
        // ends the loop at once.
        if (m_lock->error() != QLockFile::LockFailedError || waited.elapsed() >= HoldWait) {
            // Asked before the reset, which destroys the object that knows the answer.
            const bool busy = m_lock->error() == QLockFile::LockFailedError;
            m_lock.reset();
            // Without this the next lock() would see a count above 0 and return as if the file
            // were held.
            --m_holds;
            const QString where = QDir::toNativeSeparators(file);
            if (busy)
                throw TError(QStringLiteral("Библиотеку станций %1 занимает другая программа: ждали %2 с")
                                 .arg(QDir::toNativeSeparators(m_path))
                                 .arg(HoldWait / 1000),
                             QStringLiteral("Повторите позже. Если с библиотекой не работает ни одна программа, "
                                            "удалите файл %1")
                                 .arg(where),
                             TErrorKind::File);
            throw TError(QStringLiteral("Не удалось занять библиотеку станций %1 для записи")
                             .arg(QDir::toNativeSeparators(m_path)),
                         QStringLiteral("Не удалось создать файл %1: %2")
                             .arg(where, error ? SystemErrorText(error) : QStringLiteral("нет прав или места на диске")),
                         TErrorKind::File);
        }
        // Another writer's commit takes milliseconds: look again shortly,
        // the event loop running meanwhile.
        constexpr std::chrono::milliseconds Again(20);
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QTimer::singleShot(Again, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            QThread::msleep(Again.count());
        }
    }
}

// Only the outermost hold releases the file.
void TLibrary::unlock()
{
    if (--m_holds == 0)
        m_lock.reset(); // unlocks
}

// Made at first use and kept until the library is closed.
TLibrary::RevisionIndex &TLibrary::index() const
{
    if (!m_index)
        m_index = std::make_unique<RevisionIndex>(m_repo);
    return *m_index;
}

// The last step of every commit here: writes the commit on the branch, tells the revision index,
// then brings the working files after it. folders names the folders in which the new tree differs
// or which a note concerns. Throws BranchMoved, which the caller must catch: whileBranchMoves does
// so for the others, Rename by itself.
QString TLibrary::commitTree(const QString &summary, const QString &body, const QDateTime &when,
                             const QString &treeId, const QStringList &folders)
{
    const THold hold(*this);
    GCommit parent;
    const bool hasParent = headCommit(m_repo, parent);
    GTree tree, before;
    const git_oid tid = idFrom(treeId);
    check(git_tree_lookup(tree.out(), m_repo, &tid), QStringLiteral("Не удалось записать в библиотеку"));
    if (hasParent)
        check(git_commit_tree(before.out(), parent.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    Signature author, committer;
    // The author's time is when, with its offset in minutes (UTC+3 gives 10800 / 60 = 180); the
    // committer's is the present moment. A revision's date is the author's.
    check(git_signature_new(author.out(), m_author.toUtf8().constData(), m_email.toUtf8().constData(),
                            when.toSecsSinceEpoch(), when.offsetFromUtc() / 60),
          QStringLiteral("Неверное имя автора для библиотеки: %1").arg(m_author));
    check(git_signature_now(committer.out(), m_author.toUtf8().constData(), m_email.toUtf8().constData()),
          QStringLiteral("Неверное имя автора для библиотеки: %1").arg(m_author));
    // The summary, a blank line and the body: Log() finds renames by the summary, changes() a note
    // by the last line.
    const QByteArray message = (body.isEmpty() ? summary : summary + QStringLiteral("\n\n") + body).toUtf8() + '\n';
    // For the first revision the pointer is null, but the count of 0 passed below keeps it from
    // being read.
    const git_commit *parents[] = {parent.get()};
    git_oid id;
    const int created = git_commit_create(&id, m_repo, Branch, author.get(), committer.get(), "UTF-8",
                                          message.constData(), tree.get(), hasParent ? 1 : 0, parents);
    // libgit2 moves the branch only if its tip is still the parent given. Otherwise nothing is
    // added to the branch, and the caller may start again.
    if (created == GIT_EMODIFIED)
        throw BranchMoved{};
    check(created, QStringLiteral("Не удалось записать ревизию в библиотеку"));
    // The index learns the commit's stations now, from the folders it changed.
    QStringList changed;
    // Keeps the station folders that the new tree has: "stations/K1" gives "K1". After a rename
    // that is the new key alone, and a file outside the stations gives none.
    for (const QString &folder : folders)
        if (folder.startsWith(StationsDir + QLatin1Char('/')) && !entryId(tree.get(), folder).isEmpty())
            changed << folder.mid(StationsDir.size() + 1);
    GCommit made;
    // The commit is already on the branch, so failing to read it back is no reason to report the
    // whole commit as failed.
    if (git_commit_lookup(made.out(), m_repo, &id) == 0) {
        index().Add(made.get(), changed);
        index().save();
    }
    // With HEAD on the branch the working files can follow folder by folder. With HEAD elsewhere
    // they may belong to another commit altogether, so everything is checked out.
    if (headIsBranch())
        updateFolders(before.get(), tree.get(), folders);
    else
        checkoutHead();
    return idText(&id);
}

bool TLibrary::headIsBranch() const
{
    Reference head;
    // The type is asked first because a detached HEAD has no symbolic target. HEAD is read without
    // following it, so it counts even before the branch has a commit.
    if (git_reference_lookup(head.out(), m_repo, "HEAD") < 0 || git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC)
        return false;
    return qstrcmp(git_reference_symbolic_target(head.get()), Branch) == 0;
}

// For each folder, removes the files that are gone, writes those present and deletes the folder if
// none are left. before is null for the first revision.
void TLibrary::updateFolders(git_tree *before, git_tree *after, const QStringList &folders)
{
    // Only the folders the commit changed are written, and only their entries
    // of the index: the other stations' files are neither read nor touched.
    const QString fail = QStringLiteral("Ревизия записана, но не удалось обновить файлы библиотеки в %1")
                             .arg(QDir::toNativeSeparators(m_path));
    Index index;
    check(git_repository_index(index.out(), m_repo), fail);
    check(git_index_read(index.get(), 1), fail); // as the last writer left it
    const QString root = QString::fromUtf8(git_repository_workdir(m_repo));
    for (const QString &folder : folders) {
        // The files directly in the folder, by name with their blob ids. Empty when there is no
        // tree or no such folder in it; subfolders are passed over.
        const auto files = [&](git_tree *tree) {
            std::map<QString, git_oid> out;
            TreeEntry e;
            GTree sub;
            if (tree && found(git_tree_entry_bypath(e.out(), tree, folder.toUtf8().constData()), fail)
                && git_tree_entry_type(e.get()) == GIT_OBJECT_TREE) {
                check(git_tree_lookup(sub.out(), m_repo, git_tree_entry_id(e.get())), fail);
                for (size_t i = 0; i < git_tree_entrycount(sub.get()); ++i) {
                    const git_tree_entry *f = git_tree_entry_byindex(sub.get(), i);
                    if (git_tree_entry_type(f) == GIT_OBJECT_BLOB)
                        out[QString::fromUtf8(git_tree_entry_name(f))] = *git_tree_entry_id(f);
                }
            }
            return out;
        };
        const std::map<QString, git_oid> was = files(before), now = files(after);
        for (const auto &[name, id] : was) {
            // With station.cfg and tanks.tbl before and station.cfg after, tanks.tbl is deleted
            // from the disk and from the index.
            if (now.count(name))
                continue;
            const QString path = folder + QLatin1Char('/') + name;
            // A file somebody has already deleted is no error.
            if (QFile::exists(root + path) && !QFile::remove(root + path))
                throw TError(fail, QStringLiteral("Не удалось удалить %1").arg(path), TErrorKind::File);
            check(git_index_remove_bypath(index.get(), path.toUtf8().constData()), fail);
        }
        if (!now.empty() && !MakeOwnerOnlyPath(root + folder))
            throw TError(fail, QStringLiteral("Не удалось создать папку %1").arg(folder), TErrorKind::File);
        for (const auto &[name, id] : now) {
            const QString path = folder + QLatin1Char('/') + name;
            Blob blob;
            check(git_blob_lookup(blob.out(), m_repo, &id), fail);
            // Writes beside the target and replaces it at commit(), so a failed write leaves the
            // old file whole.
            QSaveFile file(root + path);
            // The target does not appear before commit(), so this tells whether the file is new.
            // New files get the owner's permissions; existing ones keep theirs.
            const bool isNew = !QFileInfo::exists(root + path);
            errno = 0;
            if (!file.open(QIODevice::WriteOnly) || (isNew && !file.setPermissions(OwnerOnlyFile))
                || file.write(static_cast<const char *>(git_blob_rawcontent(blob.get())), qint64(git_blob_rawsize(blob.get())))
                       != qint64(git_blob_rawsize(blob.get()))
                || !file.commit())
                throw TError(fail, QStringLiteral("%1: %2").arg(path, FileErrorText(file, errno)), TErrorKind::File);
            // libgit2 reads the file from the working folder here, so it must already be in place.
            check(git_index_add_bypath(index.get(), path.toUtf8().constData()), fail);
        }
        // Renaming the only station empties "stations" as well: it goes with the old folder, which
        // comes first in the list, and is made again for the new one.
        if (now.empty())
            QDir(root).rmpath(folder); // the folder and parents left empty
    }
    // Written once, after all the folders: an error before this leaves the index on disk as it
    // was, though some files may already have changed. The commit stays in either case.
    check(git_index_write(index.get()), fail);
}

void TLibrary::checkoutHead()
{
    // The working files follow the branch, so that the folder reads as the
    // library holds it and `git status` is clean.
    GCommit head;
    if (!headCommit(m_repo, head))
        return;
    git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
    // Overwrites local changes to the working files and deletes untracked ones: nothing but the
    // branch's content is kept in the folder.
    opts.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_REMOVE_UNTRACKED;
    opts.dir_mode = 0700; // as the commits write them: the owner's only
    opts.file_mode = 0600;
    check(git_checkout_tree(m_repo, reinterpret_cast<const git_object *>(head.get()), &opts),
          QStringLiteral("Не удалось обновить файлы библиотеки"));
    // From here HEAD follows the branch again, so the next commit can take the shorter way through
    // updateFolders().
    check(git_repository_set_head(m_repo, Branch), QStringLiteral("Не удалось обновить файлы библиотеки"));
}

// Returns the new commit's id, or an empty text when the files are the same as in the last
// revision. One hold covers all the attempts.
QString TLibrary::Commit(const QString &key, const TSnapshot &files, const QString &summary, const QString &body,
                         const QDateTime &when)
{
    const THold hold(*this);
    return whileBranchMoves(m_path, [&] { return commitFiles(key, files, summary, body, when); });
}

// Builds the new tree from the branch's tip, read afresh on each attempt. An empty part of files
// means that the station has no such file: one in the tree is removed.
QString TLibrary::commitFiles(const QString &key, const TSnapshot &files, const QString &summary,
                              const QString &body, const QDateTime &when)
{
    GCommit head;
    GTree tree;
    if (headCommit(m_repo, head))
        check(git_commit_tree(tree.out(), head.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    const QString folder = stationPath(key);
    const QList<QPair<QString, const QByteArray *>> parts = {
        {CfgName, &files.Cfg}, {ImageName, &files.Image}, {TablesName, &files.Tables}};
    // The parent's tree with only the station's files replaced.
    std::vector<QByteArray> paths;
    // Each update's path points into bytes that paths owns, so paths must live as long as updates
    // is used.
    std::vector<git_tree_update> updates;
    paths.reserve(parts.size());
    for (const auto &[name, bytes] : parts) {
        paths.push_back((folder + QLatin1Char('/') + name).toUtf8());
        git_tree_update u{};
        u.path = paths.back().constData();
        u.filemode = GIT_FILEMODE_BLOB;
        if (!bytes->isEmpty()) {
            u.action = GIT_TREE_UPDATE_UPSERT;
            check(git_blob_create_from_buffer(&u.id, m_repo, bytes->constData(), size_t(bytes->size())),
                  QStringLiteral("Не удалось записать в библиотеку"));
        } else if (!entryId(tree.get(), QString::fromUtf8(paths.back())).isEmpty()) {
            u.action = GIT_TREE_UPDATE_REMOVE;
        } else {
            continue; // absent and staying absent
        }
        updates.push_back(u);
    }
    git_oid made;
    if (tree) {
        check(git_tree_create_updated(&made, m_repo, tree.get(), updates.size(), updates.data()),
              QStringLiteral("Не удалось записать в библиотеку"));
        // The same tree id means that not a byte changed: no commit is made, and the empty text
        // tells the caller so.
        if (git_oid_equal(&made, git_tree_id(tree.get())))
            return {};
    } else {
        // The first revision: the trees are made from nothing.
        bool has = false;
        // Each round puts one file into the tree made by the round before, the first starting from
        // no tree. With three files three trees are made, and the last one holds them all.
        for (const git_tree_update &u : updates) {
            if (u.action != GIT_TREE_UPDATE_UPSERT)
                continue;
            GTree base;
            if (has)
                check(git_tree_lookup(base.out(), m_repo, &made), QStringLiteral("Не удалось записать в библиотеку"));
            made = replaceInTree(m_repo, base.get(), QString::fromUtf8(u.path).split(QLatin1Char('/')), &u.id,
                                 GIT_FILEMODE_BLOB);
            has = true;
        }
        // All the parts were empty: there is nothing to begin a library with.
        if (!has)
            return {};
    }
    return commitTree(summary, body, when, idText(&made), {folder});
}

// Makes a commit that keeps the parent's tree and is tied to the station by its message alone.
// Returns an empty text when the library has no commits or no such station.
QString TLibrary::CommitNote(const QString &key, const QString &summary, const QString &body, const QDateTime &when)
{
    const THold hold(*this);
    return whileBranchMoves(m_path, [&]() -> QString {
        GCommit head;
        if (!headCommit(m_repo, head))
            return {};
        GTree tree;
        check(git_commit_tree(tree.out(), head.get()), QStringLiteral("Не удалось прочитать библиотеку"));
        if (entryId(tree.get(), stationPath(key)).isEmpty())
            return {};
        const QString text = body.trimmed();
        // The mark must come last, where changes() looks for it: text "T" for K1 gives "T", a
        // blank line and "Станция: K1"; without a text the mark is the whole body.
        return commitTree(summary, (text.isEmpty() ? QString() : text + QStringLiteral("\n\n")) + NoteMark + key, when,
                          idText(git_tree_id(tree.get())), {stationPath(key)});
    });
}

// Read from the branch's last commit, so changes made in the working folder do not show. Empty
// when there is no commit yet.
QByteArray TLibrary::File(const QString &path) const
{
    GCommit head;
    if (!headCommit(m_repo, head))
        return {};
    GTree tree;
    check(git_commit_tree(tree.out(), head.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    return blobAt(m_repo, tree.get(), path);
}

// As Commit(), for one file anywhere in the library; returns an empty text when the file already
// has these bytes.
QString TLibrary::CommitFile(const QString &path, const QByteArray &bytes, const QString &summary,
                             const QString &body)
{
    const THold hold(*this);
    return whileBranchMoves(m_path, [&] { return commitFile(path, bytes, summary, body); });
}

QString TLibrary::commitFile(const QString &path, const QByteArray &bytes, const QString &summary,
                             const QString &body)
{
    GCommit head;
    GTree tree;
    if (headCommit(m_repo, head))
        check(git_commit_tree(tree.out(), head.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    git_oid blob;
    // Stored before the comparison because its id comes from the contents: equal ids below mean
    // equal bytes. Unlike in commitFiles(), empty bytes make an empty file, not a removal.
    check(git_blob_create_from_buffer(&blob, m_repo, bytes.constData(), size_t(bytes.size())),
          QStringLiteral("Не удалось записать в библиотеку"));
    if (tree && entryId(tree.get(), path) == idText(&blob))
        return {};
    const git_oid made = replaceInTree(m_repo, tree.get(), path.split(QLatin1Char('/')), &blob, GIT_FILEMODE_BLOB);
    // Drops the file's name to get its folder: "stations/K1/station.cfg" gives "stations/K1".
    return commitTree(summary, body, QDateTime::currentDateTime(), idText(&made), {path.section(QLatin1Char('/'), 0, -2)});
}

// The names of the folders under "stations" in the last commit; a library without commits or
// without that folder gives an empty list.
QStringList TLibrary::Stations() const
{
    GCommit head;
    if (!headCommit(m_repo, head))
        return {};
    GTree tree;
    check(git_commit_tree(tree.out(), head.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    TreeEntry e;
    if (!found(git_tree_entry_bypath(e.out(), tree.get(), "stations"), QStringLiteral("Не удалось прочитать библиотеку")))
        return {};
    GTree stations;
    check(git_tree_lookup(stations.out(), m_repo, git_tree_entry_id(e.get())),
          QStringLiteral("Не удалось прочитать библиотеку"));
    QStringList keys;
    const size_t n = git_tree_entrycount(stations.get());
    for (size_t i = 0; i < n; ++i) {
        const git_tree_entry *s = git_tree_entry_byindex(stations.get(), i);
        // A plain file lying beside the stations' folders is not a station.
        if (git_tree_entry_type(s) == GIT_OBJECT_TREE)
            keys << QString::fromUtf8(git_tree_entry_name(s));
    }
    return keys;
}

// An exact comparison, upper and lower case being different. The list is read anew at each call.
bool TLibrary::HasStation(const QString &key) const { return Stations().contains(key); }

// Checks and commit run under one hold, so another program that takes the lock cannot add newKey
// between them.
void TLibrary::Rename(const QString &oldKey, const QString &newKey)
{
    const THold hold(*this);
    if (!HasStation(oldKey))
        throw TError(QStringLiteral("В библиотеке нет станции %1").arg(oldKey), {}, TErrorKind::Input);
    // A name is accepted only if CleanKey leaves it as it is; it is not corrected silently.
    if (newKey.isEmpty() || CleanKey(newKey) != newKey)
        throw TError(QStringLiteral("Имя станции «%1» недопустимо: только буквы, цифры, «-» и «_»").arg(newKey), {},
                     TErrorKind::Input);
    if (HasStation(newKey))
        throw TError(QStringLiteral("Станция %1 уже есть в библиотеке").arg(newKey), {}, TErrorKind::Input);
    GCommit head;
    // There is a commit here, since HasStation(oldKey) found the station in one.
    headCommit(m_repo, head);
    GTree tree;
    check(git_commit_tree(tree.out(), head.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    TreeEntry e;
    check(git_tree_entry_bypath(e.out(), tree.get(), stationPath(oldKey).toUtf8().constData()),
          QStringLiteral("Не удалось прочитать библиотеку"));
    const git_oid folder = *git_tree_entry_id(e.get());
    // Puts the old folder's tree under the new name by its id, so the files themselves are neither
    // read nor copied. This first tree has the station under both names; the second, below, drops
    // the old one.
    git_oid step = replaceInTree(m_repo, tree.get(), {StationsDir, newKey}, &folder, GIT_FILEMODE_TREE);
    GTree added;
    check(git_tree_lookup(added.out(), m_repo, &step), QStringLiteral("Не удалось изменить библиотеку"));
    const git_oid done = replaceInTree(m_repo, added.get(), {StationsDir, oldKey}, nullptr, GIT_FILEMODE_TREE);
    try {
        // Log() and Files() take this summary apart to follow the station back, so its form must
        // stay as they split it. Both folders are passed: the old one's files are deleted, the new
        // one's written.
        commitTree(RenamedMark + oldKey + QStringLiteral(" → ") + newKey, {}, QDateTime::currentDateTime(),
                   idText(&done), {stationPath(oldKey), stationPath(newKey)});
    } catch (const BranchMoved &) {
        // Not tried again here: the tree was built on the earlier tip, and the checks above would
        // have to be repeated as well.
        throw TError(QStringLiteral("Станция не переименована: другая программа изменила библиотеку в то же время"),
                     QStringLiteral("Повторите"), TErrorKind::File);
    }
}

} // namespace Library
