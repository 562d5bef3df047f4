/*
 * Turns times, station names and library revisions into the window's Russian titles and questions,
 * and finds a revision to offer when a controller read fails. The library is opened afresh from
 * its path on each lookup, and nothing is kept between calls. StationLabel and
 * LastRevisionFromPort absorb a TError from the library, so one that cannot be read costs a label
 * or an offer but adds no failure. OfferLastRevision builds on that search, shows the box and, if
 * asked, loads the revision into the document.
 */
#include "Provenance.h"

#include "ErrorBox.h"
#include "StationDocument.h"
#include "StandardButtons.h"
#include "TextFit.h"
#include "config/Error.h"
#include "library/Roster.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace Provenance {

namespace {

QString timeText(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// A revision's time: to the second, two taken in one minute apart.
QString revisionTime(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

QString StationLabel(const QString &libraryPath, const QString &station)
{
    try {
        const Library::TLibrary library(libraryPath, false);
        return Library::StationLabel(Library::StationName(library, station), station);
    } catch (const TError &) {
        return station;
    }
}

QString WindowTitle(const QString &name, bool modified)
{
    const QString app = QStringLiteral("tarn-conf v" TARN_VERSION);
    // Qt shows "[*]" as an asterisk while the window is marked modified and drops it otherwise, so
    // a named title can carry it at all times.
    if (!name.isEmpty())
        return name + QStringLiteral("[*] - ") + app;
    return modified ? app + QStringLiteral("[*]") : app;
}

QString ControllerTitle(const QString &controller, const TTerminalConfig &config, bool written, const QDateTime &when)
{
    // Trimmed so that a name of spaces alone counts as none, and the title then goes without a
    // station.
    const QString station = FieldToStr(config.azsinfo.name, 19).trimmed();
    const QString done = written ? QStringLiteral("записано") : QStringLiteral("считано");
    const QString what = QStringLiteral("%1 %2").arg(done, timeText(when));
    return station.isEmpty() ? QStringLiteral("%1: %2").arg(controller, what)
                             : QStringLiteral("%1: %2, %3").arg(controller, station, what);
}

QString RevisionTitle(const QString &station, const Library::TRevision &revision)
{
    QString title = QStringLiteral("%1, ревизия «%2» от %3").arg(station, revision.Summary, revisionTime(revision.When));
    if (!revision.Author.isEmpty())
        title += QStringLiteral(", ") + revision.Author;
    return title;
}

QString RevisionReplaces(const QString &libraryPath, const QString &station, const Library::TRevision &revision)
{
    return QStringLiteral("Ревизия станции %1 от %2 («%3») заменит их.")
        .arg(StationLabel(libraryPath, station), revisionTime(revision.When), revision.Summary);
}

std::optional<TStationRevision> LastRevisionFromPort(const QString &libraryPath, const QString &port)
{
    // QDir takes an empty path as the current directory, so the empty path needs its own test.
    if (libraryPath.isEmpty() || !QDir(libraryPath).exists())
        return std::nullopt;
    const QString read = QStringLiteral("Чтение, %1").arg(port);
    std::optional<TStationRevision> found;
    QDateTime lastRead;
    try {
        const Library::TLibrary library(libraryPath, false);
        for (const QString &station : library.Stations()) {
            const QList<Library::TRevision> log = library.Log(station);
            for (const Library::TRevision &revision : log) {
                // The whole summary must match, so a search for COM1 does not take a read from
                // COM10.
                if (revision.Summary != read)
                    continue;
                // Stations compete by the time of their read, but the revision kept is the first
                // in the log, which may be newer than that read. If A was read at 10:00 and has a
                // revision of 12:00, and B was read at 11:00, B wins, since 11:00 is later than
                // lastRead. On equal times the station found first stays.
                if (!found || revision.When > lastRead) {
                    found = TStationRevision{station, log.first()};
                    lastRead = revision.When;
                }
                break; // the station's latest read from the port
            }
        }
    } catch (const TError &) {
        return std::nullopt; // a library that cannot be read offers nothing
    }
    return found;
}

bool OfferLastRevision(const TError &failure, const QString &libraryPath, const QString &port, QWidget *parent,
                       TStationDocument &document)
{
    const std::optional<TStationRevision> last = LastRevisionFromPort(libraryPath, port);
    if (!last)
        return false;
    const TStationRevision &found = *last;
    const QString offer = QStringLiteral("В библиотеке станций есть последняя ревизия станции %1 с этого порта: "
                                         "%2 («%3»).")
                              .arg(found.Station, timeText(found.Revision.When), found.Revision.Summary);
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(failure) + QStringLiteral("\n\n") + offer,
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    if (!failure.Details().isEmpty())
        box.setDetailedText(failure.Details());
    QPushButton *open = box.addButton(QStringLiteral("Открыть последнюю ревизию"), QMessageBox::AcceptRole);
    open->setObjectName(QStringLiteral("btnOpenLastRevision"));
    QAbstractButton *ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(qobject_cast<QPushButton *>(ok));
    // Enter and Escape both lead to OK, so dismissing the box leaves the pages alone.
    box.setEscapeButton(ok);
    RussianButtonTexts(&box);
    FitTitle(&box);
    box.exec();
    if (box.clickedButton() == open)
        document.LoadRevision(libraryPath, found.Station, found.Revision);
    // True even when OK was chosen: the box has already shown the failure, and the caller need not
    // show it again.
    return true;
}

} // namespace Provenance
