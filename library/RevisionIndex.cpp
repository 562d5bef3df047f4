#include "RevisionIndex.h"

#include "Git.h"
#include "GitCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>

namespace Library {

namespace {

bool idAt(QByteArrayView text, QByteArray &raw)
{
    git_oid id;
    if (text.size() != GIT_OID_HEXSZ || git_oid_fromstrn(&id, text.data(), GIT_OID_HEXSZ) < 0)
        return false;
    raw = rawId(&id);
    return true;
}

// The stations folder of a commit; empty when it has none.
void stationsOf(git_repository *repo, const git_commit *c, GTree &stations)
{
    GTree root;
    check(git_commit_tree(root.out(), c), QStringLiteral("Не удалось прочитать историю библиотеки"));
    const git_tree_entry *e = git_tree_entry_byname(root.get(), "stations");
    if (e && git_tree_entry_type(e) == GIT_OBJECT_TREE)
        check(git_tree_lookup(stations.out(), repo, git_tree_entry_id(e)),
              QStringLiteral("Не удалось прочитать историю библиотеки"));
}

// The station a note names (TLibrary::CommitNote), as a list; none for any
// other commit.
QStringList noted(const git_commit *c)
{
    if (git_commit_parentcount(c) != 1)
        return {};
    const QString message = QString::fromUtf8(git_commit_message(c)).trimmed();
    const QString last = message.section(QLatin1Char('\n'), -1);
    if (!last.startsWith(NoteMark) || last.size() == NoteMark.size())
        return {};
    return {last.mid(NoteMark.size())};
}

} // namespace

TLibrary::RevisionIndex::RevisionIndex(git_repository *repo) : m_repo(repo)
{
    m_file = QString::fromUtf8(git_repository_path(repo)) + QStringLiteral("tarn-conf/revisions");
}

void TLibrary::RevisionIndex::load()
{
    // Read when first asked: a commit only appends its line.
    if (m_loaded)
        return;
    m_loaded = true;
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

TLibrary::RevisionIndex::~RevisionIndex() { save(); }

TLibrary::RevisionIndex::Node TLibrary::RevisionIndex::Get(const QByteArray &raw)
{
    load();
    auto it = m_known.constFind(raw);
    if (it != m_known.constEnd())
        return *it;
    const git_oid id = oidOf(raw);
    GCommit c;
    check(git_commit_lookup(c.out(), m_repo, &id), QStringLiteral("Не удалось прочитать историю библиотеки"));
    return Add(c.get(), compute(c.get()));
}

TLibrary::RevisionIndex::Node TLibrary::RevisionIndex::Add(const git_commit *c, const QStringList &changed)
{
    QList<QByteArray> parents;
    for (unsigned p = 0; p < git_commit_parentcount(c); ++p)
        parents << rawId(git_commit_parent_id(c, p));
    return learn(rawId(git_commit_id(c)), git_commit_time(c), parents, changed);
}

TLibrary::RevisionIndex::Node TLibrary::RevisionIndex::learn(const QByteArray &raw, qint64 time,
                                                             const QList<QByteArray> &parents,
                                                             const QStringList &changed)
{
    Node n;
    n.Time = time;
    n.Parents = parents;
    n.Changed = changed;
    QByteArray parentText;
    for (const QByteArray &p : parents)
        parentText += (parentText.isEmpty() ? "" : ",") + p.toHex();
    m_pending += raw.toHex() + ' ' + QByteArray::number(n.Time) + ' '
        + (parentText.isEmpty() ? QByteArray("-") : parentText) + ' ' + changed.join(QLatin1Char('/')).toUtf8()
        + '\n';
    return *m_known.insert(raw, n);
}

void TLibrary::RevisionIndex::learnFromGit(const QByteArray &tip)
{
    // One `git log` over the whole history: each commit's id, time, parents
    // and message, and the files a commit with one parent (or none) changed,
    // with their status. A merge is left to compute(): its folder must differ
    // from every parent's, which git's file lists do not say. Anything git
    // cannot do (no git, a damaged history) leaves the commits to be learnt
    // one by one.
    if (GitProgram().isEmpty())
        return;
    const TGitRun run = RunGit(QString::fromUtf8(git_repository_path(m_repo)),
                               {QStringLiteral("-c"), QStringLiteral("core.quotePath=false"), QStringLiteral("log"),
                                QStringLiteral("--no-renames"), QStringLiteral("--root"), QStringLiteral("--name-status"),
                                QStringLiteral("--no-color"), QStringLiteral("--format=%x01%H %ct %P%x02%B%x03"),
                                QString::fromLatin1(tip.toHex()), QStringLiteral("--")});
    if (run.status != 0)
        return;
    const QByteArray &out = run.out;
    qsizetype at = out.indexOf('\x01');
    while (at >= 0) {
        const qsizetype next = out.indexOf('\x01', at + 1);
        const QByteArrayView record(out.constData() + at + 1, (next < 0 ? out.size() : next) - at - 1);
        at = next;
        const qsizetype bodyAt = record.indexOf('\x02');
        const qsizetype filesAt = record.indexOf('\x03');
        if (bodyAt < 0 || filesAt < bodyAt)
            return; // not git's log as asked: learnt one by one
        const QList<QByteArray> head = record.first(bodyAt).toByteArray().split(' ');
        QByteArray raw;
        bool timeOk = false;
        if (head.size() < 2 || !idAt(head[0], raw))
            return;
        const qint64 time = head[1].toLongLong(&timeOk);
        if (!timeOk)
            return;
        QList<QByteArray> parents;
        for (qsizetype i = 2; i < head.size(); ++i) {
            QByteArray parent;
            if (head[i].isEmpty())
                continue;
            if (!idAt(head[i], parent))
                return;
            parents << parent;
        }
        if (parents.size() > 1 || m_known.contains(raw))
            continue;
        // "M\tstations/KEY/station.cfg": a station whose files were added or
        // changed. One whose files were only removed is left to compute(),
        // which knows whether its folder is gone (then the commit changed
        // nothing there, as a renamed station's old name).
        QStringList changed;
        bool removedOnly = false;
        QString key;      // the station of the lines read last (git lists them by path)
        bool kept = true; // some file of it was added or changed
        const auto endStation = [&] {
            if (key.isEmpty())
                return;
            if (kept)
                changed << key;
            else
                removedOnly = true;
        };
        const QByteArray prefix("stations/");
        for (const QByteArray &line : record.sliced(filesAt + 1).toByteArray().split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            if (tab < 1 || !line.sliced(tab + 1).startsWith(prefix))
                continue;
            const QString station = QString::fromUtf8(line.sliced(tab + 1 + prefix.size()).split('/').first());
            if (station.isEmpty())
                continue;
            if (station != key) {
                endStation();
                key = station;
                kept = false;
            }
            kept = kept || line[0] != 'D';
        }
        endStation();
        if (removedOnly)
            continue;
        if (changed.isEmpty() && parents.size() == 1) {
            // As noted(): a note names its station in its message's last line.
            const QString last = QString::fromUtf8(record.sliced(bodyAt + 1, filesAt - bodyAt - 1).toByteArray())
                                     .trimmed()
                                     .section(QLatin1Char('\n'), -1);
            if (last.startsWith(NoteMark) && last.size() > NoteMark.size())
                changed << last.mid(NoteMark.size());
        }
        learn(raw, time, parents, changed);
    }
}

QHash<QByteArray, int> TLibrary::RevisionIndex::Reach(const QByteArray &tip)
{
    load();
    if (m_known.isEmpty())
        learnFromGit(tip);
    // Each commit and folder is read once here: libgit2's cache of them
    // would only hold the whole history in memory.
    struct NoCache {
        NoCache() { git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0); }
        ~NoCache() { git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 1); }
    } noCache;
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

void TLibrary::RevisionIndex::save()
{
    if (m_pending.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_file).path());
    QFile f(m_file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(m_pending); // one write: two programs appending do not mix their lines
    m_pending.clear();
}

void TLibrary::RevisionIndex::parse(QByteArrayView line)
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

QStringList TLibrary::RevisionIndex::compute(const git_commit *c)
{
    // A history learnt from the tip back reads each commit's stations folder
    // as a parent first: kept for the parent's own turn, it is read once.
    GTree mine;
    if (m_parentTree.first == rawId(git_commit_id(c)))
        std::swap(mine.p, m_parentTree.second.p);
    else
        stationsOf(m_repo, c, mine);
    m_parentTree.first.clear();
    QStringList keys;
    if (!mine)
        return keys;
    const unsigned parents = git_commit_parentcount(c);
    std::vector<GTree> theirs(parents);
    for (unsigned p = 0; p < parents; ++p) {
        GCommit parent;
        check(git_commit_parent(parent.out(), c, p), QStringLiteral("Не удалось прочитать историю библиотеки"));
        stationsOf(m_repo, parent.get(), theirs[p]);
        if (theirs[p] && git_oid_equal(git_tree_id(theirs[p].get()), git_tree_id(mine.get())))
            return noted(c); // as that parent had them: at most a note
    }
    for (size_t i = 0; i < git_tree_entrycount(mine.get()); ++i) {
        const git_tree_entry *e = git_tree_entry_byindex(mine.get(), i);
        bool changed = true;
        for (unsigned p = 0; p < parents && changed; ++p) {
            // Both folders are sorted by name: the same place holds the same
            // station unless one was added or removed before it.
            const git_tree_entry *was = theirs[p] ? git_tree_entry_byindex(theirs[p].get(), i) : nullptr;
            if (!was || std::strcmp(git_tree_entry_name(was), git_tree_entry_name(e)) != 0)
                was = theirs[p] ? git_tree_entry_byname(theirs[p].get(), git_tree_entry_name(e)) : nullptr;
            changed = !was || !git_oid_equal(git_tree_entry_id(was), git_tree_entry_id(e));
        }
        if (changed)
            keys << QString::fromUtf8(git_tree_entry_name(e));
    }
    if (parents == 1 && theirs[0]) {
        m_parentTree.first = rawId(git_commit_parent_id(c, 0));
        std::swap(m_parentTree.second.p, theirs[0].p);
    }
    return keys;
}

} // namespace Library
