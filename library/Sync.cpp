// Sharing the library: fetch from a remote, merge, push; names and
// passwords only from the user's ssh agent or git credential helpers.
#include "Library.h"

#include "Credentials.h"
#include "Git.h"
#include "RevisionIndex.h"
#include "Roster.h"
#include "FleetRecord.h"
#include "config/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <functional>
#include <optional>

namespace Library {

namespace {

struct CredentialState {
    int tries = 0;
    TCredentialHelper helper; // the user's git credential helpers, for http(s)
    bool asked = false;       // they were asked for a name and password
    bool given = false;       // and gave them
    bool refused = false;     // which the server then refused
};

// Credentials only from the user's git credential helpers (https), ssh
// agent or the system's defaults: the tool stores none. Asked again for the
// same URL means what was given was refused.
int credentials(git_credential **out, const char *url, const char *user, unsigned int allowed, void *payload)
{
    auto *state = static_cast<CredentialState *>(payload);
    if (allowed & GIT_CREDENTIAL_USERPASS_PLAINTEXT) {
        if (state->helper.Filled()) {
            state->refused = true;
            state->helper.Reject();
            return GIT_EUSER;
        }
        if (!state->asked) {
            state->asked = true;
            if (state->helper.Fill(QString::fromUtf8(url), user ? QString::fromUtf8(user) : QString())) {
                state->given = true;
                return git_credential_userpass_plaintext_new(out, state->helper.Username().constData(),
                                                             state->helper.Password().constData());
            }
        }
    }
    if (++state->tries > 2)
        return GIT_EUSER;
    if (allowed & GIT_CREDENTIAL_SSH_KEY)
        return git_credential_ssh_key_from_agent(out, user ? user : "git");
    if (allowed & GIT_CREDENTIAL_DEFAULT)
        return git_credential_default_new(out);
    if (allowed & GIT_CREDENTIAL_USERNAME)
        return git_credential_username_new(out, user ? user : "git");
    return GIT_PASSTHROUGH;
}

// After a fetch or a push: the helpers hear whether what they gave served;
// a failure's reason says what the user can do about names and passwords.
QString settle(CredentialState &state, int rc)
{
    if (rc >= 0) {
        state.helper.Approve();
        return {};
    }
    const QString reason = lastError();
    if (state.refused)
        return QStringLiteral("хранилище не приняло имя и пароль от помощника учётных данных git (он уведомлён "
                              "и забудет их); проверьте их");
    state.helper.Reject();
    if (state.asked && !state.given)
        return QStringLiteral("хранилище требует имя и пароль, а помощник учётных данных git их не дал: "
                              "настройте его (git config --global credential.helper ...) и сохраните их в нём");
    return reason;
}

struct PushState {
    QString refused;
};

int pushStatus(const char *ref, const char *status, void *payload)
{
    if (status)
        static_cast<PushState *>(payload)->refused = QStringLiteral("%1: %2").arg(QString::fromUtf8(ref),
                                                                                   QString::fromUtf8(status));
    return 0;
}

// When the station's folder last changed on the way to commit: the author
// time of the newest commit that changed it.
QDateTime lastChange(git_repository *repo, const git_oid *tip, const QString &path)
{
    Revwalk walk;
    check(git_revwalk_new(walk.out(), repo), QStringLiteral("Не удалось прочитать историю библиотеки"));
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    const QString fail = QStringLiteral("Не удалось прочитать историю библиотеки");
    check(git_revwalk_push(walk.get(), tip), fail);
    git_oid id;
    for (int rc; (rc = git_revwalk_next(&id, walk.get())) != GIT_ITEROVER;) {
        check(rc, fail);
        GCommit c;
        check(git_commit_lookup(c.out(), repo, &id), fail);
        GTree tree;
        check(git_commit_tree(tree.out(), c.get()), fail);
        const QString mine = entryId(tree.get(), path);
        bool changed = git_commit_parentcount(c.get()) == 0 && !mine.isEmpty();
        for (unsigned p = 0; p < git_commit_parentcount(c.get()); ++p) {
            GCommit parent;
            GTree ptree;
            check(git_commit_parent(parent.out(), c.get(), p), fail);
            check(git_commit_tree(ptree.out(), parent.get()), fail);
            if (entryId(ptree.get(), path) != mine)
                changed = true;
            else {
                changed = false;
                break;
            }
        }
        if (changed)
            return commitTime(c.get());
    }
    return {};
}

QStringList stationKeys(git_repository *repo, git_tree *tree)
{
    QStringList keys;
    TreeEntry e;
    const QString fail = QStringLiteral("Не удалось прочитать библиотеку");
    if (!tree || !found(git_tree_entry_bypath(e.out(), tree, "stations"), fail))
        return keys;
    GTree stations;
    check(git_tree_lookup(stations.out(), repo, git_tree_entry_id(e.get())), fail);
    for (size_t i = 0; i < git_tree_entrycount(stations.get()); ++i)
        keys << QString::fromUtf8(git_tree_entry_name(git_tree_entry_byindex(stations.get(), i)));
    return keys;
}

// The folder a remote's address names, for a path or a file:// URL; empty
// for a server's address (scheme://, or user@host:path as scp writes it).
QString localRemote(const QString &url)
{
    if (url.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive))
        return QUrl(url).toLocalFile();
    if (url.contains(QStringLiteral("://")))
        return {};
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    qsizetype slash = url.indexOf(QLatin1Char('/'));
    const qsizetype back = url.indexOf(QLatin1Char('\\'));
    if (slash < 0 || (back >= 0 && back < slash))
        slash = back;
    if (colon > 1 && (slash < 0 || colon < slash))
        return {}; // "host:path" ("C:\\..." is a drive)
    return url;
}

// A remote on disk: a folder that is not there is said as such; an empty one
// becomes a bare repository whose HEAD is the branch the library pushes, so
// that `git clone` of it checks the stations out. Returns whether it was made.
bool prepareLocal(const QString &folder, const QString &where)
{
    const QFileInfo info(folder);
    const QString failed = where + QStringLiteral(": не удалось получить изменения; история библиотеки не тронута");
    const QString advice = QStringLiteral("Проверьте адрес. Новое общее хранилище: укажите пустую папку, программа "
                                          "создаст в ней хранилище git");
    if (!info.exists())
        throw TError(failed, QStringLiteral("Нет такой папки: %1. %2").arg(QDir::toNativeSeparators(folder), advice),
                     TErrorKind::File);
    if (!info.isDir())
        throw TError(failed, QStringLiteral("Это файл, а не папка: %1. %2").arg(QDir::toNativeSeparators(folder), advice),
                     TErrorKind::File);
    const QByteArray native = QDir::toNativeSeparators(folder).toUtf8();
    if (QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
        opts.flags = GIT_REPOSITORY_INIT_BARE;
        opts.initial_head = "main";
        git_repository *made = nullptr;
        check(git_repository_init_ext(&made, native.constData(), &opts),
              where + QStringLiteral(": не удалось создать хранилище git в пустой папке"));
        git_repository_free(made);
        return true;
    }
    git_repository *repo = nullptr;
    if (git_repository_open_ext(&repo, native.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_BARE,
                                nullptr)
        < 0)
        throw TError(failed,
                     QStringLiteral("Папка %1 не пуста и не является хранилищем git. %2")
                         .arg(QDir::toNativeSeparators(folder), advice),
                     TErrorKind::File);
    git_repository_free(repo);
    return false;
}

// After a push to a remote on disk: a HEAD that names no branch there (as
// `git init --bare` leaves it, at "master") is turned to the library's branch.
void headToBranch(const QString &folder)
{
    git_repository *repo = nullptr;
    if (git_repository_open_ext(&repo, QDir::toNativeSeparators(folder).toUtf8().constData(),
                                GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_BARE, nullptr)
        < 0)
        return;
    if (git_repository_head_unborn(repo) == 1)
        git_repository_set_head(repo, Branch); // the push went through: a HEAD left as it was costs no revision
    git_repository_free(repo);
}

} // namespace

