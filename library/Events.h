#pragma once
// The events, each one function that the window and the command-line tool
// call after the operation. Each returns the commit id, empty when nothing
// changed. The message body is the difference list against the station's
// previous revision; each holds the library (TLibrary::THold) from reading
// that revision to the commit.
#include "Library.h"
#include "Snapshot.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace Library {

// A revision of the station key with the files, the message body the
// difference list against its previous revision ("Новая станция" for the first).
QString Record(TLibrary &library, const QString &key, const TSnapshot &files, const QString &summary,
               const QDateTime &when = QDateTime::currentDateTime());
// Each under key; empty: the key the configuration's names make (StationKey).
QString RecordRead(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                   const QByteArray &image, const QString &port, const QString &key = {});
QString RecordBackup(TLibrary &library, const TTerminalConfig &held, const TTankTables &heldTables,
                     const QByteArray &heldImage, const QString &key = {});
QString RecordWrite(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                    const QByteArray &image, int changes, bool verified, const QString &key = {});

// The current revision of the station (key, or the configuration's own
// key) when it holds these files already (a backup of them makes no
// revision); none otherwise.
std::optional<TRevision> HeldAlready(TLibrary &library, const TTerminalConfig &config, const TTankTables &tables,
                                     const QByteArray &image, const QString &key = {});

// Whether a revision holds what the tool read from or wrote to the station's
// controller: a read ("Чтение..."), the backup before a write ("Перед
// записью"), a write ("Записано..."); not an import from a file or a rename.
bool IsControllerRevision(const TRevision &revision);
// The station's newest such revision; none when it has none.
std::optional<TRevision> ControllerRevision(const TLibrary &library, const QString &key);

// "3 изменения", "1 изменение", "5 изменений".
QString ChangesText(int n);

} // namespace Library
