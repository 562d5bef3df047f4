/*
 * Turns an errno value into words for the user, with strerror for codes the switch does not list
 * and Qt's errorString when there is no errno value.
 */
#include "SystemError.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

QString SystemErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("нет места на диске");
#ifdef EDQUOT
    // Not every platform defines EDQUOT, hence the guard around this case.
    case EDQUOT:
        return QStringLiteral("исчерпана дисковая квота пользователя");
#endif
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав");
    case ENOENT:
        return QStringLiteral("нет такого файла или папки");
    case ENOTDIR:
        return QStringLiteral("часть пути — не папка");
    case EISDIR:
        return QStringLiteral("это папка");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EFBIG:
        return QStringLiteral("файл больше, чем разрешено системой");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода (неисправен диск?)");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя");
    case EEXIST:
        return QStringLiteral("такой файл уже есть");
    default:
        // strerror gives bytes in the locale's encoding, so reading them as UTF-8 could garble
        // them.
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString FileErrorText(const QFileDevice &file, int error)
{
    // Zero is no error code: strerror would describe it as success.
    if (error != 0)
        return SystemErrorText(error);
    return file.errorString();
}
