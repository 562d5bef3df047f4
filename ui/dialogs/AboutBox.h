#pragma once
#include <QString>

class QWidget;

// "О программе": the version, Qt's, the INI file and the backups folder in
// use (backupFolder empty: the default one).
QString AboutText(const QString &iniPath, const QString &backupFolder);
void ShowAboutBox(QWidget *parent, const QString &iniPath, const QString &backupFolder);
