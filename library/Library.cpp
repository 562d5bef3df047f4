#include "Library.h"

#include "Credentials.h"
#include "Git.h"
#include "config/CfgFile.h"
#include "config/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <QUrl>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <git2.h>

#include <map>
#include <memory>
#include <queue>
#include <vector>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace Library {

namespace {

const char Branch[] = "refs/heads/main";
const char RemoteBranch[] = "refs/remotes/library/main";
const QString StationsDir = QStringLiteral("stations");
const QString CfgName = QStringLiteral("station.cfg");
const QString ImageName = QStringLiteral("config");
const QString TablesName = QStringLiteral("tanks.tbl");
const QString RenamedMark = QStringLiteral("Станция переименована: ");

struct Init {
    Init()
    {
        git_libgit2_init();
        // A library's stations folder is a tree of a thousand entries: kept in
        // the object cache, a commit's parent's is not read twice.
        git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, size_t(1) << 20);
    }
};

void ensureInit()
{
    static Init init;
}

git_oid idFrom(const QString &text)
{
    git_oid oid;
    if (git_oid_fromstr(&oid, text.toLatin1().constData()) < 0)
        throw TError(QStringLiteral("Неверный номер ревизии %1").arg(text), {}, TErrorKind::Input);
    return oid;
}

QString stationPath(const QString &key) { return StationsDir + QLatin1Char('/') + key; }

QString clean(QString text, int max)
{
    text = text.trimmed();
    for (QChar &c : text)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return text.left(max);
}

QString fullUserName()
{
#ifdef Q_OS_UNIX
    if (const passwd *pw = getpwuid(getuid())) {
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(QLatin1Char(','), 0, 0);
        if (!gecos.trimmed().isEmpty())
            return gecos.trimmed();
        return QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    const QString user = qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
    return user.isEmpty() ? QStringLiteral("tarn-conf") : user;
}

QString loginName()
{
#ifdef Q_OS_UNIX
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    return qEnvironmentVariable("USERNAME", QStringLiteral("tarn-conf"));
}

// The tree entry of path in a commit's tree; empty when absent.
QString entryId(git_tree *tree, const QString &path)
{
    if (!tree)
        return {};
    TreeEntry e;
    if (git_tree_entry_bypath(e.out(), tree, path.toUtf8().constData()) < 0)
        return {};
    return idText(git_tree_entry_id(e.get()));
}

QByteArray blobAt(git_repository *repo, git_tree *tree, const QString &path)
{
    TreeEntry e;
    if (git_tree_entry_bypath(e.out(), tree, path.toUtf8().constData()) < 0)
        return {};
    Blob blob;
    check(git_blob_lookup(blob.out(), repo, git_tree_entry_id(e.get())),
          QStringLiteral("Не удалось прочитать файл %1 из библиотеки").arg(path));
    return QByteArray(static_cast<const char *>(git_blob_rawcontent(blob.get())), qsizetype(git_blob_rawsize(blob.get())));
}

QString plural(int n, const char *one, const char *few, const char *many)
{
    const int m10 = n % 10, m100 = n % 100;
    const char *w = (m10 == 1 && m100 != 11) ? one : (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(w));
}

// Replaces (or, with an empty id, removes) path in a tree, making the trees
// between; returns the new tree's id.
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
            if (const git_tree_entry *e = git_tree_entry_byname(tree, name.constData()))
                if (git_tree_entry_type(e) == GIT_OBJECT_TREE)
                    git_tree_lookup(sub.out(), repo, git_tree_entry_id(e));
        }
        const git_oid subId = replaceInTree(repo, sub.get(), parts.mid(1), id, mode);
        GTree made;
        check(git_tree_lookup(made.out(), repo, &subId), QStringLiteral("Не удалось изменить библиотеку"));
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
    if (git_reference_name_to_id(&id, repo, Branch) < 0)
        return false;
    check(git_commit_lookup(commit.out(), repo, &id), QStringLiteral("Не удалось прочитать историю библиотеки"));
    return true;
}

QDateTime commitTime(const git_commit *c)
{
    const git_signature *a = git_commit_author(c);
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

} // namespace

// ---------------------------------------------------------------------------
// The revisions' index: for each commit its time, its parents and the
// stations whose folder differs from every parent's (a merge that took one
// side's folder unchanged changed none). It follows from the history alone
// and is kept in the repository's own folder, .git/tarn-conf/revisions, a
// line a commit:
//   <id> <commit time> <parent ids, separated by ',', or '-'> <keys, separated by '/'>
// (no folder name holds '/'), so that a log neither reads a thousand
// stations' folders at each of twenty thousand commits nor unpacks the
// commits themselves. A missing or damaged line is made again from git.

