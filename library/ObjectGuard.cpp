/*
 * Reads git objects on libgit2's behalf and turns a damaged or missing one into a failure that
 * names it. GuardObjects registers a Guard as a backend ahead of libgit2's own; reads then arrive
 * in Guard::read, which tries the packs, then the loose file, and has verify hash the bytes. A
 * failure is recorded by damaged twice, in the thread's g_last and as libgit2's error text.
 * DamageBehind later matches the two, so it has to be asked on the same thread, before another
 * libgit2 call changes the error.
 */
#include "ObjectGuard.h"

#include "config/SystemError.h"

#include <QDir>
#include <QFile>

#include <git2.h>
#include <git2/sys/odb_backend.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace Library {

namespace {

// What the reader last met on this thread: the damage, and the text it left
// as libgit2's error (a failure is this damage only while that text stands).
struct LastDamage {
    std::optional<TDamage> damage;
    // Set when the reader answered GIT_ENOTFOUND; DamageBehind then goes by the return code, since
    // the text will not have survived.
    bool missing = false;
    QByteArray text;
};
// Per thread because libgit2 keeps its last error per thread, and the two are compared.
thread_local LastDamage g_last;

QString hexOf(const git_oid *oid)
{
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, oid);
    return QString::fromLatin1(buf);
}

struct Guard {
    git_odb_backend parent; // first: libgit2 hands back this pointer
    QString objects;        // the objects folder, with a trailing '/'
    QString library;        // the repository's folder, for the words
    // Owned by the Guard and freed in freeGuard; null when it could not be opened, and read then
    // goes straight to the loose file.
    git_odb_backend *pack = nullptr;

    // Records the damage and leaves its words as libgit2's error; returns rc.
    int damaged(const git_oid *oid, const QString &what, const QString &detail, int rc = GIT_ERROR)
    {
        TDamage d{library, hexOf(oid), what, detail};
        g_last.damage = d;
        g_last.missing = rc == GIT_ENOTFOUND;
        g_last.text = QStringLiteral("объект %1 %2 (%3)").arg(d.Id, what, detail).toUtf8();
        git_error_set_str(GIT_ERROR_ODB, g_last.text.constData());
        return rc;
    }

