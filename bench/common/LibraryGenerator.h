#pragma once
// A station library at a service company's size, made at once: every
// station's revisions through `git fast-import` in one stream, a commit a
// station and revision, an hour apart. The library benchmark and the fleet
// check's benchmark share it.
#include "common/ToolRun.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"
#include "library/Snapshot.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstdio>
#include <utility>

namespace LibraryGenerator {

inline QString stationName(int s) { return QStringLiteral("АЗС-%1").arg(s, 4, 10, QLatin1Char('0')); }

// Station s at its revision: two tanks in use, the first one's height the revision's.
inline TTerminalConfig station(int s, int revision)
{
    TTerminalConfig c = EmptyConfig();
    StrToField(QStringLiteral("ООО Тарн"), c.azsinfo.organization, 40);
    StrToField(stationName(s), c.azsinfo.name, 20);
    c.tanks[0].active = 1;
    c.tanks[0].hmax = 2000 + revision;
    c.tanks[1].active = 1;
    c.tanks[1].hmax = 3000 + s;
    return c;
}

inline Library::TSnapshot snapshot(int s, int revision)
{
    TTankTables tables;
    ResetTankTables(tables);
    tables[0].Loaded = true;
    tables[0].Volumes[1] = 100 + revision;
    return Library::MakeSnapshot(station(s, revision), tables, {});
}

inline void data(QByteArray &stream, const QByteArray &bytes)
{
    stream += "data " + QByteArray::number(bytes.size()) + '\n' + bytes + '\n';
}

// The whole history in a new repository at dir: revision r of every station,
// in turn; then, when files are given, one more commit adding them (path in
// the library, bytes).
inline bool generate(const QString &dir, int stations, int revisions,
                     const QList<QPair<QByteArray, QByteArray>> &files = {})
{
    if (runTool(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                                        QStringLiteral("main"), dir})
            .status != 0)
        return false;
    QByteArray stream;
    const qint64 start = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).toSecsSinceEpoch();
    int n = 0;
    const auto commit = [&](const QByteArray &message) {
        const QByteArray when = QByteArray::number(start + qint64(n++) * 3600) + " +0300";
        stream += "commit refs/heads/main\n";
        stream += "author Иван Петров <ivan@example.org> " + when + '\n';
        stream += "committer Иван Петров <ivan@example.org> " + when + '\n';
        data(stream, message);
    };
    for (int r = 0; r < revisions; ++r) {
        for (int s = 0; s < stations; ++s) {
            const Library::TSnapshot snap = snapshot(s, r);
            commit(r == 0 ? QByteArray("Чтение, COM3\n\nНовая станция\n")
                          : QByteArray("Записано и проверено: 1 изменение\n\nHmax\n"));
            const QByteArray folder = "stations/" + Library::StationKey(station(s, r)).toUtf8() + '/';
            for (const auto &[name, bytes] : {std::pair{"station.cfg", &snap.Cfg}, std::pair{"config", &snap.Image},
                                              std::pair{"tanks.tbl", &snap.Tables}}) {
                stream += "M 100644 inline " + folder + name + '\n';
                data(stream, *bytes);
            }
        }
    }
    if (!files.isEmpty()) {
        commit("Файлы библиотеки\n");
        for (const auto &[path, bytes] : files) {
            stream += "M 100644 inline " + path + '\n';
            data(stream, bytes);
        }
    }
    QProcess p;
    p.setWorkingDirectory(dir);
    // fast-import grows and shrinks its heap a little at a time; where the
    // system's brk is slow (a sandboxed machine) that alone takes minutes.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MALLOC_TOP_PAD_"), QStringLiteral("268435456"));
    env.insert(QStringLiteral("MALLOC_TRIM_THRESHOLD_"), QStringLiteral("1073741824"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("git"), {QStringLiteral("fast-import"), QStringLiteral("--quiet")});
    if (!p.waitForStarted())
        return false;
    p.write(stream);
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "fast-import: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return runTool(QStringLiteral("git"), {QStringLiteral("-C"), dir, QStringLiteral("checkout"), QStringLiteral("-q"),
                                           QStringLiteral("-f"), QStringLiteral("main")})
               .status == 0;
}

} // namespace LibraryGenerator
