#pragma once
#include "TankTable.h"
#include "TerminalConfig.h"

#include <QByteArray>
#include <QString>

#include <array>

class QSettings;

// The ".cfg" configuration file: an XML document carrying the whole
// configuration and the calibration tables of the tanks in use. Texts travel
// as the fields' raw 1251 bytes, so every byte of a field round-trips.

// The whole document, bytes exactly as written to a file. withoutTable[i]
// true: tank i is written without its `tbl` element (its table could not be
// read from the controller).
[[nodiscard]] QByteArray WriteCfg(const TTerminalConfig &config, const TTankTables &tables,
                                  const std::array<bool, 16> &withoutTable = {});

// Parses the document; on any error throws TError (the message names the
// problem and, for malformed XML, its byte offset, line and column) and
// changes nothing. A well-formed document without any of the configuration's
// elements under its document element (an HTML page) is refused too (kind
// Input). On success: config is reset (ResetConfig) and filled;
// azsinfo and printer keep their values where the file lacks them, cut_type and
// copy_doc always; tables are reset (ResetTankTables) and those the file
// carries are filled and marked Loaded and Modified.
void ReadCfg(const QByteArray &document, TTerminalConfig &config, TTankTables &tables,
             const QString &legacyOperPassword);

// The legacy default operator password, given to users.oper_psw when a file
// has the older `admin` element instead of `users`. Key "legacy/oper_psw".
QString LegacyOperPassword(const QSettings &settings);
