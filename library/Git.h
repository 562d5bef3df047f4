#pragma once
// Small owners of libgit2's objects and its error text, for the library's files.
#include "config/Error.h"

#include <QString>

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

// Raises "<what>" with libgit2's own text as the reason when rc < 0.
inline void check(int rc, const QString &what)
{
    if (rc < 0)
        throw TError(what, lastError(), TErrorKind::File);
}

inline QString idText(const git_oid *oid)
{
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, oid);
    return QString::fromLatin1(buf);
}

} // namespace Library