    // The loose object's file inflated and checked. Returns 0 with the data
    // (to be freed with git_odb_backend_data_free), GIT_ENOTFOUND when there
    // is no such file, or the damage.
    int readLoose(void **data, size_t *size, git_object_t *type, const git_oid *oid)
    {
        const QString hex = hexOf(oid);
        // The first two hex digits are the folder and the rest the file name: ab12cd... is
        // ab/12cd...
        const QString name = hex.left(2) + QLatin1Char('/') + hex.mid(2);
        const QString shown = QStringLiteral(".git/objects/") + name;
        QFile file(objects + name);
        // Cleared so that a value left by an earlier call is not taken for the reason this open
        // failed.
        errno = 0;
        if (!file.open(QIODevice::ReadOnly)) {
            const int error = errno;
            // Only true absence is "not found"; a file that is there but refuses to open, for want
            // of rights say, is reported as damage.
            if (error == ENOENT || (!error && !file.exists()))
                return GIT_ENOTFOUND;
            return damaged(oid, QStringLiteral("не читается: %1").arg(FileErrorText(file, error)), shown);
        }
        errno = 0;
        QByteArray packed = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return damaged(oid, QStringLiteral("не читается: %1").arg(FileErrorText(file, errno)), shown);

        // The braces zero the allocator fields, which inflateInit reads: null there means zlib's
        // default allocator.
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return damaged(oid, QStringLiteral("не читается: не хватило памяти"), shown);
        z.next_in = reinterpret_cast<Bytef *>(packed.data());
        z.avail_in = uInt(packed.size());
        // A first guess at the inflated size, 4 times the packed one but at least 256: 50 packed
        // bytes get 256, 1000 get 4000.
        QByteArray out(qMax<qsizetype>(256, packed.size() * 4), Qt::Uninitialized);
        int rc = Z_OK;
        const char *why = nullptr;
        for (;;) {
            // Worked out afresh on each pass, as a resize may have moved the buffer.
            z.next_out = reinterpret_cast<Bytef *>(out.data()) + z.total_out;
            z.avail_out = uInt(out.size() - qsizetype(z.total_out));
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                break;
            if (rc == Z_OK || rc == Z_BUF_ERROR) {
                // Full output is looked at before spent input: zlib may have taken in the whole
                // file and still hold bytes to write. The buffer doubles (4000, then 8000) and
                // inflate runs again.
                if (z.avail_out == 0) {
                    if (out.size() > (qsizetype(1) << 30)) {
                        why = "too large";
                        break;
                    }
                    out.resize(out.size() * 2);
                    continue;
                }
                // There was room to write and nothing left to read, yet no end of stream. Another
                // pass could make no progress, so without this break the loop would never end.
                if (z.avail_in == 0) {
                    why = "cut short"; // the stream needs more than the file holds
                    break;
                }
                if (rc == Z_OK)
                    continue;
            }
            why = z.msg ? z.msg : "not a zlib stream";
            break;
        }
        const qsizetype total = qsizetype(z.total_out);
        // why may point at zlib's own message, a static string, so it can still be used after this
        // call.
        inflateEnd(&z);
        if (why && std::strcmp(why, "cut short") == 0)
            return damaged(oid, QStringLiteral("обрезан"),
                           QStringLiteral("%1: %2 байт, сжатые данные оборваны").arg(shown).arg(packed.size()));
        if (why)
            return damaged(oid, QStringLiteral("испорчен"), QStringLiteral("%1: %2").arg(shown, QLatin1String(why)));
        // The buffer was never initialised past total; cutting it keeps stray bytes out of the
        // searches for the header's separators.
        out.truncate(total);

        // "<type> <length>\0<data>"
        const qsizetype nul = out.indexOf('\0');
        const qsizetype space = out.indexOf(' ');
        bool ok = false;
        // For "blob 12\0" the space is at 4 and the NUL at 7, so mid(5, 2) gives "12". With a
        // separator missing or out of order ok stays false and the header is refused below.
        const qulonglong length = nul > space && space > 0 ? out.mid(space + 1, nul - space - 1).toULongLong(&ok) : 0;
        const git_object_t kind = space > 0 ? git_object_string2type(out.left(space).constData()) : GIT_OBJECT_INVALID;
        if (!ok || !git_object_typeisloose(kind))
            return damaged(oid, QStringLiteral("испорчен"), QStringLiteral("%1: неверный заголовок").arg(shown));
        // Continuing the example, 20 inflated bytes leave 20 - 7 - 1 = 12 of data, as the header
        // says.
        if (qulonglong(total - nul - 1) != length)
            return damaged(oid, QStringLiteral("испорчен"),
                           QStringLiteral("%1: %2 байт вместо %3").arg(shown).arg(total - nul - 1).arg(length));
        const int checked = verify(oid, out.constData() + nul + 1, size_t(length), kind, shown);
        if (checked < 0)
            return checked;
        *data = git_odb_backend_data_alloc(&parent, qMax<size_t>(1, size_t(length)));
        // At least one byte is requested above even for an empty object, so null here can only
        // mean that memory ran out.
        if (!*data)
            return damaged(oid, QStringLiteral("не читается: не хватило памяти"), shown);
        std::memcpy(*data, out.constData() + nul + 1, size_t(length));
        *size = size_t(length);
        *type = kind;
        return 0;
    }

    // The data's id is the object's own.
    int verify(const git_oid *oid, const void *data, size_t size, git_object_t kind, const QString &shown)
    {
        git_oid id;
        // Git's id hashes the type and length along with the data, so a sound object lying under
        // another's name fails here too.
        if (git_odb_hash(&id, data, size, kind) < 0 || !git_oid_equal(&id, oid))
            return damaged(oid, QStringLiteral("испорчен"),
                           QStringLiteral("%1: содержимое не совпадает с номером объекта").arg(shown));
        return 0;
    }

    // Only a pack's "not found" leads on to the loose file; any other pack failure ends the read
    // as damage. The record is cleared first, so g_last speaks of the latest read alone.
    int read(void **data, size_t *size, git_object_t *type, const git_oid *oid)
    {
        g_last = {};
        // As git and libgit2 do: a packed object first, then a loose one.
        if (pack) {
            const int rc = pack->read(data, size, type, pack, oid);
            if (rc == 0) {
                const int checked = verify(oid, *data, *size, *type, QStringLiteral("пакет в .git/objects/pack"));
                if (checked < 0) {
                    // The pack reader allocated this buffer, and on failure the caller gets no
                    // data to free.
                    git_odb_backend_data_free(&parent, *data);
                    *data = nullptr;
                }
                return checked;
            }
            if (rc != GIT_ENOTFOUND) {
                // The pack's message is copied into the detail before damaged puts its own text in
                // libgit2's error.
                const git_error *e = git_error_last();
                return damaged(oid, QStringLiteral("испорчен"),
                               QStringLiteral("пакет в .git/objects/pack: %1")
                                   .arg(e && e->message ? QString::fromUtf8(e->message) : QString()));
            }
        }
        const int rc = readLoose(data, size, type, oid);
        if (rc == GIT_ENOTFOUND)
            return damaged(oid, QStringLiteral("отсутствует"), QStringLiteral("нет ни в .git/objects, ни в пакетах"),
                           GIT_ENOTFOUND);
        return rc;
    }
};

