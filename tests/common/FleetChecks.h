#pragma once
// What the fleet's tests read back: the library through the `git` command,
// the tool's JSON lines by station, a station's name set in an image.
#include "common/ToolRun.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

namespace FleetChecks {

inline ToolRun gitRun(const QString &dir, const QStringList &args)
{
    return runTool(QStringLiteral("git"), QStringList{"-c", "core.quotepath=off", "-C", dir} + args);
}

inline QByteArray gitBytes(const QString &dir, const QStringList &args)
{
    const ToolRun r = gitRun(dir, args);
    return r.status == 0 ? r.out : QByteArray("git failed: ") + r.err;
}

inline int commits(const QString &lib)
{
    const ToolRun r = gitRun(lib, {"rev-list", "--count", "main"});
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed().toInt() : -1;
}

// The JSON objects of a command's output, one a line, by their "station".
inline QMap<QString, QJsonObject> byStation(const QByteArray &out)
{
    QMap<QString, QJsonObject> m;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        m.insert(o.value(QStringLiteral("station")).toString(), o);
    }
    return m;
}

// A station's name in the image: a length byte, then its characters.
inline QByteArray named(QByteArray config, const QByteArray &name)
{
    config[40] = char(name.size());
    config.replace(41, name.size(), name);
    return config;
}

} // namespace FleetChecks
