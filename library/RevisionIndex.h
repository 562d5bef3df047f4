#pragma once
// The revisions' index: for each commit its time, its parents and the
// stations whose folder differs from every parent's (a merge that took one
// side's folder unchanged changed none). It follows from the history alone
// and is kept in the repository's own folder, .git/tarn-conf/revisions, a
// line a commit:
//   <id> <commit time> <parent ids, separated by ',', or '-'> <keys, separated by '/'>
// (no folder name holds '/'), so that a log neither reads a thousand
// stations' folders at each of twenty thousand commits nor unpacks the
// commits themselves. A missing or damaged line is made again from git; a
// whole missing file, from one `git log` where the git command is installed
// (a library filled or cloned by another program: as quick as git's own log).
// Internal to library/: TLibrary keeps one.
#include "Git.h"
#include "Library.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace Library {

class TLibrary::RevisionIndex {
public:
    struct Node {
        qint64 Time = 0;
        QList<QByteArray> Parents; // raw ids
        QStringList Changed;
    };

    explicit RevisionIndex(git_repository *repo);
    ~RevisionIndex();

    // The commit (a raw id) as the file or, failing it, git says.
    Node Get(const QByteArray &raw);
    // Learns a commit that changed the stations named.
    Node Add(const git_commit *c, const QStringList &changed);
    // Every commit tip reaches, and how many of them are its children;
    // what the file lacked is learnt from git.
    QHash<QByteArray, int> Reach(const QByteArray &tip);
    // Appends what was learnt; a file that cannot be written only costs time.
    void save();

private:
    void load();
    void parse(QByteArrayView line);
    Node learn(const QByteArray &raw, qint64 time, const QList<QByteArray> &parents, const QStringList &changed);
    void learnFromGit(const QByteArray &tip);
    QStringList compute(const git_commit *c);

    git_repository *m_repo;
    QString m_file;
    QHash<QByteArray, Node> m_known;
    QByteArray m_pending;
    bool m_loaded = false;
    // The stations folder of the last commit's parent (compute).
    std::pair<QByteArray, Ptr<git_tree, git_tree_free>> m_parentTree;
};

} // namespace Library
