#include "AboutBox.h"

#include "StandardButtons.h"
#include "terminal/Backup.h"

#include <QDir>
#include <QMessageBox>

QString AboutText(const QString &iniPath, const QString &backupFolder)
{
    const QString backups = backupFolder.isEmpty() ? Backup::DefaultFolder() : backupFolder;
    return QStringLiteral("tarn-conf, версия %1\nQt %2\n\nФайл настроек: %3\nРезервные копии: %4")
        .arg(QStringLiteral(TARN_VERSION), QString::fromLatin1(qVersion()), QDir::toNativeSeparators(iniPath),
             QDir::toNativeSeparators(backups));
}

void ShowAboutBox(QWidget *parent, const QString &iniPath, const QString &backupFolder)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("О программе"), AboutText(iniPath, backupFolder),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    RussianButtonTexts(&box);
    box.exec();
}
