/*
 * Builds the about text and shows it in a modal message box. The text has a function of its own,
 * so it can be had without opening a window.
 */
#include "AboutBox.h"

#include "StandardButtons.h"
#include "terminal/Backup.h"

#include <QDir>
#include <QMessageBox>

QString AboutText(const QString &iniPath, const TBackupPlace &backups)
{
    const QString folder =
        QDir::toNativeSeparators(backups.Folder.isEmpty() ? Backup::DefaultFolder() : backups.Folder);
    const QString library = QStringLiteral("библиотека станций %1, ревизии «Перед записью»")
                                .arg(QDir::toNativeSeparators(backups.LibraryPath));
    // With a library and Flat both places are named. Flat without a library changes nothing, as
    // the folder is named anyway.
    const QString where = backups.LibraryPath.isEmpty() ? folder
        : backups.Flat ? QStringLiteral("%1, и файлы в папке %2").arg(library, folder)
                       : library;
    // One arg call fills in all four values, so a "%1" inside a path stays as it is; chained calls
    // would replace it.
    return QStringLiteral("tarn-conf, версия %1\nQt %2\n\nФайл настроек: %3\nРезервные копии: %4")
        .arg(QStringLiteral(TARN_VERSION), QString::fromLatin1(qVersion()), QDir::toNativeSeparators(iniPath), where);
}

void ShowAboutBox(QWidget *parent, const QString &iniPath, const TBackupPlace &backups)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("О программе"), AboutText(iniPath, backups),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    RussianButtonTexts(&box);
    box.exec();
}
