#pragma once
// A station's files in the library, and its key (the folder's name):
//
//   stations/<key>/station.cfg   the .cfg as the tool saves it
//   stations/<key>/config        the controller's "config", byte for byte
//   stations/<key>/tanks.tbl     its "tanks.tbl" (absent when no table was read)
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QByteArray>
#include <QString>

namespace Library {

// One station's files at one revision; an empty array: the file is absent.
struct TSnapshot {
    QByteArray Cfg;
    QByteArray Image;
    QByteArray Tables;
    bool operator==(const TSnapshot &o) const { return Cfg == o.Cfg && Image == o.Image && Tables == o.Tables; }
};

// The station's key: organisation and name joined by '_', every character
// other than a letter, a digit, '-' or '_' made '_', cut to 80 characters;
// "controller" when both are empty.
QString StationKey(const TTerminalConfig &config);
// The key as a user typed it, made safe the same way; empty when nothing is left.
QString CleanKey(const QString &text);

// The files for a configuration: the .cfg (tables not loaded go without
// their `tbl`), image (ConfigToImage(config) when empty) and the loaded
// tables' bytes; a table not loaded keeps its bytes from previousTables.
TSnapshot MakeSnapshot(const TTerminalConfig &config, const TTankTables &tables, const QByteArray &image,
                       const QByteArray &previousTables = {});
// The configuration the files hold: the image, the .cfg over it.
void FromSnapshot(const TSnapshot &files, TTerminalConfig &config, TTankTables &tables);

} // namespace Library
