#pragma once
// A station's history whose revisions differ in every way the station's
// files can: a table read and then dropped from station.cfg, a field, the
// .cfg's own form alone, a table held only in tanks.tbl, and a note that
// changes no file. The comparison tests take pairs of them and check each
// verdict against `git diff --quiet` on the station's folder.
#include "common/LibraryStation.h"
#include "common/ToolRun.h"
#include "library/Events.h"
#include "library/Library.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace RevisionPairs {

struct THistory {
    QString Key;
    QStringList Ids; // oldest first
};

inline THistory make(Library::TLibrary &library)
{
    THistory h;
    TTerminalConfig c = LibraryStation::station("ООО Тарн-Ойл", "АЗС №7");
    h.Key = Library::StationKey(c);
    TTankTables tables = LibraryStation::noTables();
    const auto commit = [&](const Library::TSnapshot &files, const char *what) {
        h.Ids << library.Commit(h.Key, files, QString::fromUtf8(what), {});
    };
    const Library::TSnapshot s0 = Library::MakeSnapshot(c, tables, {});
    commit(s0, "Чтение без таблиц");
    tables[0].Loaded = true;
    for (int i = 0; i < 200; ++i)
        tables[0].Volumes[i] = 15 * i;
    const Library::TSnapshot s1 = Library::MakeSnapshot(c, tables, {});
    commit(s1, "Перед записью");
    const Library::TSnapshot s2 = Library::MakeSnapshot(c, LibraryStation::noTables(), {}, s1.Tables);
    commit(s2, "Чтение: таблицы не читались");
    StrToField(QStringLiteral("inet"), c.modem.apn, 32);
    const Library::TSnapshot s3 = Library::MakeSnapshot(c, LibraryStation::noTables(), {}, s1.Tables);
    commit(s3, "Записано и проверено: 1 изменение");
    Library::TSnapshot s4 = s3; // the same configuration, the file written otherwise
    s4.Cfg.insert(s4.Cfg.indexOf('\n') + 1, "<!-- правка вручную -->\r\n");
    commit(s4, "Добавлено из файла");
    Library::TSnapshot s5 = s4; // a table kept in tanks.tbl that station.cfg does not carry
    s5.Tables[5 * TTankTable::Bytes + 8] = 'x';
    commit(s5, "Чтение");
    h.Ids << library.CommitNote(h.Key, QStringLiteral("Запись остановлена"), QStringLiteral("Контроллер держит ..."));
    return h;
}

// The pairs compared: (older, newer) indexes into THistory::Ids.
inline QList<QPair<int, int>> pairs()
{
    return {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {0, 5}, {2, 6}};
}

// Whether git finds the station's folder the same at the two revisions.
inline bool sameForGit(const QString &library, const QString &key, const QString &a, const QString &b)
{
    const ToolRun r = runTool(QStringLiteral("git"), {QStringLiteral("-C"), library, QStringLiteral("diff"),
                                                      QStringLiteral("--quiet"), a, b, QStringLiteral("--"),
                                                      QStringLiteral("stations/") + key});
    return r.status == 0;
}

} // namespace RevisionPairs