namespace {

QByteArray rawId(const git_oid *id) { return QByteArray(reinterpret_cast<const char *>(id->id), GIT_OID_RAWSZ); }

git_oid oidOf(const QByteArray &raw)
{
    git_oid id;
    git_oid_fromraw(&id, reinterpret_cast<const unsigned char *>(raw.constData()));
    return id;
}

} // namespace

class TLibrary::RevisionIndex {
public:
    struct Node {
        qint64 Time = 0;
        QList<QByteArray> Parents; // raw ids
        QStringList Changed;
    };

    RevisionIndex(git_repository *repo) : m_repo(repo)
    {
        m_file = QString::fromUtf8(git_repository_path(repo)) + QStringLiteral("tarn-conf/revisions");
        QFile f(m_file);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QByteArray all = f.readAll();
        m_known.reserve(all.size() / 100);
        qsizetype at = 0;
        while (at < all.size()) {
            const qsizetype end = all.indexOf('\n', at);
            if (end < 0)
                break; // a line cut short: made again when asked
            parse(QByteArrayView(all.constData() + at, end - at));
            at = end + 1;
        }
    }
    ~RevisionIndex() { save(); }

    Node Get(const QByteArray &raw)
    {
        auto it = m_known.constFind(raw);
        if (it != m_known.constEnd())
            return *it;
        const git_oid id = oidOf(raw);
        GCommit c;
        check(git_commit_lookup(c.out(), m_repo, &id), QStringLiteral("Не удалось прочитать историю библиотеки"));
        return Add(c.get(), compute(c.get()));
    }

    Node Add(const git_commit *c, const QStringList &changed)
    {
        Node n;
        n.Time = git_commit_time(c);
        QByteArray parents;
        for (unsigned p = 0; p < git_commit_parentcount(c); ++p) {
            n.Parents << rawId(git_commit_parent_id(c, p));
            parents += (p ? "," : "") + idText(git_commit_parent_id(c, p)).toLatin1();
        }
        n.Changed = changed;
        m_pending += idText(git_commit_id(c)).toLatin1() + ' ' + QByteArray::number(n.Time) + ' '
            + (parents.isEmpty() ? QByteArray("-") : parents) + ' ' + changed.join(QLatin1Char('/')).toUtf8() + '\n';
        return *m_known.insert(rawId(git_commit_id(c)), n);
    }

    // Every commit tip reaches, and how many of them are its children;
    // what the file lacked is learnt from git.
    QHash<QByteArray, int> Reach(const QByteArray &tip)
    {
        QHash<QByteArray, int> children;
        children.insert(tip, 0);
        std::vector<QByteArray> todo{tip};
        while (!todo.empty()) {
            const QByteArray id = todo.back();
            todo.pop_back();
            for (const QByteArray &p : Get(id).Parents) {
                auto it = children.find(p);
                if (it == children.end()) {
                    children.insert(p, 1);
                    todo.push_back(p);
                } else {
                    ++*it;
                }
            }
        }
        return children;
    }

