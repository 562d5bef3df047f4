/*
 * Runs Qt's file dialog as the given choice describes it and keeps the folder of the chosen file
 * for the next dialog of that kind. With an empty INI path it works without this history.
 */
#include "FileChoice.h"

#include "TextFit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

QString ChooseFileInDialog(QWidget *parent, const QString &iniPath, const TFileChoice &choice)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(choice.ObjectName);
    if (!choice.Title.isEmpty())
        dialog.setWindowTitle(choice.Title);
    dialog.setAcceptMode(choice.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, which a save needs.
    dialog.setFileMode(choice.Save || !choice.MustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(choice.Filters);
    if (!choice.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(choice.DefaultSuffix);
    if (!choice.ConfirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QString folder = iniPath.isEmpty() ? QString() : FileHistory::LastFolder(iniPath, choice.Kind);
    // The remembered folder may be gone by now: the documents folder stands in, then the home
    // folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    dialog.setDirectory(folder);
    if (!choice.Selected.isEmpty())
        dialog.selectFile(QFileInfo(choice.Selected).isAbsolute() ? choice.Selected
                                                                  : QDir(folder).filePath(choice.Selected));
    FitFileDialog(&dialog);
    // A cancelled dialog returns here, before RememberFolder, so the kept folder stays as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString fileName = dialog.selectedFiles().constFirst();
    if (!iniPath.isEmpty())
        FileHistory::RememberFolder(iniPath, choice.Kind, fileName);
    return fileName;
}
