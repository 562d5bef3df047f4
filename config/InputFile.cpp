#include "InputFile.h"

#include "Error.h"

#include <QDir>
#include <QFileInfo>

void RequireRegularFile(const QString &fileName)
{
    const QFileInfo info(fileName); // stat: never opens, so never blocks
    if (!info.exists() || info.isFile())
        return;
    throw TError(QStringLiteral("Не удалось открыть файл %1").arg(QDir::toNativeSeparators(fileName)),
                 info.isDir() ? QStringLiteral("Это папка")
                              : QStringLiteral("Это не обычный файл (канал, устройство или сокет): укажите файл"),
                 TErrorKind::File);
}
