// The library's history: a station's revisions (through the revision index,
// following renames), a revision named by the user, the files at one.
#include "Library.h"

#include "Git.h"
#include "RevisionIndex.h"
#include "config/Error.h"

#include <QHash>
#include <QRegularExpression>

#include <queue>
#include <utility>

namespace Library {

namespace {

// Whether the commit is a revision of the station under key: its folder
// differs from every parent's, or the commit is a note naming it (as the
// revisions file has it, learnt here from the commit alone).
bool changes(const git_commit *c, const QString &key)
{
    const QString fail = QStringLiteral("Не удалось прочитать историю библиотеки");
    const QString path = stationPath(key);
    GTree tree;
    check(git_commit_tree(tree.out(), c), fail);
    const QString mine = entryId(tree.get(), path);
    // A commit without the station's folder is no revision under this key, even where a parent
    // still had the folder.
    if (mine.isEmpty())
        return false;
    // Starts true, so a first commit, with no parents, counts when it holds the station. Equal
    // tree ids mean equal contents, so a merge that took the folder unchanged from one parent
    // stops the loop and does not count.
    bool differs = true;
    for (unsigned p = 0; p < git_commit_parentcount(c) && differs; ++p) {
        GCommit parent;
        GTree theirs;
        check(git_commit_parent(parent.out(), c, p), fail);
        check(git_commit_tree(theirs.out(), parent.get()), fail);
        differs = entryId(theirs.get(), path) != mine;
    }
    if (differs)
        return true;
    // CommitNote leaves the tree as it was and puts its mark on the message's last line, so for
    // key K1 that line must be exactly "Станция: K1". A merge, with more than one parent, is not
    // taken for a note.
    const QString message = QString::fromUtf8(git_commit_message(c)).trimmed();
    return git_commit_parentcount(c) == 1 && message.section(QLatin1Char('\n'), -1) == NoteMark + key;
}

} // namespace

// Walks the commits from the branch's tip through the revision index and loads from the repository
// just those that changed the station. Gives an empty list for a library without commits or a
// station it does not find.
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
    // The greatest pair comes out first: the latest time, and at equal times the greater id, so
    // the order is the same on every run.
    std::priority_queue<Item> ready;
    ready.push({revisions.Get(tip).Time, tip});
    QString name = key;
    while (!ready.empty()) {
        const QByteArray id = ready.top().second;
        ready.pop();
        const RevisionIndex::Node node = revisions.Get(id);
        // A commit is queued when its last child has been taken. If A and B both have parent R,
        // R's count goes from 2 to 1 with the first and to 0 with the second, so R follows both
        // whatever its time says.
        for (const QByteArray &p : node.Parents)
            if (--children[p] == 0)
                ready.push({revisions.Get(p).Time, p});
        // Compared with the name the station had at this point of the walk, not with key.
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
            // The name changes only when the rename led to the one followed now. For C, "B → C"
            // switches the walk to B, and an older "A → B" then to A. The rename itself is already
            // in the list under its new name.
            if (names.size() == 2 && names[1] == name)
                name = names[0];
        }
    }
    revisions.save();
    return out;
}

// Tries the forms of rev in turn: a commit id, nothing (the newest revision), ~N, a date, the
// start of an id within the station's history. A revision that cannot be determined raises an
// Input error.
TRevision TLibrary::Resolve(const QString &key, const QString &rev) const
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{4,40}$"));
    if (hex.match(rev).hasMatch()) {
        // An id that names one commit of the library, one that changed the
        // station under this key: that revision, without walking the history.
        const QByteArray prefix = rev.toLatin1();
        git_oid id;
        Object found;
        // The prefix's length goes with it, since the id is filled out with zeros. A failed lookup
        // is not raised here: the search in the station's history below still has its turn.
        if (git_oid_fromstrn(&id, prefix.constData(), size_t(prefix.size())) == 0
            && git_object_lookup_prefix(found.out(), m_repo, &id, size_t(prefix.size()), GIT_OBJECT_COMMIT) == 0) {
            const auto *c = reinterpret_cast<const git_commit *>(found.get());
            if (changes(c, key))
                return revisionOf(c);
        }
        // Else (ambiguous, renamed, none) as the station's history has it.
    }
    const QList<TRevision> log = Log(key);
    if (log.isEmpty())
        throw TError(QStringLiteral("В библиотеке нет станции %1").arg(key), {}, TErrorKind::Input);
    if (rev.isEmpty())
        return log.first();
    static const QRegularExpression back(QStringLiteral("^~(\\d+)$"));
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (const auto m = back.match(rev); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        // N counts from 0 at the newest: with 3 revisions ~0 is the newest, ~2 the oldest and ~3
        // raises.
        if (n >= log.size())
            throw TError(QStringLiteral("У станции %1 только %2").arg(key, plural(int(log.size()), "ревизия", "ревизии", "ревизий")),
                         {}, TErrorKind::Input);
        return log.at(n);
    }
    if (date.match(rev).hasMatch()) {
        const QDate day = QDate::fromString(rev, Qt::ISODate);
        if (!day.isValid())
            throw TError(QStringLiteral("Неверная дата %1").arg(rev), {}, TErrorKind::Input);
        // The log runs from the newest, so the first match is the last revision of that day or
        // before. With revisions of the 1st and the 5th, asking for the 3rd gives the one of the
        // 1st.
        for (const TRevision &r : log)
            if (r.When.date() <= day)
                return r;
        throw TError(QStringLiteral("У станции %1 нет ревизий до %2 включительно").arg(key, rev), {}, TErrorKind::Input);
    }
    // Searched among this station's revisions alone, so a prefix that several of the library's
    // objects share may still be unique here, and revisions under earlier names are found too. The
    // ids are in lower case, hence toLower().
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
        // Tries the old names from the latest rename back until the tree has one. For A → B → C
        // and a commit from the time of A, B is absent and A is taken. With no match the name
        // stays key, and the files come back empty.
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
    // Reads the branch's last commit, not the working files; without a commit the snapshot is
    // empty.
    GCommit head;
    if (!headCommit(m_repo, head))
        return {};
    return Files(key, idText(git_commit_id(head.get())));
}

} // namespace Library