    // Appends what was learnt; a file that cannot be written only costs time.
    void save()
    {
        if (m_pending.isEmpty())
            return;
        QDir().mkpath(QFileInfo(m_file).path());
        QFile f(m_file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(m_pending); // one write: two programs appending do not mix their lines
        m_pending.clear();
    }

private:
    static bool idAt(QByteArrayView text, QByteArray &raw)
    {
        git_oid id;
        if (text.size() != GIT_OID_HEXSZ || git_oid_fromstrn(&id, text.data(), GIT_OID_HEXSZ) < 0)
            return false;
        raw = rawId(&id);
        return true;
    }

    void parse(QByteArrayView line)
    {
        QByteArrayView fields[3];
        for (QByteArrayView &f : fields) {
            const qsizetype space = line.indexOf(' ');
            if (space < 0)
                return;
            f = line.first(space);
            line = line.sliced(space + 1);
        }
        QByteArray raw;
        if (!idAt(fields[0], raw))
            return;
        Node n;
        bool ok = false;
        n.Time = fields[1].toLongLong(&ok);
        if (!ok)
            return;
        if (fields[2] != QByteArrayView("-")) {
            for (qsizetype from = 0; from <= fields[2].size();) {
                qsizetype comma = fields[2].indexOf(',', from);
                if (comma < 0)
                    comma = fields[2].size();
                QByteArray parent;
                if (!idAt(fields[2].sliced(from, comma - from), parent))
                    return;
                n.Parents << parent;
                from = comma + 1;
            }
        }
        if (!line.isEmpty())
            n.Changed = QString::fromUtf8(line).split(QLatin1Char('/'));
        m_known.insert(raw, n);
    }

    // The stations folder of a commit; empty when it has none.
    void stationsOf(const git_commit *c, GTree &stations)
    {
        GTree root;
        if (git_commit_tree(root.out(), c) < 0)
            throw TError(QStringLiteral("Не удалось прочитать историю библиотеки"), lastError(), TErrorKind::File);
        const git_tree_entry *e = git_tree_entry_byname(root.get(), "stations");
        if (e && git_tree_entry_type(e) == GIT_OBJECT_TREE)
            check(git_tree_lookup(stations.out(), m_repo, git_tree_entry_id(e)),
                  QStringLiteral("Не удалось прочитать историю библиотеки"));
    }

    QStringList compute(const git_commit *c)
    {
        GTree mine;
        stationsOf(c, mine);
        QStringList keys;
        if (!mine)
            return keys;
        const unsigned parents = git_commit_parentcount(c);
        std::vector<GTree> theirs(parents);
        for (unsigned p = 0; p < parents; ++p) {
            GCommit parent;
            check(git_commit_parent(parent.out(), c, p), QStringLiteral("Не удалось прочитать историю библиотеки"));
            stationsOf(parent.get(), theirs[p]);
            if (theirs[p] && git_oid_equal(git_tree_id(theirs[p].get()), git_tree_id(mine.get())))
                return keys; // as that parent had them
        }
        for (size_t i = 0; i < git_tree_entrycount(mine.get()); ++i) {
            const git_tree_entry *e = git_tree_entry_byindex(mine.get(), i);
            bool changed = true;
            for (unsigned p = 0; p < parents && changed; ++p) {
                const git_tree_entry *was = theirs[p] ? git_tree_entry_byname(theirs[p].get(), git_tree_entry_name(e))
                                                      : nullptr;
                changed = !was || !git_oid_equal(git_tree_entry_id(was), git_tree_entry_id(e));
            }
            if (changed)
                keys << QString::fromUtf8(git_tree_entry_name(e));
        }
        return keys;
    }

    git_repository *m_repo;
    QString m_file;
    QHash<QByteArray, Node> m_known;
    QByteArray m_pending;
};

TLibrary::RevisionIndex &TLibrary::index() const
{
    if (!m_index)
        m_index = std::make_unique<RevisionIndex>(m_repo);
    return *m_index;
}

QString DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarn-conf/library");
}

TSettings LoadSettings(const QString &iniPath, const QString &pathOverride)
{
    TSettings s;
    const QSettings ini(iniPath, QSettings::IniFormat);
    s.Path = !pathOverride.isEmpty() ? pathOverride : ini.value(QStringLiteral("library/path")).toString();
    if (s.Path.isEmpty())
        s.Path = DefaultPath();
    s.Author = ini.value(QStringLiteral("library/author")).toString().trimmed();
    if (s.Author.isEmpty())
        s.Author = fullUserName();
    s.Email = ini.value(QStringLiteral("library/email")).toString().trimmed();
    if (s.Email.isEmpty())
        s.Email = loginName() + QLatin1Char('@') + QSysInfo::machineHostName();
    s.Remote = ini.value(QStringLiteral("library/remote")).toString().trimmed();
    return s;
}

QString StationKey(const TTerminalConfig &config)
{
    const QString org = clean(FieldToStr(config.azsinfo.organization, 40), 40);
    const QString name = clean(FieldToStr(config.azsinfo.name, 20), 40);
    QString key = org.isEmpty() ? name : name.isEmpty() ? org : org + QLatin1Char('_') + name;
    return key.isEmpty() ? QStringLiteral("controller") : key;
}

QString CleanKey(const QString &text)
{
    const QString key = clean(text, 80);
    return key.count(QLatin1Char('_')) == key.size() ? QString() : key;
}

TSnapshot MakeSnapshot(const TTerminalConfig &config, const TTankTables &tables, const QByteArray &image,
                       const QByteArray &previousTables)
{
    TSnapshot s;
    std::array<bool, 16> without{};
    bool any = false;
    for (size_t i = 0; i < tables.size(); ++i) {
        without[i] = !tables[i].Loaded;
        any = any || tables[i].Loaded;
    }
    s.Cfg = WriteCfg(config, tables, without);
    s.Image = image.isEmpty() ? ConfigToImage(config) : image;
    if (any || !previousTables.isEmpty()) {
        s.Tables = previousTables;
        if (s.Tables.size() < 16 * TTankTable::Bytes)
            s.Tables.append(QByteArray(16 * TTankTable::Bytes - s.Tables.size(), '\0'));
        for (size_t i = 0; i < tables.size(); ++i)
            if (tables[i].Loaded)
                s.Tables.replace(qsizetype(i) * TTankTable::Bytes, TTankTable::Bytes, tables[i].ToBytes());
    }
    return s;
}

