#pragma once
#include <QString>

class QWidget;

// The file dialog of the window's .cfg commands (open, save, compare): it
// starts in the folder last used for .cfg files (FileHistory), with selected
// (a file, or a bare name offered in that folder) selected. Empty: the user
// chose no file.
QString ChooseCfgFileInDialog(QWidget *parent, bool save, const QString &iniPath, const QString &selected);
