// The fleet's backup sweep: twenty emulated stations over loopback TCP (one
// of them through ser2net), a silent one, one that hangs up in the middle of
// its read and an address where nothing listens; `fleet backup` and `fleet
// status` run in-process (cli::Run), Ctrl+C against the program itself; the
// library checked with `git` as an outside client. The sweep's object
// (TFleetSweep) driven directly for its signals and its per-station deadline.
#include "common/CliRun.h"
#include "common/EmuProcess.h"
#include "common/Ser2net.h"
#include "common/FleetChecks.h"
#include "common/ToolRun.h"

#include "fleet/FleetLink.h"
#include "fleet/FleetSweep.h"
#include "library/FleetRecord.h"
#include "library/Library.h"
#include "library/Roster.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

using namespace FleetChecks;

namespace {

// Tables of the tanks in use as the image has them (the tank records' "active").
QList<int> tanksInUse(const QByteArray &config)
{
    QList<int> out;
    for (int i = 0; i < 16; ++i)
        if (config.at(270 + 16 * i) != 0)
            out << i;
    return out;
}

struct Station {
    QString key;
    std::unique_ptr<EmuProcess> emu;
    std::unique_ptr<Ser2net> server;
    QString link;
    QString options;
};

} // namespace

class TstFleetSweep : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_config; // the emulator's sample station
    QByteArray m_tables;
    std::vector<Station> m_fleet;
    QString m_lib;
    int m_libs = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static ToolRun cli(const QString &lib, const QStringList &args)
    {
        return runCli(args + QStringList{QStringLiteral("--library"), lib});
    }

    // An emulator listening on loopback TCP, its station named after key.
    std::unique_ptr<EmuProcess> emulator(const QString &key, const QStringList &args = {}, bool listen = true)
    {
        auto emu = std::make_unique<EmuProcess>(args);
        emu->writeFile(QStringLiteral("config"), named(m_config, key.toLatin1()));
        emu->writeFile(QStringLiteral("tanks.tbl"), m_tables);
        if (listen ? !emu->startListening() : !emu->start())
            return nullptr;
        return emu;
    }

    Station &station(const QString &key)
    {
        for (Station &s : m_fleet)
            if (s.key == key)
                return s;
        qFatal("no station %s", qPrintable(key));
    }

    // A library of its own with the roster of stations.
    QString libraryWith(const std::vector<const Station *> &stations)
    {
        const QString lib = path(QStringLiteral("lib%1").arg(++m_libs));
        QByteArray roster = "station;name;link;group;options\n";
        for (const Station *s : stations)
            roster += (s->key + QStringLiteral(";АЗС %1;%2;%3;%4\n")
                                    .arg(s->key, s->link,
                                         s->key.startsWith(QLatin1String("ok")) ? QStringLiteral("good|all")
                                                                               : QStringLiteral("bad|all"),
                                         s->options))
                          .toUtf8();
        const QString file = path(QStringLiteral("roster%1.csv").arg(m_libs));
        if (!writeFile(file, roster))
            return {};
        const ToolRun r = cli(lib, {"fleet", "import", file});
        return r.status == 0 ? lib : QString();
    }

    // The station's files at a revision, as git gives them.
    QByteArray committed(const QString &lib, const QString &rev, const QString &key, const QString &file)
    {
        return gitBytes(lib, {"show", QStringLiteral("%1:stations/%2/%3").arg(rev, key, file)});
    }

    // The revision holds the emulator's bytes: "config" whole, and each table in use.
    void checkBytes(const QString &lib, const QString &rev, Station &s)
    {
        const QByteArray config = s.emu->file(QStringLiteral("config"));
        QCOMPARE(committed(lib, rev, s.key, QStringLiteral("config")), config);
        const QByteArray tables = committed(lib, rev, s.key, QStringLiteral("tanks.tbl"));
        const QByteArray emuTables = s.emu->file(QStringLiteral("tanks.tbl"));
        const QList<int> inUse = tanksInUse(config);
        QVERIFY(!inUse.isEmpty());
        for (int i : inUse)
            QCOMPARE(tables.mid(i * 1600, 1600), emuTables.mid(i * 1600, 1600));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", m_dir.path().toUtf8());
        // The sample station the emulator seeds.
        {
            EmuProcess seed;
            QVERIFY(seed.startListening());
            m_config = seed.file(QStringLiteral("config"));
            m_tables = seed.file(QStringLiteral("tanks.tbl"));
        }
        QCOMPARE(m_config.size(), 898);
        QVERIFY(!tanksInUse(m_config).isEmpty());
        // Sixteen stations on loopback TCP, one more through ser2net.
        for (int i = 1; i <= 16; ++i) {
            Station s;
            s.key = QStringLiteral("ok%1").arg(i, 2, 10, QLatin1Char('0'));
            s.emu = emulator(s.key);
            QVERIFY(s.emu);
            s.link = QStringLiteral("tcp://%1").arg(s.emu->address());
            m_fleet.push_back(std::move(s));
        }
        {
            Station s;
            s.key = QStringLiteral("ok17-ser2net");
            s.emu = emulator(s.key, {}, false);
            QVERIFY(s.emu);
            s.server = std::make_unique<Ser2net>();
            QVERIFY(s.server->start(s.emu->device(), QString()));
            s.link = QStringLiteral("tcp://127.0.0.1:%1").arg(s.server->port());
            m_fleet.push_back(std::move(s));
        }
        {
            // Silent from the start: its first command's time-out, scaled down.
            Station s;
            s.key = QStringLiteral("silent");
            s.emu = emulator(s.key, {QStringLiteral("--silent-after"), QStringLiteral("0")});
            QVERIFY(s.emu);
            s.link = QStringLiteral("tcp://%1").arg(s.emu->address());
            s.options = QStringLiteral("timeout=400");
            m_fleet.push_back(std::move(s));
        }
        {
            // Half of the reply to its second command (the first table), then the line closes.
            Station s;
            s.key = QStringLiteral("hangup");
            s.emu = emulator(s.key, {QStringLiteral("--hangup-mid-reply"), QStringLiteral("2")});
            QVERIFY(s.emu);
            s.link = QStringLiteral("tcp://%1").arg(s.emu->address());
            m_fleet.push_back(std::move(s));
        }
        {
            Station s;
            s.key = QStringLiteral("nobody");
            s.link = QStringLiteral("tcp://127.0.0.1:%1").arg(FreeLoopbackPort());
            m_fleet.push_back(std::move(s));
        }
        std::vector<const Station *> all;
        for (const Station &s : m_fleet)
            all.push_back(&s);
        m_lib = libraryWith(all);
        QVERIFY(!m_lib.isEmpty());
    }

    // The first sweep: every answering station committed with the
    // emulators' bytes, the three failed with their kinds, exit 3, one
    // commit per station read and one for the sweep's record.
    void firstSweep()
    {
        const int before = commits(m_lib);
        const ToolRun r = cli(m_lib, {"fleet", "backup", "--json", "--jobs", "8"});
        QVERIFY2(r.status == 3, r.err.constData());
        const QMap<QString, QJsonObject> got = byStation(r.out);
        QCOMPARE(got.size(), 20);
        for (Station &s : m_fleet) {
            const QJsonObject o = got.value(s.key);
            if (!s.key.startsWith(QLatin1String("ok")))
                continue;
            QCOMPARE(o.value("result").toString(), QStringLiteral("read"));
            QVERIFY(o.value("error").isNull());
            QCOMPARE(o.value("changes").toString(), QStringLiteral("Новая станция"));
            const QString rev = o.value("revision").toString();
            QCOMPARE(rev.size(), 40);
            checkBytes(m_lib, rev, s);
        }
        // The line closed in the middle of a table: the network link reports it as the port's failure.
        const struct {
            const char *key;
            const char *kind;
            const char *says;
        } failed[] = {{"silent", "timeout", "Не удалось прочитать конфигурацию из контроллера"},
                      {"hangup", "port-failed", "Не удалось прочитать градуировочную таблицу резервуара"},
                      {"nobody", "port-failed", "ничего не слушает"}};
        for (const auto &f : failed) {
            const QJsonObject o = got.value(QLatin1String(f.key));
            QCOMPARE(o.value("result").toString(), QStringLiteral("failed"));
            QVERIFY(o.value("revision").isNull());
            QCOMPARE(o.value("error").toObject().value("kind").toString(), QLatin1String(f.kind));
            const QString message = o.value("error").toObject().value("message").toString();
            QVERIFY2(message.contains(QString::fromUtf8(f.says)), qPrintable(message));
            // Nothing of a station not read whole is in the library.
            QVERIFY(!QDir(m_lib + QStringLiteral("/stations/") + QLatin1String(f.key)).exists());
        }
        QCOMPARE(commits(m_lib), before + 17 + 1);
        QCOMPARE(gitBytes(m_lib, {"log", "-1", "--format=%s"}).trimmed(),
                 QByteArray("Опрос парка: fleet backup, 20 станций, прочитано 17, сбоев 3"));
        // Progress on standard error: done of total and failures so far, then the summary.
        QVERIFY2(r.err.contains("20 из 20, сбоев: 3"), r.err.constData());
        QVERIFY2(r.err.contains("опрос парка: 17 из 20 станций прочитано, сбоев: 3"), r.err.constData());
        const ToolRun fsck = gitRun(m_lib, {"fsck", "--strict"});
        QVERIFY2(fsck.status == 0, fsck.err.constData());
        QCOMPARE(gitBytes(m_lib, {"status", "--porcelain"}), QByteArray());

        // fleet status: the three failing, the rest read just now.
        const ToolRun st = cli(m_lib, {"fleet", "status", "--json"});
        QCOMPARE(st.status, 4);
        const QMap<QString, QJsonObject> status = byStation(st.out);
        QCOMPARE(status.size(), 20);
        for (const Station &s : m_fleet) {
            const QJsonObject o = status.value(s.key);
            const bool ok = s.key.startsWith(QLatin1String("ok"));
            QCOMPARE(o.value("failing").toBool(), !ok);
            QCOMPARE(o.value("stale").toBool(), !ok);
            QCOMPARE(o.value("result").toString(), ok ? QStringLiteral("read") : QStringLiteral("failed"));
            QCOMPARE(o.value("revision").toString(), got.value(s.key).value("revision").toString());
        }
        QCOMPARE(cli(m_lib, {"fleet", "status", "--group", "good"}).status, 0);
    }

    // A second sweep over the same controllers: no station commit, one for
    // the record; a sweep of the good ones only exits 0.
    void secondSweepAddsOnlyTheRecord()
    {
        const int before = commits(m_lib);
        const QByteArray head = gitBytes(m_lib, {"rev-parse", "HEAD"}).trimmed();
        const ToolRun r = cli(m_lib, {"fleet", "backup", "--json", "--group", "good"});
        QVERIFY2(r.status == 0, r.err.constData());
        const QMap<QString, QJsonObject> got = byStation(r.out);
        QCOMPARE(got.size(), 17);
        for (const QJsonObject &o : got) {
            QCOMPARE(o.value("result").toString(), QStringLiteral("unchanged"));
            QCOMPARE(o.value("committed").toBool(), false);
            QCOMPARE(o.value("revision").toString().size(), 40);
        }
        QCOMPARE(commits(m_lib), before + 1);
        // The one commit changes the record only.
        QCOMPARE(gitBytes(m_lib, {"diff", "--name-only", QString::fromLatin1(head), "HEAD"}),
                 QByteArray("fleet/seen.csv\n"));
        const ToolRun st = cli(m_lib, {"fleet", "status", "--json", "--group", "good"});
        QCOMPARE(st.status, 0);
        for (const QJsonObject &o : byStation(st.out))
            QCOMPARE(o.value("result").toString(), QStringLiteral("unchanged"));
        QCOMPARE(gitRun(m_lib, {"fsck", "--strict"}).status, 0);
    }

    // Bytes changed in one emulator's file: that station changed outside the
    // library (its read committed, the change named), the others unchanged.
    void changedOutside()
    {
        Station &s = station(QStringLiteral("ok05"));
        QByteArray config = s.emu->file(QStringLiteral("config"));
        config = named(config, "ok05-changed");
        s.emu->writeFile(QStringLiteral("config"), config);
        const int before = commits(m_lib);
        const ToolRun r = cli(m_lib, {"fleet", "backup", "--json", "--group", "good", "--jobs", "4"});
        QVERIFY2(r.status == 0, r.err.constData());
        const QMap<QString, QJsonObject> got = byStation(r.out);
        for (auto it = got.cbegin(); it != got.cend(); ++it)
            QCOMPARE(it.value().value("result").toString(),
                     it.key() == s.key ? QStringLiteral("changed-outside") : QStringLiteral("unchanged"));
        const QJsonObject o = got.value(s.key);
        QVERIFY(o.value("committed").toBool());
        QCOMPARE(o.value("changes").toString(), QStringLiteral("1 изменение"));
        QCOMPARE(o.value("differences").toArray().size(), 1);
        QVERIFY2(o.value("differences").toArray().at(0).toString().contains("ok05-changed"),
                 qPrintable(o.value("differences").toArray().at(0).toString()));
        checkBytes(m_lib, o.value("revision").toString(), s);
        QCOMPARE(commits(m_lib), before + 2);
        const ToolRun st = cli(m_lib, {"fleet", "status", "--json", "--group", "good"});
        QCOMPARE(st.status, 0);
        QCOMPARE(byStation(st.out).value(s.key).value("result").toString(), QStringLiteral("changed-outside"));
        // Read again, it is the library's own: unchanged.
        const ToolRun again = cli(m_lib, {"fleet", "backup", "--json", s.key});
        QCOMPARE(again.status, 0);
        QCOMPARE(byStation(again.out).value(s.key).value("result").toString(), QStringLiteral("unchanged"));
    }

    // Ctrl+C in the middle (the program itself, one session at a time): the
    // first station is committed, the second stops after its command on the
    // line and nothing of it is committed, the rest never start; exit 130;
    // the record holds the first only.
    void interrupted()
    {
        auto gated = emulator(QStringLiteral("ok01-gated"), {QStringLiteral("--gate"), QStringLiteral("rdfile config")});
        QVERIFY(gated);
        Station g;
        g.key = QStringLiteral("ok01-gated");
        g.link = QStringLiteral("tcp://%1").arg(gated->address());
        const QString lib = libraryWith({&station("ok01"), &g, &station("ok02"), &station("ok03")});
        QVERIFY(!lib.isEmpty());
        const int before = commits(lib);
        QProcess p;
        p.start(QStringLiteral(TARN_CLI_PATH),
                {"fleet", "backup", "--jobs", "1", "--json", "--library", lib});
        QVERIFY(p.waitForStarted(5000));
        const QByteArray held = gated->waitForGate();
        QVERIFY2(held.startsWith("rdfile config"), held.constData());
        ::kill(pid_t(p.processId()), SIGINT);
        // The tool says it stops once it has asked its sessions to; then the held reply goes.
        QByteArray err;
        {
            QEventLoop loop;
            QTimer deadline;
            connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            connect(&p, &QProcess::readyReadStandardError, &loop, [&] {
                err += p.readAllStandardError();
                if (err.contains("опрос останавливается"))
                    loop.quit();
            });
            connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
            deadline.start(30000);
            loop.exec();
        }
        QVERIFY2(err.contains("опрос останавливается"), err.constData());
        QVERIFY(gated->releaseGate());
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        err += p.readAllStandardError();
        QVERIFY2(p.exitCode() == 130, err.constData());
        QVERIFY2(err.contains("опрос парка прерван сигналом"), err.constData());
        const QMap<QString, QJsonObject> got = byStation(p.readAllStandardOutput());
        QCOMPARE(got.size(), 4);
        QCOMPARE(got.value("ok01").value("result").toString(), QStringLiteral("read"));
        for (const char *key : {"ok01-gated", "ok02", "ok03"}) {
            QCOMPARE(got.value(QLatin1String(key)).value("result").toString(), QStringLiteral("failed"));
            QCOMPARE(got.value(QLatin1String(key)).value("error").toObject().value("kind").toString(),
                     QStringLiteral("stopped"));
        }
        // The command held was the gated station's last: its tables were never asked.
        QCOMPARE(gated->commands(), QList<QByteArray>{held});
        QCOMPARE(commits(lib), before + 2);
        QVERIFY(!QDir(lib + QStringLiteral("/stations/ok01-gated")).exists());
        const Library::TLibrary library(lib, false);
        const Library::TFleetRecord record = Library::LoadFleetRecord(library);
        QCOMPARE(record.size(), 1);
        QCOMPARE(record.first().Key, QStringLiteral("ok01"));
        const ToolRun st = cli(lib, {"fleet", "status", "--json"});
        QCOMPARE(st.status, 4);
        const QMap<QString, QJsonObject> status = byStation(st.out);
        QCOMPARE(status.value("ok01").value("stale").toBool(), false);
        for (const char *key : {"ok01-gated", "ok02", "ok03"}) {
            QCOMPARE(status.value(QLatin1String(key)).value("stale").toBool(), true);
            QVERIFY(status.value(QLatin1String(key)).value("read").isNull());
        }
        QCOMPARE(gitRun(lib, {"fsck", "--strict"}).status, 0);
    }

    // The sweep's object as the window drives it: a signal per station
    // started and ended, progress, one Finished; a station past its
    // deadline (its reply held by the gate) fails with kind Timeout while
    // the others are read.
    void sweepObject()
    {
        auto gated = emulator(QStringLiteral("held"), {QStringLiteral("--gate"), QStringLiteral("rdfile")});
        QVERIFY(gated);
        Station g;
        g.key = QStringLiteral("held");
        g.link = QStringLiteral("tcp://%1").arg(gated->address());
        const QString lib = libraryWith({&station("ok06"), &g, &station("nobody"), &station("ok07")});
        QVERIFY(!lib.isEmpty());
        Library::TLibrary library(lib, false);
        Fleet::TSweepOptions options;
        options.Jobs = 2;
        options.StationDeadline = std::chrono::milliseconds(4000);
        Fleet::TFleetSweep sweep(library, Library::LoadRoster(library), options);
        QSignalSpy started(&sweep, &Fleet::TFleetSweep::StationStarted);
        QSignalSpy done(&sweep, &Fleet::TFleetSweep::StationDone);
        QSignalSpy progress(&sweep, &Fleet::TFleetSweep::Progress);
        QSignalSpy finished(&sweep, &Fleet::TFleetSweep::Finished);
        sweep.Start();
        QVERIFY(sweep.IsRunning());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!sweep.IsRunning());
        QCOMPARE(started.size(), 4);
        QCOMPARE(done.size(), 4);
        QCOMPARE(progress.size(), 4);
        QCOMPARE(progress.last(), (QList<QVariant>{4, 4, 2}));
        QMap<QString, Fleet::TStationOutcome> outcomes;
        for (const auto &args : std::as_const(done)) {
            const auto o = args.at(0).value<Fleet::TStationOutcome>();
            outcomes.insert(o.Key, o);
        }
        QCOMPARE(outcomes.value("ok06").Result, Library::TSweepResult::Read);
        QCOMPARE(outcomes.value("ok07").Result, Library::TSweepResult::Read);
        QCOMPARE(outcomes.value("held").Result, Library::TSweepResult::Failed);
        QCOMPARE(outcomes.value("held").ErrorKind, TErrorKind::Timeout);
        QCOMPARE(outcomes.value("nobody").ErrorKind, TErrorKind::PortFailed);
        QVERIFY(!sweep.RecordRevision().isEmpty());
        QVERIFY(sweep.RecordError().isEmpty());
        const Library::TFleetRecord record = Library::LoadFleetRecord(library);
        QCOMPARE(record.size(), 4);
        const Library::TFleetSeen *held = Library::FindSeen(record, QStringLiteral("held"));
        QVERIFY(held);
        QCOMPARE(held->ErrorKind, QStringLiteral("timeout"));
        QVERIFY(!held->Read.isValid());
        QCOMPARE(Library::FindSeen(record, QStringLiteral("ok06"))->Revision, outcomes.value("ok06").Revision);
        gated->releaseGate();
    }

    // Two machines split the fleet (--shard 1/2 and 2/2) and meet in a shared
    // remote: the sync merges the sweeps' records station by station, though
    // their lines interleave, and each side's stations keep their lines.
    void shardsMeetInTheRemote()
    {
        std::vector<const Station *> eight;
        for (int i = 1; i <= 8; ++i)
            eight.push_back(&station(QStringLiteral("ok%1").arg(i, 2, 10, QLatin1Char('0'))));
        const QString remote = path(QStringLiteral("remote"));
        QVERIFY(QDir().mkpath(remote));
        Library::TLibrary a(libraryWith(eight));
        a.SetAuthor(QStringLiteral("Офис 1"), QStringLiteral("one@example.org"));
        const Library::TRoster roster = Library::LoadRoster(a);
        const Fleet::TShard first = Fleet::ParseShard(QStringLiteral("1/2")), second = Fleet::ParseShard(QStringLiteral("2/2"));
        const auto sweep = [](Library::TLibrary &library, const Library::TRoster &stations) {
            Fleet::TFleetSweep s(library, stations, Fleet::TSweepOptions());
            QSignalSpy finished(&s, &Fleet::TFleetSweep::Finished);
            s.Start();
            return finished.wait(60000) && s.FailedCount() == 0 && !s.RecordRevision().isEmpty();
        };
        const Library::TRoster mine = Fleet::ChooseStations(roster, {}, {}, first);
        const Library::TRoster theirs = Fleet::ChooseStations(roster, {}, {}, second);
        QVERIFY(!mine.isEmpty() && !theirs.isEmpty());
        QVERIFY(sweep(a, mine));
        a.Sync(remote);
        Library::TLibrary b(path(QStringLiteral("lib-office2")));
        b.SetAuthor(QStringLiteral("Офис 2"), QStringLiteral("two@example.org"));
        b.Sync(remote);
        QVERIFY(sweep(b, theirs));
        QVERIFY(sweep(a, mine));
        a.Sync(remote);
        const Library::TFleetRecord ours = Library::LoadFleetRecord(b);
        const Library::TFleetRecord fromA = Library::LoadFleetRecord(a);
        b.Sync(remote);
        const Library::TFleetRecord merged = Library::LoadFleetRecord(b);
        QCOMPARE(merged.size(), 8);
        for (const Library::TRosterStation &s : mine)
            QCOMPARE(*Library::FindSeen(merged, s.Key), *Library::FindSeen(fromA, s.Key));
        for (const Library::TRosterStation &s : theirs)
            QCOMPARE(*Library::FindSeen(merged, s.Key), *Library::FindSeen(ours, s.Key));
        QCOMPARE(gitRun(b.Path(), {"fsck", "--strict"}).status, 0);
        QCOMPARE(gitBytes(b.Path(), {"status", "--porcelain"}), QByteArray());
        QCOMPARE(cli(b.Path(), {"fleet", "status"}).status, 0);
    }

    // --shard K/M: the M parts cover the roster once, each station in the
    // part its key decides; bad shards are refused.
    void shards()
    {
        Library::TRoster roster;
        for (int i = 0; i < 60; ++i)
            roster << Library::TRosterStation{QStringLiteral("azs%1").arg(i), {}, QStringLiteral("tcp://127.0.0.1:1"), {}, {}};
        for (int m : {1, 2, 3, 7}) {
            QSet<QString> seen;
            int total = 0;
            for (int k = 1; k <= m; ++k) {
                const Library::TRoster part = Fleet::ChooseStations(roster, {}, {}, Fleet::ParseShard(QStringLiteral("%1/%2").arg(k).arg(m)));
                if (m > 1)
                    QVERIFY(part.size() < roster.size());
                for (const auto &s : part)
                    seen.insert(s.Key);
                total += int(part.size());
            }
            QCOMPARE(total, int(roster.size()));
            QCOMPARE(int(seen.size()), int(roster.size()));
        }
        // A station's part depends on its key alone, not on the others in the roster.
        const Fleet::TShard third = Fleet::ParseShard(QStringLiteral("2/3"));
        const Library::TRoster fromAll = Fleet::ChooseStations(roster, {}, {}, third);
        const Library::TRoster fromFew = Fleet::ChooseStations(roster.mid(0, 20), {}, {}, third);
        QVERIFY(!fromFew.isEmpty());
        for (const auto &s : roster.mid(0, 20))
            QCOMPARE(bool(Library::FindStation(fromFew, s.Key)), bool(Library::FindStation(fromAll, s.Key)));
        for (const char *bad : {"0/2", "3/2", "1/0", "a/b", "1", ""})
            QVERIFY_THROWS_EXCEPTION(TError, Fleet::ParseShard(QLatin1String(bad)));
        const ToolRun r = cli(m_lib, {"fleet", "backup", "--shard", "3/2"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("--shard"), r.err.constData());
        QCOMPARE(cli(m_lib, {"fleet", "backup", "no-such-station"}).status, 2);
    }

    // The record's text: read back as written (a failure's text holding the
    // separator and quotes); two machines' records merged station by station.
    void recordText()
    {
        Library::TFleetSeen a;
        a.Key = QStringLiteral("azs1");
        a.Tried = a.Seen = a.Read = QDateTime(QDate(2026, 12, 18), QTime(3, 0, 12), Qt::UTC);
        a.Result = Library::TSweepResult::Unchanged;
        a.Revision = QStringLiteral("5d41402abc4b2a76b9719d911017c592ae1f0c3a");
        Library::TFleetSeen b;
        b.Key = QStringLiteral("azs2");
        b.Tried = QDateTime(QDate(2026, 12, 18), QTime(3, 0, 40), Qt::UTC);
        b.Result = Library::TSweepResult::Failed;
        b.ErrorKind = QStringLiteral("timeout");
        b.Error = QStringLiteral("Контроллер не ответил; \"config\" не прочитан");
        const QByteArray text = Library::FleetRecordText({b, a});
        QVERIFY(text.startsWith("station;tried;seen;read;result;revision;error-kind;error\nazs1;2026-12-18T03:00:12Z;"));
        QCOMPARE(Library::ParseFleetRecord(text), (Library::TFleetRecord{a, b}));
        QVERIFY_THROWS_EXCEPTION(TError, Library::ParseFleetRecord("station;tried\nx;y\n"));

        // Each side swept its own station; both lines are kept.
        Library::TFleetSeen a2 = a, b2 = b;
        a2.Tried = a2.Seen = a2.Read = a.Tried.addDays(1);
        b2.Tried = b.Tried.addDays(1);
        b2.Result = Library::TSweepResult::Read;
        b2.Read = b2.Seen = b2.Tried;
        b2.ErrorKind.clear();
        b2.Error.clear();
        const QByteArray base = Library::FleetRecordText({a, b});
        const QByteArray merged = Library::MergeFleetRecords(base, Library::FleetRecordText({a2, b}),
                                                             Library::FleetRecordText({a, b2}));
        QCOMPARE(Library::ParseFleetRecord(merged), (Library::TFleetRecord{a2, b2}));
        // Both sides swept the same station: the later try stands.
        Library::TFleetSeen a3 = a2;
        a3.Tried = a2.Tried.addSecs(60);
        a3.Result = Library::TSweepResult::Failed;
        QCOMPARE(Library::ParseFleetRecord(Library::MergeFleetRecords(base, Library::FleetRecordText({a3, b}),
                                                                      Library::FleetRecordText({a2, b}))),
                 (Library::TFleetRecord{a3, b}));
        QCOMPARE(Library::ParseFleetRecord(Library::MergeFleetRecords(base, Library::FleetRecordText({a2, b}),
                                                                      Library::FleetRecordText({a3, b}))),
                 (Library::TFleetRecord{a3, b}));
    }
};

QTEST_GUILESS_MAIN(TstFleetSweep)
#include "tst_fleet_sweep.moc"