void FromSnapshot(const TSnapshot &files, TTerminalConfig &config, TTankTables &tables)
{
    config = files.Image.isEmpty() ? EmptyConfig() : ConfigFromImage(files.Image);
    ResetTankTables(tables);
    if (!files.Cfg.isEmpty())
        ReadCfg(files.Cfg, config, tables, QString());
    for (TTankTable &t : tables)
        t.Modified = false;
}

QString ChangesText(int n) { return plural(n, "изменение", "изменения", "изменений"); }

// ---------------------------------------------------------------------------

TLibrary::TLibrary(const QString &path, bool create) : m_path(QDir(path).absolutePath())
{
    ensureInit();
    const TSettings defaults = LoadSettings(QString());
    m_author = defaults.Author;
    m_email = defaults.Email;
    const QByteArray native = QDir::toNativeSeparators(m_path).toUtf8();
    if (git_repository_open_ext(&m_repo, native.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0) {
        if (git_repository_is_bare(m_repo)) {
            git_repository_free(m_repo);
            m_repo = nullptr;
            throw TError(QStringLiteral("Папка %1 — хранилище git без рабочих файлов, а не библиотека станций")
                             .arg(QDir::toNativeSeparators(m_path)),
                         {}, TErrorKind::File);
        }
        return;
    }
    const QString reason = lastError();
    const QDir dir(m_path);
    const bool empty = !dir.exists() || dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!create || !empty)
        throw TError(QStringLiteral("Папка %1 не является библиотекой станций (хранилищем git)")
                         .arg(QDir::toNativeSeparators(m_path)),
                     reason, TErrorKind::File);
    if (!QDir().mkpath(m_path))
        throw TError(QStringLiteral("Не удалось создать папку библиотеки %1").arg(QDir::toNativeSeparators(m_path)),
                     {}, TErrorKind::File);
    git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
    opts.flags = GIT_REPOSITORY_INIT_MKPATH;
    opts.initial_head = "main";
    check(git_repository_init_ext(&m_repo, native.constData(), &opts),
          QStringLiteral("Не удалось создать библиотеку станций в %1").arg(QDir::toNativeSeparators(m_path)));
}

void TLibrary::SetAuthor(const QString &name, const QString &email)
{
    if (!name.trimmed().isEmpty())
        m_author = name.trimmed();
    if (!email.trimmed().isEmpty())
        m_email = email.trimmed();
}

