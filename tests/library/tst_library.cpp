// The station library in temporary repositories, checked with the `git`
// command as an outside client would read it.
#include "common/LibraryStation.h"
#include "common/ToolRun.h"
#include "config/ConfigDiff.h"
#include "config/Error.h"
#include "library/Events.h"
#include "library/Library.h"
#include "library/Recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using LibraryStation::noTables;
using LibraryStation::station;

namespace {

// `git -C dir args...`: its standard output, trimmed; an empty string when it failed.
QString git(const QString &dir, const QStringList &args)
{
    const ToolRun r = runTool(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("core.quotepath=off"), QStringLiteral("-C"), dir} + args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

int revisionCount(const QString &dir)
{
    const QString n = git(dir, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")});
    return n.isEmpty() ? 0 : n.toInt();
}



} // namespace

class TstLibrary : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;

    QString fresh() { return m_dir.filePath(QStringLiteral("lib%1").arg(++m_n)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The repositories' own configuration must not depend on the machine's.
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", m_dir.path().toUtf8());
    }

    void stationKeys_data()
    {
        QTest::addColumn<QString>("org");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("both") << "ООО Тарн" << "АЗС-1" << "ООО_Тарн_АЗС-1";
        QTest::newRow("slashes and dots") << "../x" << "a/b.c" << "___x_a_b_c";
        QTest::newRow("name only") << "" << "АЗС_7" << "АЗС_7";
        QTest::newRow("nothing") << "" << "" << "controller";
    }
    void stationKeys()
    {
        QFETCH(QString, org);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(Library::StationKey(station(org.toUtf8().constData(), name.toUtf8().constData())), key);
    }

    // A read commits the station's three files; the same read again commits nothing.
    void readCommitsOnceAndGitReadsIt()
    {
        const QString dir = fresh();
        Library::TLibrary lib(dir);
        lib.SetAuthor(QStringLiteral("Иван Петров"), QStringLiteral("ivan@example.org"));
        const TTerminalConfig c = station("ООО Тарн", "АЗС-1");
        TTankTables tables = noTables();
        tables[0].Loaded = true;
        tables[0].Volumes[1] = 4242;
        QByteArray image = ConfigToImage(c);
        image[image.size() - 1] = '\x5a'; // a spare byte the .cfg does not carry
        const QString id = Library::RecordRead(lib, c, tables, image, QStringLiteral("COM3"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(git(dir, {"log", "-1", "--format=%H|%an|%ae|%s"}),
                 id + QStringLiteral("|Иван Петров|ivan@example.org|Чтение, COM3"));
        const QString folder = QStringLiteral("stations/ООО_Тарн_АЗС-1/");
        QCOMPARE(git(dir, {"ls-tree", "--name-only", "HEAD", folder}).split('\n'),
                 QStringList({folder + "config", folder + "station.cfg", folder + "tanks.tbl"}));
        QFile config(dir + "/" + folder + "config");
        QVERIFY(config.open(QIODevice::ReadOnly));
        QCOMPARE(config.readAll(), image);
        QCOMPARE(git(dir, {"status", "--porcelain"}), QString());
        const ToolRun tbl = runTool("git", {"-C", dir, "show", "HEAD:" + folder + "tanks.tbl"});
        QCOMPARE(tbl.out.size(), 16 * TTankTable::Bytes);
        QCOMPARE(tbl.out.mid(4, 4), QByteArray("\x92\x10\0\0", 4));

        QCOMPARE(Library::RecordRead(lib, c, tables, image, QStringLiteral("COM3")), QString());
        QCOMPARE(revisionCount(dir), 1);
    }

    // A read without tables keeps the station's tanks.tbl as it was.
    void readWithoutTablesKeepsThem()
    {
        const QString dir = fresh();
        Library::TLibrary lib(dir);
        const TTerminalConfig c = station("O", "S");
        TTankTables tables = noTables();
        tables[2].Loaded = true;
        tables[2].Volumes[0] = 7;
        QVERIFY(!Library::RecordRead(lib, c, tables, {}, {}).isEmpty());
        // Tank 3 is not in use, so its table is in tanks.tbl only: nothing changed.
        QVERIFY(Library::RecordRead(lib, c, noTables(), {}, {}).isEmpty());
        const Library::TSnapshot now = lib.Current(QStringLiteral("O_S"));
        QCOMPARE(now.Tables.mid(2 * TTankTable::Bytes, 4), QByteArray("\x07\0\0\0", 4));
        QCOMPARE(revisionCount(dir), 1);
    }

    // The backup, then the write, each with the difference list in the body.
    void writeCommitsWithDifferences()
    {
        const QString dir = fresh();
        Library::TLibrary lib(dir);
        const TTerminalConfig held = station("O", "W", 2000);
        const TTerminalConfig wrote = station("O", "W", 2500);
        QVERIFY(!Library::RecordBackup(lib, held, noTables(), {}).isEmpty());
        QVERIFY(!Library::RecordWrite(lib, wrote, noTables(), {}, 1, true).isEmpty());
        QCOMPARE(git(dir, {"log", "--format=%s"}).split('\n'),
                 QStringList({"Записано и проверено: 1 изменение", "Перед записью"}));
        const QString body = git(dir, {"log", "-1", "--format=%b"});
        QVERIFY2(body.contains("Hmax: 2000 мм → 2500 мм"), qPrintable(body));
        QCOMPARE(git(dir, {"log", "-1", "--format=%b", "HEAD~1"}), QStringLiteral("Новая станция"));
        // The diff between the two revisions names the changed field.
        const QList<Library::TRevision> log = lib.Log(QStringLiteral("O_W"));
        QCOMPARE(log.size(), 2);
        TTerminalConfig a, b;
        TTankTables ta, tb;
        Library::FromSnapshot(lib.Files("O_W", lib.Resolve("O_W", "~1").Id), a, ta);
        Library::FromSnapshot(lib.Files("O_W", lib.Resolve("O_W", {}).Id), b, tb);
        const QList<TDifference> d = CompareConfigs(a, ta, b, tb);
        QCOMPARE(d.size(), 1);
        QCOMPARE(d[0].Column, QStringLiteral("Hmax"));
    }

    // A commit writes only its station's files and their index entries: an
    // outside edit to another station's file survives it, the removed file
    // goes from the disk, and `git status` has nothing else to say.
    void commitWritesOnlyTheStation()
    {
        const QString dir = fresh();
        Library::TLibrary lib(dir);
        TTankTables tables = noTables();
        tables[0].Loaded = true;
        tables[0].Volumes[1] = 10;
        Library::RecordRead(lib, station("O", "A", 1000), tables, {}, {});
        Library::RecordRead(lib, station("O", "B", 1000), noTables(), {}, {});
        QCOMPARE(git(dir, {"status", "--porcelain"}), QString());

        const QString other = dir + "/stations/O_B/station.cfg";
        QFile edit(other);
        QVERIFY(edit.open(QIODevice::Append));
        edit.write("; an engineer's note\n");
        edit.close();
        QFile::remove(dir + "/stations/O_B/config");
        Library::RecordRead(lib, station("O", "A", 1200), tables, {}, {});
        Library::RecordRead(lib, station("O", "C", 1300), noTables(), {}, {});
        // (the output trimmed: the first line's leading blank is gone)
        QCOMPARE(git(dir, {"status", "--porcelain"}).split('\n'),
                 QStringList({"D stations/O_B/config", " M stations/O_B/station.cfg"}));
        QFile kept(other);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().endsWith("; an engineer's note\n"));
        QVERIFY(runTool("git", {"-C", dir, "checkout", "--", "stations/O_B"}).status == 0);
        QCOMPARE(git(dir, {"status", "--porcelain"}), QString());

        // The station's own files are as its newest revision holds them.
        for (const QString &name : {QStringLiteral("station.cfg"), QStringLiteral("config"), QStringLiteral("tanks.tbl")}) {
            QFile f(dir + "/stations/O_A/" + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), runTool("git", {"-C", dir, "show", "HEAD:stations/O_A/" + name}).out);
        }
        // A revision without tanks.tbl takes it from the disk and the index too.
        Library::TSnapshot noTbl = lib.Current("O_A");
        noTbl.Tables.clear();
        QVERIFY(!lib.Commit("O_A", noTbl, "Без таблиц", {}).isEmpty());
        QVERIFY(!QFile::exists(dir + "/stations/O_A/tanks.tbl"));
        QCOMPARE(git(dir, {"ls-tree", "--name-only", "HEAD", "stations/O_A/"}).split('\n'),
                 QStringList({"stations/O_A/config", "stations/O_A/station.cfg"}));
        QCOMPARE(git(dir, {"status", "--porcelain"}), QString());

        // A rename moves the folder on the disk.
        lib.Rename("O_A", "Юг-1");
        QVERIFY(!QDir(dir + "/stations/O_A").exists());
        QVERIFY(QFile::exists(dir + "/stations/Юг-1/station.cfg"));
        QCOMPARE(git(dir, {"status", "--porcelain"}), QString());
        QCOMPARE(git(dir, {"ls-files", "stations/Юг-1"}).split('\n'),
                 QStringList({"stations/Юг-1/config", "stations/Юг-1/station.cfg"}));
    }

    void changesText_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        for (const auto &[n, t] : std::initializer_list<std::pair<int, const char *>>{
                 {1, "1 изменение"}, {3, "3 изменения"}, {5, "5 изменений"}, {11, "11 изменений"},
                 {21, "21 изменение"}, {112, "112 изменений"}, {22, "22 изменения"}})
            QTest::addRow("%d", n) << n << QString::fromUtf8(t);
    }
    void changesText()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(Library::ChangesText(n), text);
    }

