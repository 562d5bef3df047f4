/*
 * Records what happened to a station in the library and reports a failure as a line of Russian
 * text instead of an exception. Recorder packs the settings, link and station into callbacks; its
 * Record calls RecordEvent, which opens the library afresh, finds the station's key under a hold
 * and passes the event to the function for its kind. AlreadyHeld opens the library as well, but
 * only to look.
 */
#include "Recorder.h"

#include "Events.h"
#include "Library.h"
#include "Roster.h"
#include "config/Error.h"

#include <QDir>
#include <QStringList>

namespace Library {

namespace {

// The failure as one line: its message, then each line of its reason.
QString why(const TError &e)
{
    // Message "A" with the reason "b\n  c" becomes "A: b: c".
    QStringList parts{e.Message()};
    for (const QString &line : e.Reason().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        parts << line.trimmed();
    return parts.join(QStringLiteral(": "));
}

} // namespace

QString RecordEvent(const TSettings &settings, const TStationEvent &event, const QString &link,
                    const QString &station)
{
    // An empty path means no library is kept. Config is needed even for an incident, because the
    // station's key is derived from it.
    if (settings.Path.isEmpty() || !event.Config || !event.Tables)
        return {};
    try {
        // Creates the library when the folder is absent or empty; a failure to open it is caught
        // below like any other.
        TLibrary library(settings.Path);
        library.SetAuthor(settings.Author, settings.Email);
        // Declared after library, so it is released before the library is destroyed. Commits made
        // inside nest their own holds in it.
        const TLibrary::THold hold(library); // the roster read is the one the commit follows
        const QString key = EventStationKey(library, *event.Config, link, station);
        switch (event.Kind) {
        case TStationEvent::TKind::Read:
            RecordRead(library, *event.Config, *event.Tables, event.Image, event.Port, key);
            break;
        case TStationEvent::TKind::Backup:
            RecordBackup(library, *event.Config, *event.Tables, event.Image, key);
            break;
        case TStationEvent::TKind::Write:
            RecordWrite(library, *event.Config, *event.Tables, event.Image, event.Changes, event.Verified, key);
            break;
        case TStationEvent::TKind::Incident:
            RecordIncident(library, key, event.Stopped, event.Note);
            break;
        }
    } catch (const TError &e) {
        // Each kind has its own wording, so the user learns which step was not recorded.
        switch (event.Kind) {
        case TStationEvent::TKind::Read:
            return QStringLiteral("Библиотека станций: %1").arg(why(e));
        case TStationEvent::TKind::Backup:
            return QStringLiteral("Библиотека станций не приняла резервную копию (%1)").arg(why(e));
        case TStationEvent::TKind::Write:
            return QStringLiteral("Библиотека станций: записанное не сохранено: %1").arg(why(e));
        case TStationEvent::TKind::Incident:
            return QStringLiteral("Библиотека станций: прерванная запись не отмечена: %1").arg(why(e));
        }
    }
    // Empty text means that nothing failed.
    return {};
}

TStationRecorder Recorder(const TSettings &settings, const QString &link, const QString &station)
{
    TStationRecorder recorder;
    // Without a path the recorder goes back as constructed, with no callback set here.
    if (settings.Path.isEmpty())
        return recorder;
    // Captured by value, so the callback may outlive the arguments of Recorder.
    recorder.Record = [settings, link, station](const TStationEvent &event) {
        return RecordEvent(settings, event, link, station);
    };
    const QString path = QDir::toNativeSeparators(settings.Path);
    recorder.Name = QStringLiteral("библиотека станций");
    recorder.WillGo = QStringLiteral("библиотека станций, ревизия «Перед записью» (%1)").arg(path);
    recorder.Went = QStringLiteral("в библиотеке станций %1").arg(path);
    // Answers with the revision that already holds this configuration, as in «Чтение, COM3» от
    // 01.12.2026 09:30, or with an empty string. It takes no hold, so the answer is true of the
    // moment it was read.
    recorder.AlreadyHeld = [settings, path, link, station](const TStationEvent &event) {
        if (!event.Config || !event.Tables)
            return QString();
        try {
            // With create off, merely asking does not make a repository; an absent one raises and
            // ends in the empty answer below.
            TLibrary library(settings.Path, false); // none yet holds nothing
            const QString key = EventStationKey(library, *event.Config, link, station);
            const auto held = HeldAlready(library, *event.Config, *event.Tables, event.Image, key);
            if (!held)
                return QString();
            return QStringLiteral("библиотека станций, ревизия «%1» от %2 (%3)")
                .arg(held->Summary, held->When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")), path);
        } catch (const TError &) {
            return QString(); // the backup's own recording says what fails
        }
    };
    return recorder;
}

} // namespace Library