QString TLibrary::commitTree(const QString &summary, const QString &body, const QDateTime &when,
                             const QString &treeId, const QStringList &folders)
{
    GCommit parent;
    const bool hasParent = headCommit(m_repo, parent);
    GTree tree, before;
    const git_oid tid = idFrom(treeId);
    check(git_tree_lookup(tree.out(), m_repo, &tid), QStringLiteral("Не удалось записать в библиотеку"));
    if (hasParent)
        check(git_commit_tree(before.out(), parent.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    Signature author, committer;
    check(git_signature_new(author.out(), m_author.toUtf8().constData(), m_email.toUtf8().constData(),
                            when.toSecsSinceEpoch(), when.offsetFromUtc() / 60),
          QStringLiteral("Неверное имя автора для библиотеки: %1").arg(m_author));
    check(git_signature_now(committer.out(), m_author.toUtf8().constData(), m_email.toUtf8().constData()),
          QStringLiteral("Неверное имя автора для библиотеки: %1").arg(m_author));
    const QByteArray message = (body.isEmpty() ? summary : summary + QStringLiteral("\n\n") + body).toUtf8() + '\n';
    const git_commit *parents[] = {parent.get()};
    git_oid id;
    check(git_commit_create(&id, m_repo, Branch, author.get(), committer.get(), "UTF-8", message.constData(),
                            tree.get(), hasParent ? 1 : 0, parents),
          QStringLiteral("Не удалось записать ревизию в библиотеку"));
    // The index learns the commit's stations now, from the folders it changed.
    QStringList changed;
    for (const QString &folder : folders)
        if (folder.startsWith(StationsDir + QLatin1Char('/')) && !entryId(tree.get(), folder).isEmpty())
            changed << folder.mid(StationsDir.size() + 1);
    GCommit made;
    if (git_commit_lookup(made.out(), m_repo, &id) == 0) {
        index().Add(made.get(), changed);
        index().save();
    }
    if (headIsBranch())
        updateFolders(before.get(), tree.get(), folders);
    else
        checkoutHead();
    return idText(&id);
}

bool TLibrary::headIsBranch() const
{
    Reference head;
    if (git_reference_lookup(head.out(), m_repo, "HEAD") < 0 || git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC)
        return false;
    return qstrcmp(git_reference_symbolic_target(head.get()), Branch) == 0;
}

void TLibrary::updateFolders(git_tree *before, git_tree *after, const QStringList &folders)
{
    // Only the folders the commit changed are written, and only their entries
    // of the index: the other stations' files are neither read nor touched.
    const QString fail = QStringLiteral("Ревизия записана, но не удалось обновить файлы библиотеки в %1")
                             .arg(QDir::toNativeSeparators(m_path));
    Index index;
    check(git_repository_index(index.out(), m_repo), fail);
    check(git_index_read(index.get(), 0), fail);
    const QString root = QString::fromUtf8(git_repository_workdir(m_repo));
    for (const QString &folder : folders) {
        const auto files = [&](git_tree *tree) {
            std::map<QString, git_oid> out;
            TreeEntry e;
            GTree sub;
            if (tree && git_tree_entry_bypath(e.out(), tree, folder.toUtf8().constData()) == 0
                && git_tree_entry_type(e.get()) == GIT_OBJECT_TREE
                && git_tree_lookup(sub.out(), m_repo, git_tree_entry_id(e.get())) == 0)
                for (size_t i = 0; i < git_tree_entrycount(sub.get()); ++i) {
                    const git_tree_entry *f = git_tree_entry_byindex(sub.get(), i);
                    if (git_tree_entry_type(f) == GIT_OBJECT_BLOB)
                        out[QString::fromUtf8(git_tree_entry_name(f))] = *git_tree_entry_id(f);
                }
            return out;
        };
        const std::map<QString, git_oid> was = files(before), now = files(after);
        for (const auto &[name, id] : was) {
            if (now.count(name))
                continue;
            const QString path = folder + QLatin1Char('/') + name;
            if (QFile::exists(root + path) && !QFile::remove(root + path))
                throw TError(fail, QStringLiteral("Не удалось удалить %1").arg(path), TErrorKind::File);
            check(git_index_remove_bypath(index.get(), path.toUtf8().constData()), fail);
        }
        if (!now.empty() && !QDir().mkpath(root + folder))
            throw TError(fail, QStringLiteral("Не удалось создать папку %1").arg(folder), TErrorKind::File);
        for (const auto &[name, id] : now) {
            const QString path = folder + QLatin1Char('/') + name;
            Blob blob;
            check(git_blob_lookup(blob.out(), m_repo, &id), fail);
            QSaveFile file(root + path);
            if (!file.open(QIODevice::WriteOnly)
                || file.write(static_cast<const char *>(git_blob_rawcontent(blob.get())), qint64(git_blob_rawsize(blob.get())))
                       != qint64(git_blob_rawsize(blob.get()))
                || !file.commit())
                throw TError(fail, QStringLiteral("%1: %2").arg(path, file.errorString()), TErrorKind::File);
            check(git_index_add_bypath(index.get(), path.toUtf8().constData()), fail);
        }
        if (now.empty())
            QDir(root).rmpath(folder); // the folder and parents left empty
    }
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
    opts.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_REMOVE_UNTRACKED;
    check(git_checkout_tree(m_repo, reinterpret_cast<const git_object *>(head.get()), &opts),
          QStringLiteral("Не удалось обновить файлы библиотеки"));
    check(git_repository_set_head(m_repo, Branch), QStringLiteral("Не удалось обновить файлы библиотеки"));
}

QString TLibrary::Commit(const QString &key, const TSnapshot &files, const QString &summary, const QString &body,
                         const QDateTime &when)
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
        if (git_oid_equal(&made, git_tree_id(tree.get())))
            return {};
    } else {
        // The first revision: the trees are made from nothing.
        bool has = false;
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
        if (!has)
            return {};
    }
    return commitTree(summary, body, when, idText(&made), {folder});
}

