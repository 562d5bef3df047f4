#include "CfgFileDialog.h"

#include "FileHistory.h"
#include "TextFit.h"

#include <QFileDialog>

QString ChooseCfgFileInDialog(QWidget *parent, bool save, const QString &iniPath, const QString &last)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Конфигурация (*.cfg)"), QStringLiteral("Все файлы (*)")});
    dialog.setDefaultSuffix(QStringLiteral("cfg"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QString folder = FileHistory::LastFolder(iniPath, FileHistory::TKind::Config);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!last.isEmpty())
        dialog.selectFile(last);
    FitFileDialog(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