    // REV forms: ~N, a date, a prefix; and what is not there.
    void revisions()
    {
        const QString dir = fresh();
        Library::TLibrary lib(dir);
        const auto at = [](const char *day) {
            return QDateTime(QDate::fromString(QString::fromLatin1(day), Qt::ISODate), QTime(12, 0));
        };
        QStringList ids;
        int hmax = 1000;
        for (const char *day : {"2026-03-01", "2026-06-15", "2026-12-01"}) {
            const TTerminalConfig c = station("R", "S", hmax += 100);
            ids.prepend(Library::Record(lib, "R_S", Library::MakeSnapshot(c, noTables(), {}), "Добавлено", at(day)));
        }
        QCOMPARE(lib.Resolve("R_S", {}).Id, ids[0]);
        QCOMPARE(lib.Resolve("R_S", "~2").Id, ids[2]);
        QCOMPARE(lib.Resolve("R_S", "2026-06-30").Id, ids[1]);
        QCOMPARE(lib.Resolve("R_S", "2026-12-01").Id, ids[0]);
        QCOMPARE(lib.Resolve("R_S", ids[1].left(8)).Id, ids[1]);
        for (const char *bad : {"~3", "2026-02-28", "2026-13-01", "zz", "0000000"})
            QVERIFY_THROWS_EXCEPTION(TError, lib.Resolve("R_S", QString::fromLatin1(bad)));
        QVERIFY_THROWS_EXCEPTION(TError, lib.Resolve("nobody", {}));
    }

