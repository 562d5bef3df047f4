/*
 * Writes files so that new content reaches its final name only once it is complete, and builds the
 * saving and loading of configurations on that. SaveToFile fetches the tables still missing,
 * encodes everything with WriteCfg and hands the bytes to WriteFilesAtomically; LoadFromFile reads
 * a bounded document and hands it to ReadCfg. File trouble is raised as TError, while a table that
 * could not be fetched is only reported in TSaveResult and the save goes on. Targets are checked
 * before any temporary file is opened.
 */
#include "ConfigFile.h"

#include "Controller.h"
#include "SafeWrite.h"
#include "Terminal.h"
#include "config/CfgFile.h"
#include "config/Error.h"
#include "config/InputFile.h"
#include "config/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <memory>
#include <vector>


namespace {

QString native(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// An existing file that is not a regular one, after links.
void refuseSpecialFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    // A link whose target is gone counts as not existing and passes here.
    if (!info.exists())
        return;
    const QFileInfo target(info.isSymLink() ? info.symLinkTarget() : fileName);
    if (target.isDir())
        throw TError(QStringLiteral("Не удалось записать файл %1").arg(native(fileName)),
                     QStringLiteral("Это папка"), TErrorKind::File);
    if (!target.isFile())
        throw TError(QStringLiteral("Не удалось записать файл %1").arg(native(fileName)),
                     QStringLiteral("Это не обычный файл (устройство, канал или сокет): запись заменила бы его"),
                     TErrorKind::File);
}

// The real path of a file, or of the folder of one that does not exist yet.
QString realPath(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    // canonicalFilePath is empty for a file that does not exist, so only its folder is resolved
    // and the name added as given: with /data/link pointing to /srv, "/data/link/a.cfg" becomes
    // "/srv/a.cfg". If the folder is missing too, the plain absolute path serves.
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (dir.isEmpty() ? info.absolutePath() : dir) + QLatin1Char('/') + info.fileName();
}

// The reason a write failed: the system's words, and "нет места на диске"
// first where the file system is full (the system's words may then say only
// "Unknown error").
QString writeFailureReason(const QString &errorString, int error, const QString &folder,
                           const QList<QPair<QString, QByteArray>> &files)
{
    qint64 needed = 0;
    for (const auto &f : files)
        needed += f.second.size();
    const QStorageInfo storage(folder);
    // One sign is enough: the error number (a used-up quota counts as full), the system's words,
    // or too little free space. The sizes of all files of the call are summed: for 10000 bytes,
    // less than 14096 free is taken as a full disk.
    const bool full = error == ENOSPC || error == EDQUOT
        || errorString.contains(QLatin1String("No space left"), Qt::CaseInsensitive)
        || (storage.isValid() && storage.isReady() && storage.bytesAvailable() < needed + 4096);
    if (!full)
        return errorString;
    return QStringLiteral("Нет места на диске (%1): освободите место и повторите").arg(errorString);
}

} // namespace

bool SameFile(const QString &a, const QString &b)
{
    // Resolved paths are compared as text, so "a.cfg" and "./a.cfg" match even before the file
    // exists.
    return realPath(a) == realPath(b);
}

void CheckOutputFile(const QString &fileName)
{
    refuseSpecialFile(fileName);
    const QFileInfo info(fileName);
    const QFileInfo dir(info.absolutePath());
    if (!dir.isDir())
        throw TError(QStringLiteral("Не удалось записать файл %1").arg(native(fileName)),
                     QStringLiteral("Папки %1 нет").arg(native(info.absolutePath())), TErrorKind::File);
    // Creating a file is the test itself. It is made in the target's own folder because QSaveFile
    // puts its temporary file there, and QTemporaryFile removes it when the function ends.
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.tarn-probe-XXXXXX"));
    if (!probe.open())
        throw TError(QStringLiteral("Не удалось записать файл %1").arg(native(fileName)), probe.errorString(),
                     TErrorKind::File);
}

void WriteFileAtomically(const QString &fileName, const QByteArray &bytes)
{
    WriteFilesAtomically({{fileName, bytes}});
}

void WriteFilesAtomically(const QList<QPair<QString, QByteArray>> &files, bool ownerOnly)
{
    for (const auto &f : files)
        refuseSpecialFile(f.first);
    std::vector<std::unique_ptr<QSaveFile>> saves;
    const auto failed = [&](const QString &fileName, const QSaveFile &file) {
        // Taken first: the calls that build the message may change errno.
        const int error = errno;
        return TError(QStringLiteral("Не удалось записать файл %1").arg(native(fileName)),
                      writeFailureReason(file.errorString(), error, QFileInfo(fileName).absolutePath(), files),
                      TErrorKind::File);
    };
    for (const auto &f : files) {
        auto file = std::make_unique<QSaveFile>(f.first);
        // Cleared so that a value left by some earlier call is not read as this file's failure.
        errno = 0;
        const bool isNew = !QFileInfo::exists(f.first);
        // The flush makes a full disk show up here, while no target has been renamed yet. A short
        // write counts as a failure. On the throw the QSaveFile objects are destroyed uncommitted,
        // which discards their temporary files and leaves the targets as they were.
        if (!file->open(QIODevice::WriteOnly) || file->write(f.second) != f.second.size() || !file->flush()
            || (ownerOnly && isNew && !file->setPermissions(OwnerOnlyFile)))
            throw failed(f.first, *file);
        saves.push_back(std::move(file));
    }
    // Written whole: now the renames, taken back should one fail.
    for (size_t i = 0; i < saves.size(); ++i) {
        errno = 0;
        if (!saves[i]->commit()) {
            const TError e = failed(files[qsizetype(i)].first, *saves[i]);
            for (size_t j = 0; j < i; ++j)
                QFile::remove(files[qsizetype(j)].first);
            throw e;
        }
    }
}

