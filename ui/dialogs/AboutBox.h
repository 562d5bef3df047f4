#pragma once
#include <QString>

class QWidget;

// Where the backups before a write go: the station library's revisions
// "Перед записью" (libraryPath not empty), files in backupFolder (empty: the
// default folder) without a library or with flat beside it.
struct TBackupPlace {
    QString LibraryPath;
    QString Folder;
    bool Flat = false;
};

// "О программе": the version, Qt's, the INI file and where the backups go.
QString AboutText(const QString &iniPath, const TBackupPlace &backups);
void ShowAboutBox(QWidget *parent, const QString &iniPath, const TBackupPlace &backups);