    // A rename keeps the history: the log of the new name reaches back.
    void renameKeepsHistory()
    {
        const QString dir = fresh();
        Library::TLibrary lib(dir);
        Library::RecordRead(lib, station("A", "B", 1000), noTables(), {}, {});
        Library::RecordRead(lib, station("A", "B", 1100), noTables(), {}, {});
        lib.Rename("A_B", "Север-2");
        QCOMPARE(lib.Stations(), QStringList{"Север-2"});
        const QList<Library::TRevision> log = lib.Log("Север-2");
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0].Summary, QStringLiteral("Станция переименована: A_B → Север-2"));
        TTerminalConfig c;
        TTankTables t;
        Library::FromSnapshot(lib.Files("Север-2", log[2].Id), c, t);
        QCOMPARE(int(c.tanks[0].hmax), 1000);
        QVERIFY(git(dir, {"log", "--follow", "--format=%s", "--", "stations/Север-2/station.cfg"}).contains("Чтение"));
        for (const char *bad : {"", "a/b", "Север-2"})
            QVERIFY_THROWS_EXCEPTION(TError, lib.Rename("Север-2", QString::fromUtf8(bad)));
    }

    // The log comes from the history alone: a commit made by another git
    // client counts, and the stations-per-commit file kept beside the
    // repository may be lost or damaged without changing a log.
    void logFromTheHistoryAlone()
    {
        const QString dir = fresh();
        QStringList expected;
        {
            Library::TLibrary lib(dir);
            for (int hmax : {1000, 1100})
                Library::RecordRead(lib, station("L", "A", hmax), noTables(), {}, {});
            Library::RecordRead(lib, station("L", "B"), noTables(), {}, {});
        }
        // An engineer edits A's file with git itself.
        QFile f(dir + "/stations/L_A/station.cfg");
        QVERIFY(f.open(QIODevice::Append));
        f.write("; checked\n");
        f.close();
        QVERIFY(runTool("git", {"-C", dir, "-c", "user.name=Git", "-c", "user.email=git@example.org", "commit", "-qam",
                                "Правка вручную"})
                    .status == 0);
        const QString kept = dir + "/.git/tarn-conf/revisions";
        const auto summaries = [&](const QString &key) {
            Library::TLibrary lib(dir);
            QStringList out;
            for (const Library::TRevision &r : lib.Log(key))
                out << r.Summary;
            return out;
        };
        const QStringList a = {"Правка вручную", "Чтение", "Чтение"};
        QCOMPARE(summaries("L_A"), a);
        QCOMPARE(summaries("L_B"), QStringList{"Чтение"});
        QVERIFY(QFile::exists(kept));
        // The same from a damaged file, and from none.
        QFile damaged(kept);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("0123 nonsense\nnot a line at all\n" + git(dir, {"rev-parse", "HEAD"}).left(20).toLatin1());
        damaged.close();
        QCOMPARE(summaries("L_A"), a);
        QVERIFY(QFile::remove(kept));
        QCOMPARE(summaries("L_A"), a);
        QCOMPARE(summaries("L_B"), QStringList{"Чтение"});
        QCOMPARE(git(dir, {"status", "--porcelain"}), QString());
    }

    // A library filled by another program has no revisions file: it is made
    // from one `git log` where git is installed, and holds exactly what the
    // commits read one by one give (without git on the PATH): a note, a
    // commit outside the stations, a file removed from a folder that stays,
    // a rename, a merge.
    void revisionsFileFromGitLogAsFromCommits()
    {
        const QString dir = fresh();
        {
            Library::TLibrary lib(dir);
            Library::RecordRead(lib, station("L", "A", 1000), noTables(), {}, {});
            Library::RecordRead(lib, station("L", "B"), noTables(), {}, {});
            QVERIFY(!lib.CommitFile("fleet/roster.csv", "key;link\n", "Парк станций").isEmpty());
            QVERIFY(!lib.CommitNote("L_B", "Сбой записи", "Контроллер не ответил").isEmpty());
        }
        const QStringList by = {"-c", "user.name=Git", "-c", "user.email=git@example.org"};
        QVERIFY(writeFile(dir + "/stations/L_A/notes.txt", "checked\n"));
        QVERIFY(runTool("git", QStringList{"-C", dir, "add", "-A"}).status == 0);
        QVERIFY(runTool("git", QStringList{"-C", dir} + by + QStringList{"commit", "-qm", "Заметка"}).status == 0);
        QVERIFY(runTool("git", QStringList{"-C", dir} + by + QStringList{"rm", "-q", "stations/L_A/notes.txt"}).status == 0);
        QVERIFY(runTool("git", QStringList{"-C", dir} + by + QStringList{"commit", "-qm", "Заметка убрана"}).status == 0);
        const QString merge = git(dir, QStringList{"-c", "user.name=Git", "-c", "user.email=git@example.org",
                                                   "commit-tree", "HEAD^{tree}", "-p", "HEAD", "-p", "HEAD~3", "-m",
                                                   "Слияние"});
        QVERIFY(!merge.isEmpty());
        QVERIFY(runTool("git", QStringList{"-C", dir, "update-ref", "HEAD", merge}).status == 0);
        {
            Library::TLibrary lib(dir);
            lib.Rename("L_B", "Север-2");
            Library::RecordRead(lib, station("L", "A", 1200), noTables(), {}, {});
        }
        const QString kept = dir + "/.git/tarn-conf/revisions";
        const auto made = [&](bool withGit) {
            QFile::remove(kept);
            const QByteArray path = qgetenv("PATH");
            if (!withGit)
                qputenv("PATH", "");
            QStringList logs;
            {
                Library::TLibrary lib(dir);
                for (const QString &key : {QStringLiteral("L_A"), QStringLiteral("Север-2")})
                    for (const Library::TRevision &r : lib.Log(key))
                        logs << key + ": " + r.Summary;
            }
            qputenv("PATH", path);
            QStringList lines = QString::fromUtf8(readFile(kept)).split('\n', Qt::SkipEmptyParts);
            lines.sort();
            return std::make_pair(lines, logs);
        };
        const auto one = made(false), all = made(true);
        QCOMPARE(all.first.size(), revisionCount(dir));
        QCOMPARE(all.first, one.first);
        QCOMPARE(all.second, one.second);
        QVERIFY2(one.second.contains("Север-2: Сбой записи"), qPrintable(one.second.join('|')));
        QCOMPARE(git(dir, {"status", "--porcelain"}), QString());
    }

    // A folder that is not a repository is refused and left as it was.
    void notALibrary()
    {
        const QString dir = fresh();
        QVERIFY(QDir().mkpath(dir));
        QFile f(dir + "/notes.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
        f.close();
        try {
            Library::TLibrary lib(dir);
            QFAIL("opened");
        } catch (const TError &e) {
            QVERIFY2(e.Message().contains("не является библиотекой"), qPrintable(e.Message()));
        }
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"notes.txt"});
        // Without create, an absent folder is refused too.
        QVERIFY_THROWS_EXCEPTION(TError, Library::TLibrary(fresh(), false));
    }

    // The one recording function: each event a revision of the settings'
    // library with their author; a library that cannot take it stops nothing
    // and gives the words the user reads; no library, nothing to record.
    void recordEventWordsAFailure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("refused");
        QTest::newRow("read") << int(TStationEvent::TKind::Read) << "Чтение, COM3"
                              << "Библиотека станций: Папка ";
        QTest::newRow("backup") << int(TStationEvent::TKind::Backup) << "Перед записью"
                                << "Библиотека станций не приняла резервную копию (Папка ";
        QTest::newRow("write") << int(TStationEvent::TKind::Write) << "Записано и проверено: 2 изменения"
                               << "Библиотека станций: записанное не сохранено: Папка ";
    }
    void recordEventWordsAFailure()
    {
        QFETCH(int, kind);
        QFETCH(QString, summary);
        QFETCH(QString, refused);
        const TTerminalConfig config = station("ООО", "АЗС-5");
        const TTankTables tables = noTables();
        TStationEvent event;
        event.Kind = TStationEvent::TKind(kind);
        event.Config = &config;
        event.Tables = &tables;
        event.Port = QStringLiteral("COM3");
        event.Changes = 2;
        event.Verified = true;

        const QString dir = fresh();
        const Library::TSettings settings{dir, QStringLiteral("Инженер"), QStringLiteral("i@example.org"), {}};
        QCOMPARE(Library::RecordEvent(settings, event), QString());
        QCOMPARE(git(dir, {"log", "--format=%an <%ae>|%s"}), QStringLiteral("Инженер <i@example.org>|") + summary);

        const QString notLib = fresh();
        QVERIFY(QDir().mkpath(notLib));
        QFile f(notLib + "/notes.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString words = Library::RecordEvent({notLib, {}, {}, {}}, event);
        QVERIFY2(words.startsWith(refused) && !words.contains(QLatin1Char('\n')), qPrintable(words));
        QCOMPARE(QDir(notLib).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"notes.txt"});

        QCOMPARE(Library::RecordEvent({}, event), QString());
        QVERIFY(!Library::Recorder({}).IsSet());
        const TStationRecorder recorder = Library::Recorder(settings);
        QVERIFY(recorder.IsSet());
        QCOMPARE(recorder.Went, QStringLiteral("в библиотеке станций ") + QDir::toNativeSeparators(dir));
    }

    // A corrupt object: a clear error, the history on disk untouched.
    void corruptObject()
    {
        const QString dir = fresh();
        {
            Library::TLibrary lib(dir);
            Library::RecordRead(lib, station("C", "D"), noTables(), {}, {});
        }
        const QString head = git(dir, {"rev-parse", "HEAD"});
        const QString tree = git(dir, {"rev-parse", "HEAD^{tree}"});
        const QString object = dir + "/.git/objects/" + tree.left(2) + "/" + tree.mid(2);
        QFile::setPermissions(object, QFile::ReadOwner | QFile::WriteOwner);
        QFile o(object);
        QVERIFY(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        o.write("garbage");
        o.close();
        Library::TLibrary lib(dir);
        QVERIFY_THROWS_EXCEPTION(TError, Library::RecordRead(lib, station("C", "D", 99), noTables(), {}, {}));
        QCOMPARE(git(dir, {"rev-parse", "HEAD"}), head);
    }

    // Two libraries and a bare remote: different stations merge; the same
    // station changed on both keeps both revisions, the later taken as current.
    void syncMerges()
    {
        const QString remote = m_dir.filePath("remote.git");
        QVERIFY(runTool("git", {"init", "-q", "--bare", "-b", "main", remote}).status == 0);
        Library::TLibrary a(fresh()), b(fresh());
        a.SetAuthor("Анна", "anna@example.org");
        b.SetAuthor("Борис", "boris@example.org");
        const QDateTime t0 = QDateTime::currentDateTime().addSecs(-3600);
        Library::Record(a, "S_Common", Library::MakeSnapshot(station("S", "Common", 1000), noTables(), {}), "Чтение", t0);
        a.Sync(remote);
        QCOMPARE(b.Sync(remote).Fetched, 1);
        QCOMPARE(b.Stations(), QStringList{"S_Common"});

        Library::Record(a, "S_A", Library::MakeSnapshot(station("S", "A"), noTables(), {}), "Чтение", t0.addSecs(60));
        Library::Record(b, "S_B", Library::MakeSnapshot(station("S", "B"), noTables(), {}), "Чтение", t0.addSecs(60));
        // The same station: Anna's taken later than Boris's, though Boris syncs last.
        Library::Record(a, "S_Common", Library::MakeSnapshot(station("S", "Common", 3000), noTables(), {}),
                        "Записано и проверено: 1 изменение", t0.addSecs(600));
        Library::Record(b, "S_Common", Library::MakeSnapshot(station("S", "Common", 2000), noTables(), {}),
                        "Записано и проверено: 1 изменение", t0.addSecs(300));
        QVERIFY(a.Sync(remote).Pushed);
        const Library::TSyncResult r = b.Sync(remote);
        QVERIFY(r.Pushed);
        QCOMPARE(r.BothChanged.size(), 1);
        QVERIFY2(r.BothChanged[0].startsWith("S_Common: "), qPrintable(r.BothChanged[0]));
        QCOMPARE(b.Stations(), QStringList({"S_A", "S_B", "S_Common"}));
        TTerminalConfig c;
        TTankTables t;
        Library::FromSnapshot(b.Current("S_Common"), c, t);
        QCOMPARE(int(c.tanks[0].hmax), 3000);
        // Both revisions stay in the history.
        const QStringList authors = git(b.Path(), {"log", "--full-history", "--format=%an", "--", "stations/S_Common"}).split('\n');
        QVERIFY(authors.contains("Анна") && authors.contains("Борис"));
        QCOMPARE(git(b.Path(), {"status", "--porcelain"}), QString());
        // Anna fast-forwards to the merge.
        a.Sync(remote);
        QCOMPARE(git(a.Path(), {"rev-parse", "HEAD"}), git(b.Path(), {"rev-parse", "HEAD"}));
        QCOMPARE(git(remote, {"rev-parse", "main"}), git(a.Path(), {"rev-parse", "HEAD"}));
    }

    // A sync sends what the remote it names lacks, whatever the library last
    // synced with: a second, empty remote (made by git, or an empty folder)
    // and one holding an older part of the history get the whole of it.
    void syncFillsAnotherRemote_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("builtin"); // libgit2's transport, as where git is not installed
        for (const bool builtin : {false, true}) {
            const char *by = builtin ? ", libgit2" : ", git";
            QTest::addRow("git init --bare%s", by) << "bare" << builtin;
            QTest::addRow("empty folder%s", by) << "folder" << builtin;
            QTest::addRow("older copy%s", by) << "older" << builtin;
        }
    }
    void syncFillsAnotherRemote()
    {
        QFETCH(QString, kind);
        QFETCH(bool, builtin);
        kind += builtin ? "-builtin" : "";
        Library::TSyncOptions options;
        options.Builtin = builtin;
        const QString first = m_dir.filePath("first-" + kind + ".git");
        QVERIFY(runTool("git", {"init", "-q", "--bare", "-b", "main", first}).status == 0);
        Library::TLibrary lib(fresh());
        Library::RecordRead(lib, station("Y", "1"), noTables(), {}, {});
        const QString second = m_dir.filePath("second-" + kind + ".git");
        if (kind.startsWith("bare"))
            QVERIFY(runTool("git", {"init", "-q", "--bare", "-b", "main", second}).status == 0);
        else if (kind.startsWith("folder"))
            QVERIFY(QDir().mkpath(second) && QDir(second).isEmpty());
        else
            QVERIFY(runTool("git", {"clone", "-q", "--bare", lib.Path(), second}).status == 0);
        if (!kind.startsWith("folder"))
            QCOMPARE(git(second, {"rev-list", "--count", "--all"}), QString(kind.startsWith("older") ? "1" : "0"));
        Library::RecordRead(lib, station("Y", "2"), noTables(), {}, {});
        QVERIFY(lib.Sync(first, options).Pushed);
        QCOMPARE(git(first, {"log", "--format=%H", "main"}), git(lib.Path(), {"log", "--format=%H", "HEAD"}));

        const Library::TSyncResult r = lib.Sync(second, options);
        QVERIFY(r.Pushed);
        QCOMPARE(r.Fetched, 0);
        QCOMPARE(git(second, {"log", "--format=%H", "main"}), git(lib.Path(), {"log", "--format=%H", "HEAD"}));
        QCOMPARE(git(second, {"ls-tree", "--name-only", "main", "stations/"}).split('\n'),
                 QStringList({"stations/Y_1", "stations/Y_2"}));
        QCOMPARE(runTool("git", {"--git-dir", second, "fsck", "--no-progress"}).status, 0);
        // Nothing new on either side: nothing sent, both remotes as they were.
        QVERIFY(!lib.Sync(second, options).Pushed);
        QVERIFY(!lib.Sync(first, options).Pushed);
    }

    // A sync's merge writes only the stations it changed: an engineer's edit
    // to another station's file survives it, whether the sync fast-forwards
    // or merges with a commit of its own; the changed station's files, a
    // station removed elsewhere and the roster follow the merged branch.
    void syncWritesOnlyChangedStations_data()
    {
        QTest::addColumn<bool>("ownCommit");
        QTest::newRow("fast-forward") << false;
        QTest::newRow("merge") << true;
    }
    void syncWritesOnlyChangedStations()
    {
        QFETCH(bool, ownCommit);
        const QString remote = m_dir.filePath(QStringLiteral("only-%1.git").arg(ownCommit));
        QVERIFY(runTool("git", {"init", "-q", "--bare", "-b", "main", remote}).status == 0);
        Library::TLibrary a(fresh()), b(fresh());
        for (const char *name : {"1", "2", "3"})
            Library::RecordRead(a, station("W", name, 1000), noTables(), {}, {});
        QVERIFY(a.Sync(remote).Pushed);
        QCOMPARE(b.Sync(remote).Fetched, 3);

        Library::RecordRead(a, station("W", "1", 1500), noTables(), {}, {});
        QVERIFY(!a.CommitFile("fleet/roster.csv", "station;name;link;group\nW_1;Один;/dev/ttyS0;\n", "Парк").isEmpty());
        QVERIFY(runTool("git", {"-C", a.Path(), "rm", "-q", "-r", "stations/W_3"}).status == 0);
        QVERIFY(runTool("git", {"-C", a.Path(), "-c", "user.name=Анна", "-c", "user.email=anna@example.org", "commit", "-q", "-m", "W_3 убрана"}).status == 0);
        QVERIFY(a.Sync(remote).Pushed);
        if (ownCommit)
            Library::RecordRead(b, station("W", "4", 1000), noTables(), {}, {});
        const QString other = b.Path() + "/stations/W_2/station.cfg";
        const QByteArray note = "; an engineer's note\n";
        {
            QFile edit(other);
            QVERIFY(edit.open(QIODevice::Append));
            edit.write(note);
        }
        const Library::TSyncResult r = b.Sync(remote);
        QCOMPARE(r.Fetched, 3);
        QCOMPARE(r.Pushed, ownCommit);
        QVERIFY(readFile(other).endsWith(note));
        QCOMPARE(git(b.Path(), {"status", "--porcelain"}), QString("M stations/W_2/station.cfg"));
        QCOMPARE(readFile(b.Path() + "/stations/W_1/station.cfg"),
                 runTool("git", {"-C", b.Path(), "show", "HEAD:stations/W_1/station.cfg"}).out);
        QCOMPARE(readFile(b.Path() + "/fleet/roster.csv"), a.File("fleet/roster.csv"));
        QVERIFY(!QDir(b.Path() + "/stations/W_3").exists());
        QCOMPARE(QFileInfo::exists(b.Path() + "/stations/W_4/station.cfg"), ownCommit);
        QVERIFY(runTool("git", {"-C", b.Path(), "checkout", "--", "stations/W_2"}).status == 0);
        QCOMPARE(git(b.Path(), {"status", "--porcelain"}), QString());
    }

    // A push refused because the remote moved: fetch, merge, push once more.
    void rejectedPushRetried()
    {
        const QString remote = m_dir.filePath("remote2.git");
        QVERIFY(runTool("git", {"init", "-q", "--bare", "-b", "main", remote}).status == 0);
        Library::TLibrary a(fresh()), b(fresh());
        Library::RecordRead(a, station("X", "1"), noTables(), {}, {});
        a.Sync(remote);
        b.Sync(remote);
        Library::RecordRead(b, station("X", "2"), noTables(), {}, {});
        Library::TSyncOptions options;
        int pushes = 0;
        options.BeforePush = [&] {
            if (++pushes == 1) { // Anna pushes first, between Boris's fetch and his push
                Library::RecordRead(a, station("X", "3"), noTables(), {}, {});
                a.Sync(remote);
            }
        };
        const Library::TSyncResult r = b.Sync(remote, options);
        QCOMPARE(pushes, 2);
        QVERIFY(r.Retried);
        QVERIFY(r.Pushed);
        QCOMPARE(git(remote, {"ls-tree", "--name-only", "main", "stations/"}).split('\n'),
                 QStringList({"stations/X_1", "stations/X_2", "stations/X_3"}));
    }

    // Faults of sharing: a clear error, the local history intact.
    void syncFaults_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::newRow("password in the URL") << "https://user:secret@127.0.0.1:9/x.git" << "пароль";
        QTest::newRow("no such remote") << m_dir.filePath("absent.git") << "не удалось получить";
        QTest::newRow("nothing listens") << "https://127.0.0.1:9/x.git" << "не удалось получить";
    }
    void syncFaults()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        const QString dir = fresh();
        Library::TLibrary lib(dir);
        Library::RecordRead(lib, station("F", "1"), noTables(), {}, {});
        const QString head = git(dir, {"rev-parse", "HEAD"});
        try {
            lib.Sync(url);
            QFAIL("synced");
        } catch (const TError &e) {
            QVERIFY2(e.Message().contains(message), qPrintable(e.FullText()));
            QVERIFY2(!e.FullText().contains("secret"), qPrintable(e.FullText()));
        }
        QCOMPARE(git(dir, {"rev-parse", "HEAD"}), head);
    }
};

QTEST_GUILESS_MAIN(TstLibrary)
#include "tst_library.moc"
