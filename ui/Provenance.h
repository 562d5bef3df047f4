#pragma once
// Where the pages came from, in the words the window shows: the title after
// a read or a write (the controller's port, the station, the time), a
// library revision's name and the question that it would replace edits, and
// the station's newest revision that the library holds from a port, offered
// when a read from that port fails.
#include "config/TerminalConfig.h"
#include "library/Library.h"

#include <QDateTime>
#include <QString>

#include <optional>

class QWidget;
class TError;
class TStationDocument;

namespace Provenance {

// The window's title: where the pages came from (name), "[*]" where Qt
// shows the mark of unsaved edits, and the program with its version.
QString WindowTitle(const QString &name, bool modified);
// "Контроллер COM1: АЗС 7, считано 18.12.2026 01:45" (written: "записано").
QString ControllerTitle(const QString &controller, const TTerminalConfig &config, bool written,
                        const QDateTime &when = QDateTime::currentDateTime());
// "АЗС №7 (Тарн_АЗС__7), ревизия «Чтение, COM1» от 18.12.2026 01:45:07, Иван
// Петров" for the station's label (Library::StationLabel) and revision:
// named by its kind, time and author, never by its id.
QString RevisionTitle(const QString &station, const Library::TRevision &revision);
// The consequence the question about unsaved edits names: "Ревизия станции
// АЗС №7 (Тарн_АЗС__7) от 18.12.2026 01:45:07 («Чтение, COM1») заменит их."
// The station's name comes from the library at libraryPath.
QString RevisionReplaces(const QString &libraryPath, const QString &station, const Library::TRevision &revision);
// The station's label (Library::StationLabel) in the library at libraryPath;
// the key alone when the library cannot be read.
QString StationLabel(const QString &libraryPath, const QString &station);

// A station's revision in the library.
struct TStationRevision {
    QString Station; // its key
    Library::TRevision Revision;
};
// The newest revision of the station whose latest read from port ("COM1")
// the library holds; none when the library (at libraryPath) has no read from
// that port or cannot be opened.
std::optional<TStationRevision> LastRevisionFromPort(const QString &libraryPath, const QString &port);

// A read from port failed: when the library holds a read of a station from
// that port, the failure's box offers its newest revision ("Открыть
// последнюю ревизию"), which opens onto document when chosen. False when
// there is nothing to offer: the caller shows the failure.
bool OfferLastRevision(const TError &failure, const QString &libraryPath, const QString &port, QWidget *parent,
                       TStationDocument &document);

} // namespace Provenance
