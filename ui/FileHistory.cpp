/*
 * Keeps the last folder of each kind of file and the list of recent files in the INI file whose
 * path the caller gives. Settings are opened anew in each call that needs them, so nothing is held
 * in memory between calls. AddRecentFile builds on the list RecentFiles returns; SuggestedName
 * only composes text and touches no settings.
 */
#include "FileHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace FileHistory {

namespace {

QString folderKey(TKind kind)
{
    switch (kind) {
    case TKind::Config:
        return QStringLiteral("files/ConfigFolder");
    case TKind::TableText:
        return QStringLiteral("files/TableFolder");
    case TKind::ConsoleLog:
        return QStringLiteral("files/LogFolder");
    case TKind::Capture:
        return QStringLiteral("files/CaptureFolder");
    case TKind::CommandFile:
        return QStringLiteral("files/CommandFolder");
    case TKind::Template:
        return QStringLiteral("files/TemplateFolder");
    }
    // Reached only by a value outside the enumeration; a new kind needs a case with a key of its
    // own above.
    return {};
}

const QString recentKey = QStringLiteral("files/Recent");

} // namespace

QString LastFolder(const QString &iniPath, TKind kind)
{
    const QSettings settings(iniPath, QSettings::IniFormat);
    return settings.value(folderKey(kind)).toString();
}

void RememberFolder(const QString &iniPath, TKind kind, const QString &fileName)
{
    // An empty name, as a cancelled Qt file dialog returns, leaves the remembered folder as it
    // was.
    if (fileName.isEmpty())
        return;
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(folderKey(kind), QFileInfo(fileName).absolutePath());
}

QString SuggestedName(const QString &base, const QDateTime &when, bool withTime, const QString &suffix)
{
    QString safe;
    for (const QChar c : base.trimmed()) {
        const bool keep = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.');
        // "АЗС № 7" becomes "АЗС_7": the first blank adds "_", then "№" and the second blank add
        // nothing, since safe already ends with one. Leading characters of this sort vanish, as
        // safe is still empty.
        if (keep)
            safe += c;
        else if (!safe.isEmpty() && !safe.endsWith(QLatin1Char('_')))
            safe += QLatin1Char('_');
    }
    // Keeps the "_" before the date from doubling: "Склад 2." gives "Склад_2_" and the date. A
    // base with nothing to keep leaves the date alone.
    while (safe.endsWith(QLatin1Char('_')) || safe.endsWith(QLatin1Char('.')))
        safe.chop(1);
    QString name = safe.isEmpty() ? QString() : safe + QLatin1Char('_');
    name += when.toString(withTime ? QStringLiteral("yyyy-MM-dd_HHmm") : QStringLiteral("yyyy-MM-dd"));
    return name + QLatin1Char('.') + suffix;
}

QStringList RecentFiles(const QString &iniPath)
{
    const QSettings settings(iniPath, QSettings::IniFormat);
    QStringList files = settings.value(recentKey).toStringList();
    // Dropped before the cut, so that empty entries take none of the ten places.
    files.removeAll(QString());
    return files.mid(0, MaxRecentFiles);
}

QStringList AddRecentFile(const QString &iniPath, const QString &fileName)
{
    const QString path = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    QStringList files = RecentFiles(iniPath);
    // A file already third in the list moves to the front instead of standing there twice.
    files.removeAll(path);
    files.prepend(path);
    files = files.mid(0, MaxRecentFiles);
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(recentKey, files);
    return files;
}

} // namespace FileHistory