TSyncResult TLibrary::Sync(const QString &url, const TSyncOptions &options)
{
    if (!QUrl(url).password().isEmpty())
        throw TError(QStringLiteral("Адрес общего хранилища содержит пароль: уберите его из адреса"),
                     QStringLiteral("Пароль берётся из агента ssh или помощника учётных данных git; программа "
                                    "его не хранит"),
                     TErrorKind::Input);
    const QString where = QStringLiteral("Общее хранилище %1").arg(url);
    TSyncResult result;
    const QString onDisk = localRemote(url);
    if (!onDisk.isEmpty())
        result.Created = prepareLocal(onDisk, where);
    Remote remote;
    check(git_remote_create_anonymous(remote.out(), m_repo, url.toUtf8().constData()),
          QStringLiteral("Неверный адрес общего хранилища: %1").arg(url));
    for (int attempt = 0;; ++attempt) {
        // Fetch.
        CredentialState fetchCreds;
        git_fetch_options fo = GIT_FETCH_OPTIONS_INIT;
        fo.callbacks.credentials = credentials;
        fo.callbacks.payload = &fetchCreds;
        char fetchSpec[] = "+refs/heads/main:refs/remotes/library/main";
        char *fetchSpecs[] = {fetchSpec};
        const git_strarray fetchArray = {fetchSpecs, 1};
        // What the remote's branch is comes from this fetch alone: one left by
        // another remote (or by this one before it was made anew) would pass
        // for it and stop the push.
        const int removed = git_reference_remove(m_repo, RemoteBranch);
        if (removed != GIT_ENOTFOUND)
            check(removed, QStringLiteral("Не удалось изменить библиотеку"));
        const int fetched = git_remote_fetch(remote.get(), &fetchArray, &fo, nullptr);
        const QString fetchReason = settle(fetchCreds, fetched);
        if (fetched < 0)
            throw TError(where + QStringLiteral(": не удалось получить изменения; история библиотеки не тронута"),
                         fetchReason, TErrorKind::File);

        // Ours read and merged with no other writer between (THold).
        std::optional<THold> hold;
        hold.emplace(*this);
        GCommit ours;
        const bool hasOurs = headCommit(m_repo, ours);
        git_oid theirsId;
        const bool hasTheirs = found(git_reference_name_to_id(&theirsId, m_repo, RemoteBranch),
                                     QStringLiteral("Не удалось прочитать библиотеку"));
        if (hasTheirs) {
            // What comes in: their revisions that are not ours.
            Revwalk walk;
            check(git_revwalk_new(walk.out(), m_repo), QStringLiteral("Не удалось прочитать историю библиотеки"));
            const QString fail = QStringLiteral("Не удалось прочитать историю библиотеки");
            check(git_revwalk_push(walk.get(), &theirsId), fail);
            if (hasOurs)
                check(git_revwalk_hide(walk.get(), git_commit_id(ours.get())), fail);
            git_oid id;
            for (int rc; (rc = git_revwalk_next(&id, walk.get())) != GIT_ITEROVER; ++result.Fetched)
                check(rc, fail);
            merge(hasOurs ? git_commit_id(ours.get()) : nullptr, &theirsId, result);
        }
        GCommit local;
        if (!headCommit(m_repo, local))
            return result; // both empty
        if (result.Fetched > 0) {
            // What came in is learnt now, so that the first log after it is as quick as any.
            index().Reach(rawId(git_commit_id(local.get())));
            index().save();
        }
        hold.reset();
        if (hasTheirs && git_oid_equal(git_commit_id(local.get()), &theirsId))
            return result; // nothing of ours to send

        // Push.
        if (options.BeforePush)
            options.BeforePush();
        git_push_options po = GIT_PUSH_OPTIONS_INIT;
        po.pb_parallelism = 0; // the pack is made on every processor
        // Both callbacks share one payload in libgit2: keep them apart.
        struct Both {
            CredentialState creds;
            PushState push;
        } both;
        po.callbacks.payload = &both;
        po.callbacks.credentials = [](git_credential **out, const char *u, const char *user, unsigned allowed,
                                      void *p) { return credentials(out, u, user, allowed, &static_cast<Both *>(p)->creds); };
        po.callbacks.push_update_reference = [](const char *ref, const char *status, void *p) {
            return pushStatus(ref, status, &static_cast<Both *>(p)->push);
        };
        char pushSpec[] = "refs/heads/main:refs/heads/main";
        char *pushSpecs[] = {pushSpec};
        const git_strarray pushArray = {pushSpecs, 1};
        const int rc = git_remote_push(remote.get(), &pushArray, &po);
        const QString pushReason = settle(both.creds, rc);
        const QString refused = rc < 0 ? pushReason : both.push.refused;
        if (rc == 0 && refused.isEmpty()) {
            result.Pushed = true;
            if (!onDisk.isEmpty())
                headToBranch(onDisk);
            // The remote's branch is ours now.
            git_reference *ref = nullptr;
            if (git_reference_create(&ref, m_repo, RemoteBranch, git_commit_id(local.get()), 1, "sync") == 0)
                git_reference_free(ref);
            return result;
        }
        const bool moved = rc == GIT_ENONFASTFORWARD || rc == 0;
        if (moved && attempt == 0) {
            result.Retried = true;
            continue; // the remote moved meanwhile: fetch, merge, once more
        }
        throw TError(where + QStringLiteral(" не приняло изменения; они остались в библиотеке, повторите обмен позже"),
                     refused, TErrorKind::File);
    }
}

