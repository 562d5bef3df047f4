#include "CfgFileDialog.h"

#include "FileChoice.h"

QString ChooseCfgFileInDialog(QWidget *parent, bool save, const QString &iniPath, const QString &selected)
{
    TFileChoice choice;
    choice.Kind = FileHistory::TKind::Config;
    choice.Save = save;
    choice.ObjectName = save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog");
    choice.Filters = {QStringLiteral("Конфигурация (*.cfg)"), QStringLiteral("Все файлы (*)")};
    choice.DefaultSuffix = QStringLiteral("cfg");
    choice.Selected = selected;
    // The save asks about an existing file itself; a missing file to open is said by the open.
    choice.ConfirmOverwrite = false;
    choice.MustExist = false;
    return ChooseFileInDialog(parent, iniPath, choice);
}