QStringList TLibrary::Stations() const
{
    GCommit head;
    if (!headCommit(m_repo, head))
        return {};
    GTree tree;
    check(git_commit_tree(tree.out(), head.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    TreeEntry e;
    if (git_tree_entry_bypath(e.out(), tree.get(), "stations") < 0)
        return {};
    GTree stations;
    check(git_tree_lookup(stations.out(), m_repo, git_tree_entry_id(e.get())),
          QStringLiteral("Не удалось прочитать библиотеку"));
    QStringList keys;
    const size_t n = git_tree_entrycount(stations.get());
    for (size_t i = 0; i < n; ++i) {
        const git_tree_entry *s = git_tree_entry_byindex(stations.get(), i);
        if (git_tree_entry_type(s) == GIT_OBJECT_TREE)
            keys << QString::fromUtf8(git_tree_entry_name(s));
    }
    return keys;
}

bool TLibrary::HasStation(const QString &key) const { return Stations().contains(key); }

TLibrary::~TLibrary()
{
    m_index.reset();
    if (m_repo)
        git_repository_free(m_repo);
}

QList<TRevision> TLibrary::Log(const QString &key) const
{
    QList<TRevision> out;
    GCommit head;
    if (!headCommit(m_repo, head))
        return out;
    RevisionIndex &revisions = index();
    const QByteArray tip = rawId(git_commit_id(head.get()));
    QHash<QByteArray, int> children = revisions.Reach(tip);
    // Newest first, a commit only after all its children (as git log --topo-order).
    using Item = std::pair<qint64, QByteArray>;
    std::priority_queue<Item> ready;
    ready.push({revisions.Get(tip).Time, tip});
    QString name = key;
    while (!ready.empty()) {
        const QByteArray id = ready.top().second;
        ready.pop();
        const RevisionIndex::Node node = revisions.Get(id);
        for (const QByteArray &p : node.Parents)
            if (--children[p] == 0)
                ready.push({revisions.Get(p).Time, p});
        if (!node.Changed.contains(name))
            continue;
        GCommit c;
        const git_oid oid = oidOf(id);
        check(git_commit_lookup(c.out(), m_repo, &oid), QStringLiteral("Не удалось прочитать историю библиотеки"));
        TRevision r = revisionOf(c.get());
        out << r;
        if (r.Summary.startsWith(RenamedMark)) {
            // "Станция переименована: OLD → NEW": older revisions are under OLD.
            const QStringList names = r.Summary.mid(RenamedMark.size()).split(QStringLiteral(" → "));
            if (names.size() == 2 && names[1] == name)
                name = names[0];
        }
    }
    revisions.save();
    return out;
}

TRevision TLibrary::Resolve(const QString &key, const QString &rev) const
{
    const QList<TRevision> log = Log(key);
    if (log.isEmpty())
        throw TError(QStringLiteral("В библиотеке нет станции %1").arg(key), {}, TErrorKind::Input);
    if (rev.isEmpty())
        return log.first();
    static const QRegularExpression back(QStringLiteral("^~(\\d+)$"));
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{4,40}$"));
    if (const auto m = back.match(rev); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n >= log.size())
            throw TError(QStringLiteral("У станции %1 только %2").arg(key, plural(int(log.size()), "ревизия", "ревизии", "ревизий")),
                         {}, TErrorKind::Input);
        return log.at(n);
    }
    if (date.match(rev).hasMatch()) {
        const QDate day = QDate::fromString(rev, Qt::ISODate);
        if (!day.isValid())
            throw TError(QStringLiteral("Неверная дата %1").arg(rev), {}, TErrorKind::Input);
        for (const TRevision &r : log)
            if (r.When.date() <= day)
                return r;
        throw TError(QStringLiteral("У станции %1 нет ревизий до %2 включительно").arg(key, rev), {}, TErrorKind::Input);
    }
    if (hex.match(rev).hasMatch()) {
        QList<TRevision> found;
        for (const TRevision &r : log)
            if (r.Id.startsWith(rev.toLower()))
                found << r;
        if (found.size() == 1)
            return found.first();
        if (found.size() > 1)
            throw TError(QStringLiteral("Ревизию %1 станции %2 нельзя определить однозначно: укажите больше знаков")
                             .arg(rev, key),
                         {}, TErrorKind::Input);
    }
    throw TError(QStringLiteral("У станции %1 нет ревизии %2").arg(key, rev),
                 QStringLiteral("Ревизия: начало номера, ~N (на N ревизий назад) или дата ГГГГ-ММ-ДД"),
                 TErrorKind::Input);
}

TSnapshot TLibrary::Files(const QString &key, const QString &commitId) const
{
    GCommit c;
    const git_oid id = idFrom(commitId);
    check(git_commit_lookup(c.out(), m_repo, &id), QStringLiteral("В библиотеке нет ревизии %1").arg(commitId));
    GTree tree;
    check(git_commit_tree(tree.out(), c.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    // Under the key it had then: follow renames made later.
    QString name = key;
    if (entryId(tree.get(), stationPath(name)).isEmpty()) {
        for (const TRevision &r : Log(key)) {
            if (r.Summary.startsWith(RenamedMark)) {
                const QStringList names = r.Summary.mid(RenamedMark.size()).split(QStringLiteral(" → "));
                if (names.size() == 2 && !entryId(tree.get(), stationPath(names[0])).isEmpty()) {
                    name = names[0];
                    break;
                }
            }
        }
    }
    TSnapshot s;
    s.Cfg = blobAt(m_repo, tree.get(), stationPath(name) + QLatin1Char('/') + CfgName);
    s.Image = blobAt(m_repo, tree.get(), stationPath(name) + QLatin1Char('/') + ImageName);
    s.Tables = blobAt(m_repo, tree.get(), stationPath(name) + QLatin1Char('/') + TablesName);
    return s;
}

TSnapshot TLibrary::Current(const QString &key) const
{
    GCommit head;
    if (!headCommit(m_repo, head))
        return {};
    return Files(key, idText(git_commit_id(head.get())));
}

void TLibrary::Rename(const QString &oldKey, const QString &newKey)
{
    if (!HasStation(oldKey))
        throw TError(QStringLiteral("В библиотеке нет станции %1").arg(oldKey), {}, TErrorKind::Input);
    if (newKey.isEmpty() || CleanKey(newKey) != newKey)
        throw TError(QStringLiteral("Имя станции «%1» недопустимо: только буквы, цифры, «-» и «_»").arg(newKey), {},
                     TErrorKind::Input);
    if (HasStation(newKey))
        throw TError(QStringLiteral("Станция %1 уже есть в библиотеке").arg(newKey), {}, TErrorKind::Input);
    GCommit head;
    headCommit(m_repo, head);
    GTree tree;
    check(git_commit_tree(tree.out(), head.get()), QStringLiteral("Не удалось прочитать библиотеку"));
    TreeEntry e;
    check(git_tree_entry_bypath(e.out(), tree.get(), stationPath(oldKey).toUtf8().constData()),
          QStringLiteral("Не удалось прочитать библиотеку"));
    const git_oid folder = *git_tree_entry_id(e.get());
    git_oid step = replaceInTree(m_repo, tree.get(), {StationsDir, newKey}, &folder, GIT_FILEMODE_TREE);
    GTree added;
    check(git_tree_lookup(added.out(), m_repo, &step), QStringLiteral("Не удалось изменить библиотеку"));
    const git_oid done = replaceInTree(m_repo, added.get(), {StationsDir, oldKey}, nullptr, GIT_FILEMODE_TREE);
    commitTree(RenamedMark + oldKey + QStringLiteral(" → ") + newKey, {}, QDateTime::currentDateTime(), idText(&done),
               {stationPath(oldKey), stationPath(newKey)});
}

// ---------------------------------------------------------------------------

QString Record(TLibrary &library, const QString &key, const TSnapshot &files, const QString &summary,
               const QDateTime &when)
{
    TTerminalConfig before = EmptyConfig(), after = EmptyConfig();
    TTankTables beforeTables, afterTables;
    FromSnapshot(files, after, afterTables);
    QString body;
    if (library.HasStation(key)) {
        FromSnapshot(library.Current(key), before, beforeTables);
        QStringList lines;
        for (const TDifference &d : CompareConfigs(before, beforeTables, after, afterTables))
            lines << FormatDifference(d);
        body = lines.join(QLatin1Char('\n'));
    } else {
        body = QStringLiteral("Новая станция");
    }
    return library.Commit(key, files, summary, body, when);
}

namespace {

TSnapshot snapshotFor(TLibrary &library, const QString &key, const TTerminalConfig &config,
                      const TTankTables &tables, const QByteArray &image)
{
    const QByteArray previous = library.HasStation(key) ? library.Current(key).Tables : QByteArray();
    return MakeSnapshot(config, tables, image, previous);
}

} // namespace

QString RecordRead(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                   const QByteArray &image, const QString &port)
{
    const QString key = StationKey(config);
    return Record(library, key, snapshotFor(library, key, config, tables, image),
                  port.isEmpty() ? QStringLiteral("Чтение") : QStringLiteral("Чтение, %1").arg(port));
}

QString RecordBackup(TLibrary &library, const TTerminalConfig &held, const TTankTables &heldTables,
                     const QByteArray &heldImage)
{
    const QString key = StationKey(held);
    return Record(library, key, snapshotFor(library, key, held, heldTables, heldImage),
                  QStringLiteral("Перед записью"));
}

QString RecordWrite(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                    const QByteArray &image, int changes, bool verified)
{
    const QString key = StationKey(config);
    const QString what = verified ? QStringLiteral("Записано и проверено") : QStringLiteral("Записано без проверки");
    return Record(library, key, snapshotFor(library, key, config, tables, image),
                  QStringLiteral("%1: %2").arg(what, ChangesText(changes)));
}

// ---------------------------------------------------------------------------
// Sharing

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
    git_revwalk_push(walk.get(), tip);
    git_oid id;
    while (git_revwalk_next(&id, walk.get()) == 0) {
        GCommit c;
        if (git_commit_lookup(c.out(), repo, &id) < 0)
            break;
        GTree tree;
        git_commit_tree(tree.out(), c.get());
        const QString mine = entryId(tree.get(), path);
        bool changed = git_commit_parentcount(c.get()) == 0 && !mine.isEmpty();
        for (unsigned p = 0; p < git_commit_parentcount(c.get()); ++p) {
            GCommit parent;
            GTree ptree;
            git_commit_parent(parent.out(), c.get(), p);
            git_commit_tree(ptree.out(), parent.get());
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
    if (!tree || git_tree_entry_bypath(e.out(), tree, "stations") < 0)
        return keys;
    GTree stations;
    if (git_tree_lookup(stations.out(), repo, git_tree_entry_id(e.get())) < 0)
        return keys;
    for (size_t i = 0; i < git_tree_entrycount(stations.get()); ++i)
        keys << QString::fromUtf8(git_tree_entry_name(git_tree_entry_byindex(stations.get(), i)));
    return keys;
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
    Remote remote;
    check(git_remote_create_anonymous(remote.out(), m_repo, url.toUtf8().constData()),
          QStringLiteral("Неверный адрес общего хранилища: %1").arg(url));
    TSyncResult result;
    for (int attempt = 0;; ++attempt) {
        // Fetch.
        CredentialState fetchCreds;
        git_fetch_options fo = GIT_FETCH_OPTIONS_INIT;
        fo.callbacks.credentials = credentials;
        fo.callbacks.payload = &fetchCreds;
        char fetchSpec[] = "+refs/heads/main:refs/remotes/library/main";
        char *fetchSpecs[] = {fetchSpec};
        const git_strarray fetchArray = {fetchSpecs, 1};
        const int fetched = git_remote_fetch(remote.get(), &fetchArray, &fo, nullptr);
        const QString fetchReason = settle(fetchCreds, fetched);
        if (fetched < 0)
            throw TError(where + QStringLiteral(": не удалось получить изменения; история библиотеки не тронута"),
                         fetchReason, TErrorKind::File);

        GCommit ours;
        const bool hasOurs = headCommit(m_repo, ours);
        git_oid theirsId;
        const bool hasTheirs = git_reference_name_to_id(&theirsId, m_repo, RemoteBranch) == 0;
        if (hasTheirs) {
            // What comes in: their revisions that are not ours.
            Revwalk walk;
            check(git_revwalk_new(walk.out(), m_repo), QStringLiteral("Не удалось прочитать историю библиотеки"));
            git_revwalk_push(walk.get(), &theirsId);
            if (hasOurs)
                git_revwalk_hide(walk.get(), git_commit_id(ours.get()));
            git_oid id;
            while (git_revwalk_next(&id, walk.get()) == 0)
                ++result.Fetched;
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
    if (!oursId || git_graph_descendant_of(m_repo, theirsId, oursId) == 1) {
        // Theirs holds everything of ours: take it.
        git_reference *ref = nullptr;
        check(git_reference_create(&ref, m_repo, Branch, theirsId, 1, "sync: fast-forward"), fail);
        git_reference_free(ref);
        checkoutHead();
        return;
    }
    if (git_oid_equal(oursId, theirsId) || git_graph_descendant_of(m_repo, oursId, theirsId) == 1)
        return; // ours holds everything of theirs
    GCommit ours, theirs;
    check(git_commit_lookup(ours.out(), m_repo, oursId), fail);
    check(git_commit_lookup(theirs.out(), m_repo, theirsId), fail);
    git_oid baseId;
    GTree baseTree, ourTree, theirTree;
    if (git_merge_base(&baseId, m_repo, oursId, theirsId) == 0) {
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
            if (winner && git_tree_entry_bypath(e.out(), winner, file.constData()) == 0) {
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