void TLibrary::merge(const git_oid *oursId, const git_oid *theirsId, TSyncResult &result)
{
    const auto fail = QStringLiteral("Не удалось объединить библиотеку с общим хранилищем; история не тронута");
    // Whether a descends from b; a history that cannot be read raises.
    const auto descends = [&](const git_oid *a, const git_oid *b) {
        const int rc = git_graph_descendant_of(m_repo, a, b);
        check(rc, fail);
        return rc == 1;
    };
    if (!oursId || descends(theirsId, oursId)) {
        // Theirs holds everything of ours: take it.
        git_reference *ref = nullptr;
        check(git_reference_create(&ref, m_repo, Branch, theirsId, 1, "sync: fast-forward"), fail);
        git_reference_free(ref);
        checkoutHead();
        return;
    }
    if (git_oid_equal(oursId, theirsId) || descends(oursId, theirsId))
        return; // ours holds everything of theirs
    GCommit ours, theirs;
    check(git_commit_lookup(ours.out(), m_repo, oursId), fail);
    check(git_commit_lookup(theirs.out(), m_repo, theirsId), fail);
    git_oid baseId;
    GTree baseTree, ourTree, theirTree;
    if (found(git_merge_base(&baseId, m_repo, oursId, theirsId), fail)) {
        GCommit base;
        check(git_commit_lookup(base.out(), m_repo, &baseId), fail);
        check(git_commit_tree(baseTree.out(), base.get()), fail);
    }
    check(git_commit_tree(ourTree.out(), ours.get()), fail);
    check(git_commit_tree(theirTree.out(), theirs.get()), fail);

    Index index;
    git_merge_options mo = GIT_MERGE_OPTIONS_INIT;
    check(git_merge_commits(index.out(), m_repo, ours.get(), theirs.get(), &mo), fail);

    // A station changed on both sides: both revisions stay in the history,
    // its files are those of the later taken.
    QStringList keys = stationKeys(m_repo, ourTree.get()) + stationKeys(m_repo, theirTree.get());
    keys.removeDuplicates();
    QStringList lines;
    for (const QString &key : keys) {
        const QString path = stationPath(key);
        const QString b = entryId(baseTree.get(), path), o = entryId(ourTree.get(), path),
                      t = entryId(theirTree.get(), path);
        if (o == b || t == b || o == t)
            continue;
        const QDateTime ourTime = lastChange(m_repo, oursId, path);
        const QDateTime theirTime = lastChange(m_repo, theirsId, path);
        const bool theirsWins = theirTime > ourTime;
        git_tree *winner = theirsWins ? theirTree.get() : ourTree.get();
        for (const QString &name : {CfgName, ImageName, TablesName}) {
            const QByteArray file = (path + QLatin1Char('/') + name).toUtf8();
            git_index_conflict_remove(index.get(), file.constData());
            git_index_remove(index.get(), file.constData(), 0);
            TreeEntry e;
            if (winner && found(git_tree_entry_bypath(e.out(), winner, file.constData()), fail)) {
                git_index_entry entry{};
                entry.path = file.constData();
                entry.mode = GIT_FILEMODE_BLOB;
                entry.id = *git_tree_entry_id(e.get());
                check(git_index_add(index.get(), &entry), fail);
            }
        }
        const QDateTime when = theirsWins ? theirTime : ourTime;
        lines << QStringLiteral("%1: изменена в обеих копиях; обе ревизии в истории, текущей оставлена более поздняя "
                                "(%2, %3)")
                     .arg(key, when.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                          theirsWins ? QStringLiteral("из общего хранилища") : QStringLiteral("здешняя"));
    }
    // The roster and the sweeps' record merged station by station:
    // neighbouring lines changed on the two sides are no conflict.
    const auto mergeByStation = [&](const QString &path,
                                    const std::function<QByteArray(const QByteArray &, const QByteArray &, const QByteArray &)> &merge) {
        const QByteArray file = path.toUtf8();
        const git_index_entry *fb = nullptr, *fo = nullptr, *ft = nullptr;
        if (git_index_conflict_get(&fb, &fo, &ft, index.get(), file.constData()) != 0)
            return;
        const auto bytes = [&](const git_index_entry *e) {
            Blob blob;
            if (!e)
                return QByteArray();
            check(git_blob_lookup(blob.out(), m_repo, &e->id), fail);
            return QByteArray(static_cast<const char *>(git_blob_rawcontent(blob.get())), qsizetype(git_blob_rawsize(blob.get())));
        };
        const QByteArray text = merge(bytes(fb), bytes(fo), bytes(ft));
        git_index_entry entry{};
        entry.path = file.constData();
        entry.mode = GIT_FILEMODE_BLOB;
        check(git_blob_create_from_buffer(&entry.id, m_repo, text.constData(), size_t(text.size())), fail);
        check(git_index_conflict_remove(index.get(), file.constData()), fail);
        check(git_index_add(index.get(), &entry), fail);
    };
    mergeByStation(RosterPath, [&](const QByteArray &b, const QByteArray &o, const QByteArray &t) {
        return MergeRosters(b, o, t, lines);
    });
    mergeByStation(FleetRecordPath, MergeFleetRecords);
    if (git_index_has_conflicts(index.get()))
        throw TError(fail, QStringLiteral("Противоречивые изменения вне папок станций"), TErrorKind::File);
    git_oid tree;
    check(git_index_write_tree_to(&tree, index.get(), m_repo), fail);
    GTree merged;
    check(git_tree_lookup(merged.out(), m_repo, &tree), fail);
    Signature author;
    check(git_signature_now(author.out(), m_author.toUtf8().constData(), m_email.toUtf8().constData()), fail);
    QString message = QStringLiteral("Объединение с общим хранилищем");
    if (!lines.isEmpty())
        message += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    const git_commit *parents[] = {ours.get(), theirs.get()};
    git_oid id;
    check(git_commit_create(&id, m_repo, Branch, author.get(), author.get(), "UTF-8",
                            (message + QLatin1Char('\n')).toUtf8().constData(), merged.get(), 2, parents),
          fail);
    checkoutHead();
    result.BothChanged += lines;
}

} // namespace Library