// Works only while parent stays at offset zero in Guard.
Guard *guardOf(git_odb_backend *b) { return reinterpret_cast<Guard *>(b); }

int readObject(void **data, size_t *size, git_object_t *type, git_odb_backend *b, const git_oid *oid)
{
    return guardOf(b)->read(data, size, type, oid);
}

// Reads and checks the whole object just to learn its size and type, so damage shows up here as
// well, at the cost of a full read.
int readHeader(size_t *size, git_object_t *type, git_odb_backend *b, const git_oid *oid)
{
    void *data = nullptr;
    const int rc = guardOf(b)->read(&data, size, type, oid);
    if (rc == 0)
        git_odb_backend_data_free(b, data);
    return rc;
}

// Lets the pack reader notice packs added since; loose files need nothing, being opened anew at
// each read.
int refresh(git_odb_backend *b)
{
    Guard *g = guardOf(b);
    return g->pack && g->pack->refresh ? g->pack->refresh(g->pack) : 0;
}

// libgit2 calls every backend's foreach: the objects are the others' to list.
int foreachObject(git_odb_backend *, git_odb_foreach_cb, void *) { return 0; }

// Called by libgit2 when the object database goes, and by GuardObjects when the backend was not
// accepted.
void freeGuard(git_odb_backend *b)
{
    Guard *g = guardOf(b);
    if (g->pack)
        g->pack->free(g->pack);
    delete g;
}

} // namespace

void GuardObjects(git_repository *repo)
{
    git_odb *odb = nullptr;
    if (git_repository_odb(&odb, repo) < 0)
        throw TError(QStringLiteral("Не удалось открыть хранилище объектов библиотеки"),
                     QString::fromUtf8(git_error_last() ? git_error_last()->message : ""), TErrorKind::File);
    auto *g = new Guard{};
    git_odb_init_backend(&g->parent, GIT_ODB_BACKEND_VERSION);
    // Writing and existence checks stay null, which leaves them to libgit2's own backends.
    g->parent.read = readObject;
    g->parent.read_header = readHeader;
    g->parent.refresh = refresh;
    g->parent.foreach = foreachObject;
    g->parent.free = freeGuard;
    const QString path = QString::fromUtf8(git_repository_path(repo));
    g->objects = path + QStringLiteral("objects/");
    // Null for a bare repository, whose own folder is then the one named in messages.
    const char *workdir = git_repository_workdir(repo);
    g->library = QDir::toNativeSeparators(QDir::cleanPath(workdir ? QString::fromUtf8(workdir) : path));
    if (git_odb_backend_pack(&g->pack, g->objects.toUtf8().constData()) < 0)
        g->pack = nullptr; // a pack folder that cannot be read: libgit2's own reader says so
    // Before libgit2's own readers (loose 1, packed 2).
    const int rc = git_odb_add_backend(odb, &g->parent, 1000);
    // Drops only the reference taken above; the repository keeps the database and the guard in it.
    git_odb_free(odb);
    if (rc < 0) {
        // The database takes ownership only on success, so here the guard is still ours to free.
        freeGuard(&g->parent);
        throw TError(QStringLiteral("Не удалось открыть хранилище объектов библиотеки"),
                     QString::fromUtf8(git_error_last() ? git_error_last()->message : ""), TErrorKind::File);
    }
}

std::optional<TDamage> DamageBehind(int rc)
{
    // The record outlives the failure that made it, so its presence alone proves nothing about rc:
    // the error's class and text must agree too.
    if (rc >= 0 || !g_last.damage)
        return std::nullopt;
    const git_error *e = git_error_last();
    if (!e || e->klass != GIT_ERROR_ODB)
        return std::nullopt;
    // A missing object: libgit2 put its own "object not found" in the reader's place.
    if (g_last.missing ? rc == GIT_ENOTFOUND : (e->message && g_last.text == e->message))
        return g_last.damage;
    return std::nullopt;
}

TError DamagedError(const TDamage &damage)
{
    // Id and What run together as a sentence, "объект ab12... обрезан"; the technical detail
    // travels separately.
    return TError(QStringLiteral("Библиотека станций %1 повреждена: объект %2 %3")
                      .arg(damage.Library, damage.Id, damage.What),
                  QStringLiteral("Проверьте её командой git fsck в папке библиотеки и восстановите повреждённое из "
                                 "общего хранилища или резервной копии"),
                  TErrorKind::File, damage.Detail);
}

} // namespace Library
