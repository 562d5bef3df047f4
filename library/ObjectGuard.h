#pragma once
// The objects as the library reads them. libgit2 1.5 inflates a loose object
// whose file is cut short for ever (no output, a processor busy, no signal
// acted on), and names no object when a pack is damaged. A reader put before
// libgit2's own reads every object first: a loose one whole and checked (the
// compressed stream to its end, the header's length, the id), a packed one
// through libgit2's pack reader, its result checked the same way. A damaged
// or missing object is then a failure that names it (DamageBehind), which the
// library raises as the library's damage (DamagedError). Internal to library/.
#include "config/Error.h"

#include <QString>

#include <optional>

struct git_repository;

namespace Library {

// Puts the reader before libgit2's own in the repository's object database.
void GuardObjects(git_repository *repo);

struct TDamage {
    QString Library; // the repository's folder
    QString Id;      // the object's full id
    QString What;    // in words: "обрезан", "испорчен", "отсутствует", "не читается: нет прав"
    QString Detail;  // where and the technical reason: the file, zlib's or libgit2's words
};

// The damaged or missing object behind libgit2's failure rc on this thread,
// when the failure is one.
[[nodiscard]] std::optional<TDamage> DamageBehind(int rc);

// "Библиотека станций DIR повреждена: объект ID обрезан", git fsck advised.
[[nodiscard]] TError DamagedError(const TDamage &damage);

} // namespace Library