QList<int> UnreadTablesInUse(const TTerminalConfig &config, const TTankTables &tables)
{
    QList<int> unread;
    for (int i = 0; i < 16; ++i) {
        // The list holds indices from 0: tanks 1 and 3 in use without a loaded table give 0 and 2.
        // A tank out of use is passed over whether its table is loaded or not.
        if (config.tanks[i].active != 0 && !tables[size_t(i)].Loaded)
            unread << i;
    }
    return unread;
}

TSaveResult SaveToFile(TTerminal *terminal, const TTerminalConfig &config, TTankTables &tables,
                       const QString &fileName, const std::function<void(int index)> &beforeTableRead)
{
    TSaveResult result;
    const QList<int> wanted = UnreadTablesInUse(config, tables);
    if (terminal) {
        // Held over all the table reads and released before the file is written.
        TTransfer transfer(*terminal);
        const TTablesRead read = ReadTankTables(*terminal, tables, wanted, nullptr, beforeTableRead);
        result.TanksWithoutTable = read.Unread;
        result.Failure = read.Failed >= 0 ? read.Failure.FullText() : QString();
        result.ShortTables = read.ShortTables;
    } else if (!wanted.isEmpty()) {
        // Without a terminal the save still goes through, with these tanks reported. When nothing
        // was wanted, Failure stays empty even though there is no link.
        result.TanksWithoutTable = wanted;
        result.Failure = QStringLiteral("Нет связи с контроллером");
    }
    std::array<bool, 16> withoutTable{};
    for (int i : result.TanksWithoutTable)
        withoutTable[size_t(i)] = true;
    // Raises when the file cannot be written, so a returned result means the file is in place,
    // possibly with some tables left out.
    WriteFileAtomically(fileName, WriteCfg(config, tables, withoutTable));
    return result;
}

void LoadFromFile(const QString &fileName, TTerminalConfig &config, TTankTables &tables,
                  const QString &legacyOperPassword, TCfgSections *present)
{
    RequireRegularFile(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("Не удалось открыть файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString(), TErrorKind::File);
    if (file.size() > MaxCfgFileSize)
        throw TError(QStringLiteral("Файл %1 слишком велик для файла конфигурации").arg(native(fileName)),
                     QStringLiteral("%1 байт; файл конфигурации не бывает больше %2 байт (2 МБ): станция со всеми "
                                    "таблицами занимает около 160 КБ")
                         .arg(file.size())
                         .arg(MaxCfgFileSize), TErrorKind::Input);
    // A file that is not a regular one has no size: read one byte past the bound to know.
    QByteArray document;
    // Asks for at most one byte beyond the limit in total, 2097153 bytes. A read may return less
    // than asked, hence the loop; an empty chunk ends it at the end of the file or on an error.
    while (document.size() <= MaxCfgFileSize) {
        const QByteArray chunk = file.read(MaxCfgFileSize + 1 - document.size());
        if (chunk.isEmpty())
            break;
        document += chunk;
    }
    // Checked before parsing, so that a document cut off by a read error is not taken for the
    // whole file.
    if (file.error() != QFileDevice::NoError)
        throw TError(QStringLiteral("Не удалось прочитать файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString(), TErrorKind::File);
    if (document.size() > MaxCfgFileSize)
        throw TError(QStringLiteral("Файл %1 слишком велик для файла конфигурации").arg(native(fileName)),
                     QStringLiteral("Файл конфигурации не бывает больше %1 байт (2 МБ)").arg(MaxCfgFileSize),
                     TErrorKind::Input);
    // Every failure above leaves config and tables untouched, since they are first passed on here.
    ReadCfg(document, config, tables, legacyOperPassword, present);
}

TTerminalConfig LoadOverHeld(const QString &fileName, const TTerminalConfig &held, TTankTables &tables,
                             const QString &legacyOperPassword, TCfgSections *present)
{
    // Works on a local copy: if the load raises, the copy goes with the exception and the caller
    // gets nothing half filled.
    TTerminalConfig config = held;
    LoadFromFile(fileName, config, tables, legacyOperPassword, present);
    return config;
}
