#include "Backup.h"

#include "ConfigFile.h"
#include "config/CfgFile.h"
#include "config/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace Backup {

namespace {

// Date, time, an optional "-N", then the station part.
const QRegularExpression &namePattern()
{
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(-\\d+)?_[\\w-]+\\.cfg$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString stationPart(const TTerminalConfig &config)
{
    QString name = FieldToStr(config.azsinfo.name, 19).trimmed().left(40);
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("controller") : name;
}

} // namespace

QString DefaultFolder()
{
    // The window's data folder (its AppDataLocation), also for the command-line tool.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarn-conf/backups");
}

QString FileName(const QString &folder, const TTerminalConfig &config, const QDateTime &when)
{
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString station = stationPart(config);
    QString name = QStringLiteral("%1_%2.cfg").arg(stamp, station);
    const auto taken = [&] {
        const QString path = QDir(folder).filePath(name);
        return QFileInfo::exists(path) || QFileInfo::exists(RawImageName(path));
    };
    for (int n = 2; taken(); ++n)
        name = QStringLiteral("%1-%2_%3.cfg").arg(stamp).arg(n).arg(station);
    return QDir(folder).filePath(name);
}

QString RawImageName(const QString &fileName)
{
    QString base = fileName;
    if (base.endsWith(QStringLiteral(".cfg")))
        base.chop(4);
    return base + QStringLiteral(".config");
}

void Save(const QString &fileName, const TTerminalConfig &config, const TTankTables &tables,
          const std::array<bool, 16> &hasTable, const QByteArray &image)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    std::array<bool, 16> withoutTable{};
    for (size_t i = 0; i < withoutTable.size(); ++i)
        withoutTable[i] = !hasTable[i];
    try {
        if (!QDir().mkpath(folder))
            throw TError(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder)), {},
                         TErrorKind::File);
        if (!image.isEmpty())
            WriteFileAtomically(RawImageName(fileName), image);
        WriteFileAtomically(fileName, WriteCfg(config, tables, withoutTable));
    } catch (const TError &e) {
        throw TError(QStringLiteral("Резервная копия не сохранена, в контроллер ничего не записано"),
                     e.FullText(), e.Kind());
    }
    Prune(folder);
}

int Prune(const QString &folder, int keep)
{
    QDir dir(folder);
    QStringList names;
    for (const QString &name : dir.entryList({QStringLiteral("*.cfg")}, QDir::Files, QDir::Name))
        if (namePattern().match(name).hasMatch())
            names << name;
    // The names begin with the date and time, so their order is their age.
    names.sort();
    int removed = 0;
    for (qsizetype i = 0; i + keep < names.size(); ++i) {
        if (dir.remove(names.at(i)))
            ++removed;
        dir.remove(RawImageName(names.at(i))); // its raw image, where there is one
    }
    return removed;
}

} // namespace Backup
