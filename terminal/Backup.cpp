#include "Backup.h"

#include "ConfigFile.h"
#include "config/CfgFile.h"
#include "config/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace Backup {

namespace {

const QString StampFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");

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
    const QString stamp = when.toString(StampFormat);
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

QDateTime TimeInName(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    if (!namePattern().match(name).hasMatch())
        return {};
    return QDateTime::fromString(name.left(19), StampFormat);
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
        // Both or neither: the raw image is renamed into place first, so that
        // a ".cfg" never stands without it, and taken back if the ".cfg" fails.
        QList<QPair<QString, QByteArray>> files;
        if (!image.isEmpty())
            files.append({RawImageName(fileName), image});
        files.append({fileName, WriteCfg(config, tables, withoutTable)});
        WriteFilesAtomically(files);
    } catch (const TError &e) {
        throw TError(QStringLiteral("Резервная копия не сохранена, в контроллер ничего не записано"),
                     e.FullText(), e.Kind());
    }
    Prune(folder, Keep, QFileInfo(fileName).fileName());
}

int Prune(const QString &folder, int keep, const QString &spare)
{
    QDir dir(folder);
    // The age of a backup is the time in its name, then its "-N": a name
    // whose time is later than now (the clock went back, or files copied from
    // another machine) counts as newer, but never pushes out `spare`.
    QList<QPair<QString, QString>> byAge; // (sort key, name)
    bool spareThere = false;
    for (const QString &name : dir.entryList({QStringLiteral("*.cfg")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = namePattern().match(name);
        if (!m.hasMatch())
            continue;
        if (!spare.isEmpty() && name == spare) {
            spareThere = true;
            continue;
        }
        const QString n = m.captured(1).isEmpty() ? QStringLiteral("1") : m.captured(1).mid(1);
        byAge.append({name.left(19) + n.rightJustified(10, QLatin1Char('0')), name});
    }
    std::sort(byAge.begin(), byAge.end());
    const qsizetype others = std::max(0, keep - (spareThere ? 1 : 0));
    int removed = 0;
    for (qsizetype i = 0; i + others < byAge.size(); ++i) {
        if (dir.remove(byAge.at(i).second))
            ++removed;
        dir.remove(RawImageName(byAge.at(i).second)); // its raw image, where there is one
    }
    return removed;
}

} // namespace Backup
