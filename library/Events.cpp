/*
 * Turns a read, a backup or a write of a controller into a library revision. Each event function
 * picks the station's key, builds the files with snapshotFor and hands them to Record, which
 * compares them with the current revision for the message body and commits. The opening words of
 * the summary are the only mark of the event's kind, and IsControllerRevision later reads them
 * back.
 */
#include "Events.h"

#include "Git.h"
#include "config/ConfigDiff.h"

#include <QStringList>

namespace Library {

namespace {

// The tables text of the current revision goes into MakeSnapshot along with the new data; a new
// station passes an empty one. The result therefore depends on the library's state, and the
// recording functions call this under their hold.
TSnapshot snapshotFor(TLibrary &library, const QString &key, const TTerminalConfig &config,
                      const TTankTables &tables, const QByteArray &image)
{
    const QByteArray previous = library.HasStation(key) ? library.Current(key).Tables : QByteArray();
    return MakeSnapshot(config, tables, image, previous);
}

} // namespace

QString Record(TLibrary &library, const QString &key, const TSnapshot &files, const QString &summary,
               const QDateTime &when)
{
    const TLibrary::THold hold(library); // the previous revision read is the commit's parent
    TTerminalConfig before = EmptyConfig(), after = EmptyConfig();
    TTankTables beforeTables, afterTables;
    FromSnapshot(files, after, afterTables);
    QString body;
    // With no earlier revision there is nothing to compare, and the body just says that the
    // station is new.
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

QString RecordRead(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                   const QByteArray &image, const QString &port, const QString &station)
{
    // Taken before snapshotFor reads the current tables, and taken again inside Record, so THold
    // has to allow nesting. Without the outer hold another commit could come between the two
    // reads.
    const TLibrary::THold hold(library);
    const QString key = station.isEmpty() ? StationKey(config) : station;
    return Record(library, key, snapshotFor(library, key, config, tables, image),
                  port.isEmpty() ? QStringLiteral("Чтение") : QStringLiteral("Чтение, %1").arg(port));
}

QString RecordBackup(TLibrary &library, const TTerminalConfig &held, const TTankTables &heldTables,
                     const QByteArray &heldImage, const QString &station)
{
    const TLibrary::THold hold(library);
    const QString key = station.isEmpty() ? StationKey(held) : station;
    return Record(library, key, snapshotFor(library, key, held, heldTables, heldImage),
                  QStringLiteral("Перед записью"));
}

// The verified flag alters only the wording: 3 changes with verified set give "Записано и
// проверено: 3 изменения".
QString RecordWrite(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                    const QByteArray &image, int changes, bool verified, const QString &station)
{
    const TLibrary::THold hold(library);
    const QString key = station.isEmpty() ? StationKey(config) : station;
    const QString what = verified ? QStringLiteral("Записано и проверено") : QStringLiteral("Записано без проверки");
    return Record(library, key, snapshotFor(library, key, config, tables, image),
                  QStringLiteral("%1: %2").arg(what, ChangesText(changes)));
}

// Builds the snapshot just as the recording functions do and compares it whole with the current
// one, so equal means that recording it would change nothing. It takes no hold itself.
std::optional<TRevision> HeldAlready(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                                     const QByteArray &image, const QString &station)
{
    const QString key = station.isEmpty() ? StationKey(config) : station;
    if (!library.HasStation(key) || !(snapshotFor(library, key, config, tables, image) == library.Current(key)))
        return std::nullopt;
    return library.Resolve(key, {});
}

// Matches the summaries made by RecordRead, RecordBackup and RecordWrite by their first words.
// Rewording one there without changing it here would hide those revisions from ControllerRevision.
// "Записано" covers both forms of a write.
bool IsControllerRevision(const TRevision &revision)
{
    return revision.Summary.startsWith(QStringLiteral("Чтение")) || revision.Summary.startsWith(QStringLiteral("Перед записью"))
        || revision.Summary.startsWith(QStringLiteral("Записано"));
}

std::optional<TRevision> ControllerRevision(const TLibrary &library, const QString &key)
{
    // The first match wins, so the answer is the newest only because Log lists revisions from the
    // newest down.
    for (const TRevision &r : library.Log(key))
        if (IsControllerRevision(r))
            return r;
    return std::nullopt;
}

QString ChangesText(int n) { return plural(n, "изменение", "изменения", "изменений"); }

} // namespace Library
