#pragma once
// The fleet's template check, offline: every chosen station's newest revision
// in the library against a template (config/Template.h), with the
// whole-configuration check of the configuration the template would make.
// No link is opened and nothing is committed. The command-line tool's
// `fleet check` and the window's «Проверить по шаблону…» both use it:
//
//   const Library::TLibrary library(path, false);
//   Fleet::TFleetCheck check(library, ParseTemplate(bytes, name));
//   for (const QString &key : check.Choose(named, group))
//       Fleet::TStationCheck c = check.Check(key);
#include "config/ConfigCheck.h"
#include "config/Error.h"
#include "config/Template.h"
#include "library/Library.h"
#include "library/Roster.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Fleet {

enum class TCheckResult { Complies, Differs, NoRevision, Failed };

// One station against the template.
struct TStationCheck {
    QString Key;
    QString Name; // the roster's; empty when the roster has no name for it
    TCheckResult Result = TCheckResult::NoRevision;
    // Differs: the template's fields its newest revision holds otherwise, in
    // the template's order.
    QList<TTemplateDifference> Differs;
    // Complies and Differs: the whole-configuration check of the newest
    // revision with the template applied.
    TFindings Findings;
    // Failed: "Не удалось прочитать новейшую ревизию станции KEY" with the reason.
    TError Error{QString()};
};

// How many stations came out each way.
struct TCheckCounts {
    int Complies = 0;
    int Differs = 0;
    int NoRevision = 0;
    int Failed = 0;

    void Add(TCheckResult result);
    int Total() const { return Complies + Differs + NoRevision + Failed; }
    // "Итого 3 станции: соответствуют 1, отличаются 1, без ревизии 1", and
    // ", ревизия не прочитана N" when some could not be read.
    QString Summary() const;
};

// "complies", "differs", "no-revision", "failed".
QString CheckResultName(TCheckResult result);

// "3 станции", "1 поле", "5 полей": a count with its noun in Russian's plural.
QString CountWords(int n, const char *one, const char *few, const char *many);

class TFleetCheck {
public:
    // The roster and the stations of library are read here; the library must
    // outlive the check.
    TFleetCheck(const Library::TLibrary &library, TTemplate wanted);

    const TTemplate &Template() const { return m_template; }
    const Library::TRoster &Roster() const { return m_roster; }
    bool InLibrary(const QString &key) const { return m_inLibrary.contains(key); }

    // The stations a check takes, sorted by key and each once: those named
    // (by a key of the roster or of the library) and the group's of the
    // roster; with neither, every station of the roster (without a roster,
    // every station of the library). Raises TError (kind Input) for a key
    // that is in neither, and for a group no station of the roster is in.
    [[nodiscard]] QStringList Choose(const QStringList &named, const std::optional<QString> &group = {}) const;

    // The station against the template; a revision that cannot be read is
    // Failed, never raised.
    [[nodiscard]] TStationCheck Check(const QString &key) const;

private:
    const Library::TLibrary &m_library;
    TTemplate m_template;
    Library::TRoster m_roster;
    QSet<QString> m_inLibrary;
};

} // namespace Fleet
