#pragma once
#include "TankTable.h"
#include "TerminalConfig.h"

#include <QByteArray>
#include <QSet>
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
// Input), and so is one in UTF-16, by its encoding. On success: config is reset (ResetConfig) and filled;
// azsinfo and printer keep their values where the file lacks them, cut_type and
// copy_doc always; tables are reset (ResetTankTables) and those the file
// carries are filled and marked Loaded and Modified.
// present, when given, gets the sections the file carries (TCfgSections).
void ReadCfg(const QByteArray &document, TTerminalConfig &config, TTankTables &tables,
             const QString &legacyOperPassword, QSet<QString> *present = nullptr);

// The sections of a .cfg by their names as the tool writes them: "azsinfo",
// "fuels", "tanks", "pumps", "modem", "printer", "www", "host", "users". A
// file of older versions carries "gprs", "http" and "admin" for modem, www
// and users. A file without azsinfo or printer leaves them as they were; one
// without any of the others has them cleared (fuels: the one fuel of older
// versions), which written to a controller clears them there.
using TCfgSections = QSet<QString>;
// Every section: what a file the tool wrote carries.
[[nodiscard]] TCfgSections AllCfgSections();

// The legacy default operator password, given to users.oper_psw when a file
// has the older `admin` element instead of `users`. Key "legacy/oper_psw".
QString LegacyOperPassword(const QSettings &settings);
