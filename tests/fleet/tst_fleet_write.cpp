// The fleet's staged write and rollback: a dozen emulated stations over
// loopback TCP, one of them silent; `fleet write`
// and `fleet rollback` run in-process (cli::Run); the emulators' files
// compared byte for byte, the commands they received read from their
// records, the library checked with `git` as an outside client. The core
// object (TFleetWrite) driven directly for its signals and its stop.
#include "common/CliRun.h"
#include "common/EmuProcess.h"
#include "common/PtyPair.h"
#include "common/FleetChecks.h"
#include "common/ToolRun.h"

#include "config/FieldKeys.h"
#include "config/Template.h"
#include "config/TerminalConfig.h"
#include "fleet/FleetLink.h"
#include "fleet/FleetWrite.h"
#include "library/Library.h"
#include "library/Roster.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace FleetChecks;

namespace {

// Commands that change the controller's files or make it take them.
int writes(const QList<QByteArray> &commands)
{
    // Matches on the start of the line, so a read such as "rdfile config 0 0" does not count. For
    // the commands "rdfile config 0 0", "wrfile config 41 78" and "reload" the result is 2. The
    // count runs over the whole list it is given, which for an emulator is everything recorded so
    // far, not just what the current test caused.
    int n = 0;
    for (const QByteArray &c : commands)
        if (c.startsWith("wrfile") || c.startsWith("reload"))
            ++n;
    return n;
}

// Two assignments, both different from the sample station, so an unwritten station previews as
// exactly two changes. The expected texts ("2 изменения", "500 → 45", the server names), the array
// sizes and the field set in checkWritten all rest on this; a third assignment here means changing
// each of them.
const QByteArray TemplateText = "# the exchange server moved\n"
                                "www.server = \"exchange.tarn.example\"\n"
                                "host.timeout = 45\n";

// One emulated controller together with the files it was given before it began to listen. The
// emulator sits behind a unique_ptr, so a Station can be moved into the vector while the emulator
// itself stays where it is.
struct Station {
    QString key;
    std::unique_ptr<EmuProcess> emu;
    QByteArray config; // the files it started with
    QByteArray tables;
    // Goes as it stands into the options column of the roster; empty except for ok05.
    QString options;
};

} // namespace

// The test functions share the emulators and run in the order they are declared, which QTest
// follows, and that order matters. The refused templates come first, while no emulator has heard a
// command; the staged write then uses ok01 to ok06, and later tests take stations that are still
// unwritten: ok07, ok08 and ok09, ok10, ok11 and ok12. A new test that writes should start its own
// EmuProcess or take care not to spoil a station a later test expects untouched.
class TstFleetWrite : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_config; // the emulator's sample station
    QByteArray m_tables;
    // Kept in key order, because library() writes the roster rows in this order and the staged
    // test works out batch numbers from the keys. Nothing is added after initTestCase, so
    // references handed out by station() stay valid.
    std::vector<Station> m_fleet; // ok01 .. ok12; ok05 never answers
    QString m_template;
    // Numbers the libraries and roster files, so that library() hands out lib1, lib2 and so on,
    // and commits made in one test don't appear in the history another test counts.
    int m_libs = 0;
    // Filled by stagedWriteHaltsAfterFailure and read by stagedWriteRecorded,
    // complyingStationUnchanged and rollback. Those three begin by checking that it is not empty,
    // so running one of them by itself from the command line stops there.
    QMap<QString, QJsonObject> m_staged; // the staged write's report
    QString m_stagedLib;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The library option goes after the caller's arguments, so a test lists only the command, its
    // operands and its own options.
    static ToolRun cli(const QString &lib, const QStringList &args)
    {
        return runCli(args + QStringList{QStringLiteral("--library"), lib});
    }

    // Returns a reference into m_fleet, not a copy, since callers go on to use the emulator it
    // owns. An unknown key is a mistake in the test itself: qFatal ends the program, which is why
    // no return follows the loop.
    Station &station(const QString &key)
    {
        for (Station &s : m_fleet)
            if (s.key == key)
                return s;
        qFatal("no station %s", qPrintable(key));
    }

    // A library of its own with the roster of the whole fleet.
    QString library()
    {
        // Goes through the real `fleet import`, so the roster that the write commands read was
        // made the way a user makes it. An empty string means the file could not be written or the
        // import failed; callers check for it before going on. The library is new on every call,
        // but the emulators behind it are the same ones, with whatever earlier tests left in them.
        const QString lib = path(QStringLiteral("lib%1").arg(++m_libs));
        QByteArray roster = "station;name;link;group;options\n";
        // The keys have two padded digits, so comparing them as strings agrees with their numbers:
        // ok01 to ok06 fall into "first", ok07 to ok12 into "second". The bar separates two
        // groups, so a station belongs to its half and to "all"; the rollback test selects by
        // "first" and expects exactly those six.
        for (const Station &s : m_fleet)
            roster += QStringLiteral("%1;АЗС %1;tcp://%2;%3;%4\n")
                          .arg(s.key, s.emu->address(),
                               s.key <= QLatin1String("ok06") ? QStringLiteral("first|all") : QStringLiteral("second|all"),
                               s.options)
                          .toUtf8();
        const QString file = path(QStringLiteral("roster%1.csv").arg(m_libs));
        if (!writeFile(file, roster))
            return {};
        const ToolRun r = cli(lib, {"fleet", "import", file});
        return r.status == 0 ? lib : QString();
    }

    // The station's configuration holds the template's values, and its files
    // differ from how it started in those two fields only.
    void checkWritten(Station &s)
    {
        // The sizes are compared first because the loop below indexes the starting image with
        // offsets taken from the current one.
        const QByteArray now = s.emu->file(QStringLiteral("config"));
        QCOMPARE(now.size(), s.config.size());
        QVERIFY(now != s.config);
        const TTemplate wanted = ParseTemplate(TemplateText, QStringLiteral("t"));
        QVERIFY(TemplateDifferences(wanted, ConfigFromImage(now)).isEmpty());
        // Every byte that changed lies in one of the two fields: the rest is as it was.
        QSet<QString> fields;
        // Each differing byte is mapped to the key of the field that holds it, and the set folds
        // many bytes into one entry. Comparing the whole set catches both mistakes: a byte changed
        // elsewhere adds a key, and a field left as it was leaves one out.
        for (int i = 0; i < now.size(); ++i)
            if (now[i] != s.config[i])
                fields << FieldKey(FieldAtImageOffset(i));
        QCOMPARE(fields, (QSet<QString>{QStringLiteral("www.server"), QStringLiteral("host.timeout")}));
        QCOMPARE(s.emu->file(QStringLiteral("tanks.tbl")), s.tables);
    }

    // Looks at the emulator's whole record, not at what happened since some moment, so it suits
    // only a station that no earlier test has written to. Reads are allowed. For a station written
    // before, the tests take a count beforehand and compare with that.
    void checkUntouched(Station &s)
    {
        QCOMPARE(s.emu->file(QStringLiteral("config")), s.config);
        QCOMPARE(s.emu->file(QStringLiteral("tanks.tbl")), s.tables);
        QCOMPARE(writes(s.emu->commands()), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before any git or tool process starts, since children inherit the environment.
        // Without it the system's or the user's own git settings could alter the commits and logs
        // that are compared word for word below.
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", m_dir.path().toUtf8());
        {
            // A short-lived emulator that supplies the sample files; it is gone at the closing
            // brace, before the fleet is started.
            EmuProcess seed;
            QVERIFY(seed.startListening());
            m_config = seed.file(QStringLiteral("config"));
            m_tables = seed.file(QStringLiteral("tanks.tbl"));
        }
        // The tests rely on the layout of this image, for example on offset 41 in
        // freshReadAtWrite, so a sample of another size is stopped here rather than in a puzzling
        // comparison later.
        QCOMPARE(m_config.size(), 898);
        // The template's fields hold something else in the sample station.
        QCOMPARE(TemplateDifferences(ParseTemplate(TemplateText, QStringLiteral("t")), ConfigFromImage(m_config)).size(), 2);
        for (int i = 1; i <= 12; ++i) {
            Station s;
            // Padded to two digits: 1 gives "ok01" and 12 gives "ok12". The sorted order of the
            // keys, and with it the group split and the order of the JSON maps, depends on the
            // padding.
            s.key = QStringLiteral("ok%1").arg(i, 2, 10, QLatin1Char('0'));
            QStringList args;
            if (s.key == QLatin1String("ok05")) {
                // Silent from the start: its reads meet a time-out, scaled down.
                args = QStringList{QStringLiteral("--silent-after"), QStringLiteral("0")};
                // Sent through the roster, so the shorter wait applies to ok05 alone and the
                // others keep their default. It keeps each preview that meets the silent station
                // short.
                s.options = QStringLiteral("timeout=400");
            }
            s.emu = std::make_unique<EmuProcess>(args);
            // The image kept here is the one put into the emulator, so later comparisons are with
            // this station's own starting bytes and not with the shared sample.
            s.config = named(m_config, s.key.toLatin1());
            s.tables = m_tables;
            // Both files are in place before the emulator listens, so the first read that reaches
            // it already finds this station's configuration.
            s.emu->writeFile(QStringLiteral("config"), s.config);
            s.emu->writeFile(QStringLiteral("tanks.tbl"), s.tables);
            QVERIFY(s.emu->startListening());
            m_fleet.push_back(std::move(s));
        }
        m_template = path(QStringLiteral("exchange.tpl"));
        QVERIFY(writeFile(m_template, TemplateText));
    }

    // A template that names no field, or a value the field cannot take, is
    // refused with its line before any link is opened: no emulator saw a command.
    void refusedTemplate_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown key") << QByteArray("www.server = \"a.example\"\nwww.nosuch = 1\n")
                                     << QStringLiteral("строка 2");
        // The key exists, but 70000 does not fit the field, so this row is refused for its value
        // rather than its name.
        QTest::newRow("out of range") << QByteArray("host.timeout = 70000\n") << QStringLiteral("строка 1");
    }
    void refusedTemplate()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        const QString lib = library();
        QVERIFY(!lib.isEmpty());
        const QString file = path(QStringLiteral("bad.tpl"));
        QVERIFY(writeFile(file, text));
        const int before = commits(lib);
        // The refusal must not depend on the mode: a confirmed write and a dry run with JSON both
        // exit with 1, put the reason on standard error and leave standard output empty, so a
        // reader of the JSON gets no half report.
        for (const QStringList &args : {QStringList{"fleet", "write", file, "--yes"},
                                        QStringList{"fleet", "write", file, "--dry-run", "--json"}}) {
            const ToolRun r = cli(lib, args);
            QCOMPARE(r.status, 1);
            QVERIFY2(QString::fromUtf8(r.err).contains(says), r.err.constData());
            QVERIFY(r.out.isEmpty());
        }
        // Holds only while nothing has read from the fleet, which is why this test stands before
        // dryRun. The commands are checked for emptiness, not just for writes, to show that not
        // even a read was sent.
        for (Station &s : m_fleet)
            QVERIFY2(s.emu->commands().isEmpty(), qPrintable(s.key));
        QCOMPARE(commits(lib), before);
    }

    // --dry-run: each station's preview (its two changes), nothing written.
    void dryRun()
    {
        const QString lib = library();
        QVERIFY(!lib.isEmpty());
        const int before = commits(lib);
        // The exit status is 0 although ok05 cannot be read: in a dry run a station without an
        // answer is reported in its own line and in the totals, and does not fail the command.
        const ToolRun r = cli(lib, {"fleet", "write", m_template, "--dry-run"});
        QVERIFY2(r.status == 0, r.err.constData());
        const QString out = QString::fromUtf8(r.out);
        for (const Station &s : m_fleet) {
            if (s.key == QLatin1String("ok05"))
                QVERIFY2(out.contains(QStringLiteral("ok05  АЗС ok05: сбой: Не удалось прочитать конфигурацию из "
                                                     "контроллера: Контроллер не ответил")),
                         qPrintable(out));
            else
                QVERIFY2(out.contains(QStringLiteral("%1  АЗС %1: 2 изменения\n").arg(s.key)), qPrintable(out));
        }
        QVERIFY(out.contains(QStringLiteral("Хост, Таймаут: 500 → 45")));
        QVERIFY(out.contains(QStringLiteral("WWW, Сервер: «monitor.tarn-oil.ru» → «exchange.tarn.example»")));
        // The three totals cover the twelve stations: 11 would be written, 0 hold the values
        // already, and 1 (ok05) could not be read.
        QVERIFY(out.contains(QStringLiteral("будут записаны 11, уже содержат это 0, не прочитаны или не будут записаны 1")));
        // Includes ok05: its files and its record come from the emulator object and not over the
        // link, so its silence does not hinder the check.
        for (Station &s : m_fleet)
            checkUntouched(s);
        QCOMPARE(commits(lib), before);
        // Its JSON: a line per station, each "previewed" with its changes.
        const ToolRun j = cli(lib, {"fleet", "write", m_template, "ok01", "ok02", "--dry-run", "--json"});
        QVERIFY2(j.status == 0, j.err.constData());
        const QMap<QString, QJsonObject> got = byStation(j.out);
        QCOMPARE(got.keys(), (QStringList{"ok01", "ok02"}));
        for (const QJsonObject &o : got) {
            QCOMPARE(o.value("result").toString(), QStringLiteral("previewed"));
            QCOMPARE(o.value("changes").toArray().size(), 2);
        }
        for (Station &s : m_fleet)
            checkUntouched(s);
    }

    // Batches of three, no failure allowed, the silent station in the second:
    // the first two batches are written (the silent one failed: its preview
    // found no answer, so nothing is sent to it), the third and the fourth
    // not started; each station reported as it went.
    void stagedWriteHaltsAfterFailure()
    {
        // Keeps the library for the later tests that look at this run's commits and build on them.
        m_stagedLib = library();
        QVERIFY(!m_stagedLib.isEmpty());
        // Twelve stations in batches of three make four batches. With no failure allowed, the one
        // at ok05 is already too many, but the halt takes effect between batches: ok04 and ok06,
        // which share the second batch with it, are still written.
        const ToolRun r = cli(m_stagedLib, {"fleet", "write", m_template, "--batch", "3", "--max-failures", "0",
                                            "--yes", "--json"});
        // Exit status 3 stands for a run that was carried out but left stations failed or not
        // tried, apart from 1 for a refused template and 2 for wrong arguments.
        QVERIFY2(r.status == 3, r.err.constData());
        m_staged = byStation(r.out);
        QCOMPARE(m_staged.size(), 12);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains(QStringLiteral("партия 1 из 4")) && err.contains(QStringLiteral("партия 2 из 4")),
                 r.err.constData());
        QVERIFY(!err.contains(QStringLiteral("партия 3 из 4")));
        // The sums follow from the batches: ok01 to ok04 and ok06 make 5 written, ok05 is the 1
        // failure, and ok07 to ok12 are the 6 not tried; together they are 12 again.
        QVERIFY(err.contains(QStringLiteral("записано и проверено 5, без изменений 0, сбоев 1, не записывалось 6")));
        for (Station &s : m_fleet) {
            const QJsonObject o = m_staged.value(s.key);
            const int number = s.key.mid(2).toInt();
            // Integer division puts numbers 1 to 3 in batch 1, 4 to 6 in batch 2 and so on: ok05
            // gives (5 - 1) / 3 + 1 = 2. Stations that were not tried still carry the batch they
            // were planned for.
            QCOMPARE(o.value("batch").toInt(), (number - 1) / 3 + 1);
            if (s.key == QLatin1String("ok05")) {
                QCOMPARE(o.value("result").toString(), QStringLiteral("failed"));
                const QJsonObject error = o.value("error").toObject();
                QVERIFY2(error.value("kind").toString() == QLatin1String("timeout"), qPrintable(QJsonDocument(o).toJson()));
                // The message must end by saying that nothing was written, so that an operator can
                // tell this failure from one in the middle of a write.
                QVERIFY2(error.value("message").toString().endsWith(QStringLiteral("В контроллер ничего не записано")),
                         qPrintable(error.value("message").toString()));
                QVERIFY(o.value("written").isNull());
                checkUntouched(s);
            } else if (number <= 6) {
                QCOMPARE(o.value("result").toString(), QStringLiteral("written"));
                QVERIFY(o.value("error").isNull());
                QCOMPARE(o.value("changes").toArray().size(), 2);
                checkWritten(s);
            } else {
                QCOMPARE(o.value("result").toString(), QStringLiteral("not-tried"));
                QVERIFY2(o.value("error").toObject().value("message").toString().contains(QStringLiteral("не начата")),
                         qPrintable(QJsonDocument(o).toJson()));
                // The exact list below counts on the order of the tests: one read comes from
                // dryRun and one from the preview of this run. Another test that reads these
                // stations earlier would make the list longer.
                checkUntouched(s);
                // Only the preview's read reached it.
                QCOMPARE(s.emu->commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile config 0 0"}));
            }
        }
    }

    // Every written station has its backup ("Перед записью") and its written
    // revision ("Записано и проверено") in the library, as the report names
    // them, holding the bytes before and after.
    void stagedWriteRecorded()
    {
        QVERIFY(!m_staged.isEmpty());
        for (Station &s : m_fleet) {
            const QJsonObject o = m_staged.value(s.key);
            // The log is limited to the station's own directory, so the commits of other stations
            // in the same library do not show up.
            const QString log = QString::fromUtf8(
                gitBytes(m_stagedLib, {"log", "--format=%H %s", "main", "--", QStringLiteral("stations/%1").arg(s.key)}));
            if (o.value("result").toString() != QLatin1String("written")) {
                // Covers both the failed station and those not tried: without a write there is no
                // backup either, so the history has nothing under their directories.
                QVERIFY2(log.isEmpty(), qPrintable(log));
                continue;
            }
            const QString backup = o.value("backup").toString();
            const QString written = o.value("written").toString();
            QCOMPARE(backup.size(), 40);
            QCOMPARE(written.size(), 40);
            // git lists the newest first, so the written revision stands above its backup.
            // Comparing the whole log also shows that the write made these two commits and no
            // others for the station.
            QCOMPARE(log, QStringLiteral("%1 Записано и проверено: 2 изменения\n%2 Перед записью\n").arg(written, backup));
            const QString at = QStringLiteral("%1:stations/%2/config");
            QCOMPARE(gitBytes(m_stagedLib, {"show", at.arg(backup, s.key)}), s.config);
            // Compares with what the emulator holds now, so this must run before rollback puts
            // ok02 back to its old bytes.
            QCOMPARE(gitBytes(m_stagedLib, {"show", at.arg(written, s.key)}), s.emu->file(QStringLiteral("config")));
        }
    }

    // A station that holds the template already is unchanged: read, nothing sent.
    void complyingStationUnchanged()
    {
        QVERIFY(!m_staged.isEmpty());
        // ok01 got the template in the staged write, while ok07 was in a batch that never started;
        // one run therefore meets both cases.
        Station &s = station(QStringLiteral("ok01"));
        const QByteArray config = s.emu->file(QStringLiteral("config"));
        // Remembers how long the record is now, so that mid(sent) below yields just the commands
        // of this run.
        const int sent = int(s.emu->commands().size());
        const int written = writes(s.emu->commands());
        const int before = commits(m_stagedLib);
        const ToolRun r = cli(m_stagedLib, {"fleet", "write", m_template, "ok01", "ok07", "--yes", "--json"});
        QVERIFY2(r.status == 0, r.err.constData());
        const QMap<QString, QJsonObject> got = byStation(r.out);
        QCOMPARE(got.value("ok01").value("result").toString(), QStringLiteral("unchanged"));
        QCOMPARE(got.value("ok07").value("result").toString(), QStringLiteral("written"));
        QVERIFY(got.value("ok01").value("backup").isNull());
        QCOMPARE(writes(s.emu->commands()), written);
        // Does not fix how many reads there are, only that whatever was sent to ok01 was a read of
        // its configuration.
        for (const QByteArray &c : s.emu->commands().mid(sent))
            QCOMPARE(c, QByteArray("rdfile config 0 0"));
        QCOMPARE(s.emu->file(QStringLiteral("config")), config);
        checkWritten(station(QStringLiteral("ok07")));
        QCOMPARE(commits(m_stagedLib), before + 2); // ok07's backup and write
    }

    // Without --yes the question is asked on the terminal (the program's
    // own, not its standard input): "нет" writes nothing (exit 1), "да" writes.
    void questionOnTerminal_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("written");
        // Each row has a station of its own, since the test begins by requiring an untouched one
        // and the "yes" row leaves its station written.
        QTest::newRow("no") << QStringLiteral("ok08") << QByteArray("нет\n") << 1 << false;
        QTest::newRow("yes") << QStringLiteral("ok09") << QByteArray("да\n") << 0 << true;
    }
    void questionOnTerminal()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, written);
        const QString lib = library();
        QVERIFY(!lib.isEmpty());
        Station &s = station(key);
        checkUntouched(s);
        PtyPair terminal;
        QVERIFY(terminal.ok());
        // Made before the process starts and captured by value: the modifier runs in the child
        // between fork and exec, where little work can be done safely.
        const QByteArray tty = terminal.slave().toLocal8Bit();
        QProcess tool;
        // A session of its own whose controlling terminal is the test's pseudo-terminal.
        tool.setChildProcessModifier([tty] {
            ::setsid();
            // After setsid the child has no controlling terminal, and on Linux the first terminal
            // such a session leader opens without O_NOCTTY becomes it. It stays so after the
            // descriptor is closed, so the open is needed for its effect alone.
            const int fd = ::open(tty.constData(), O_RDWR);
            if (fd >= 0)
                ::close(fd);
        });
        tool.start(QStringLiteral(TARN_CLI_PATH),
                   {"fleet", "write", m_template, key, "--library", lib});
        QVERIFY(tool.waitForStarted());
        QByteArray question;
        // The question may come in several pieces, so they are joined until its ending is seen. An
        // empty read means nothing came in time; the loop then ends and the checks below show what
        // did arrive.
        while (!question.endsWith("[да/нет] ")) {
            const QByteArray more = terminal.read(1, 30000); // as soon as anything comes
            if (more.isEmpty())
                break;
            question += more;
        }
        // Ten is the batch size used when --batch is not given.
        QVERIFY2(QString::fromUtf8(question).contains(QStringLiteral("Записать в 1 станцию партиями по 10")),
                 question.constData());
        QVERIFY(question.endsWith("[да/нет] "));
        terminal.write(answer);
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray out = tool.readAllStandardOutput(), err = tool.readAllStandardError();
        QVERIFY2(tool.exitCode() == status, err.constData());
        // The preview is printed in both rows, because the user needs to see the changes before
        // answering.
        QVERIFY(QString::fromUtf8(out).contains(QStringLiteral("%1  АЗС %1: 2 изменения").arg(key)));
        if (written) {
            checkWritten(s);
        } else {
            QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("запись отменена: ничего не записано")), err.constData());
            checkUntouched(s);
        }
    }

    // Ctrl+C during a write (the program itself): the running station stops
    // after its command on the line and says what its controller holds, the
    // next batch never starts; exit 130; the stop is noted in its history.
    void interrupted()
    {
        // The emulator holds a command beginning with "wrfile" until the gate is released, which
        // gives a fixed moment in the middle of a write at which to interrupt.
        EmuProcess gated({QStringLiteral("--gate"), QStringLiteral("wrfile")});
        gated.writeFile(QStringLiteral("config"), named(m_config, "gated"));
        gated.writeFile(QStringLiteral("tanks.tbl"), m_tables);
        QVERIFY(gated.startListening());
        Station &later = station(QStringLiteral("ok10"));
        const QString lib = path(QStringLiteral("lib-interrupted"));
        const QString roster = path(QStringLiteral("roster-interrupted.csv"));
        QVERIFY(writeFile(roster, QStringLiteral("station;name;link;group\n"
                                                 "a-gated;АЗС gated;tcp://%1;all\n"
                                                 "ok10;АЗС ok10;tcp://%2;all\n")
                                      .arg(gated.address(), later.emu->address())
                                      .toUtf8()));
        QCOMPARE(cli(lib, {"fleet", "import", roster}).status, 0);
        QProcess p;
        // Runs as a separate process because the signal would otherwise reach the test program.
        // Batches of one put a-gated in the first and ok10 in the second, and five allowed
        // failures make sure that the interruption, and not the failure count, is what keeps ok10
        // from starting.
        p.start(QStringLiteral(TARN_CLI_PATH),
                {"fleet", "write", m_template, "--batch", "1", "--max-failures", "5", "--yes", "--json", "--library", lib});
        QVERIFY(p.waitForStarted(5000));
        // Once this returns, the write is known to be under way and waiting for its answer, so the
        // signal cannot come too early.
        const QByteArray held = gated.waitForGate();
        QVERIFY2(held.startsWith("wrfile config"), held.constData());
        ::kill(pid_t(p.processId()), SIGINT);
        // Waits until the program says it is stopping before the gate opens. Released sooner, the
        // held command could finish and the next one go out before the signal was noticed. The
        // loop also ends when the process exits or after 30 seconds, and the check after it tells
        // which case it was.
        QByteArray err;
        {
            QEventLoop loop;
            QTimer deadline;
            connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            connect(&p, &QProcess::readyReadStandardError, &loop, [&] {
                err += p.readAllStandardError();
                if (err.contains("запись останавливается"))
                    loop.quit();
            });
            connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
            deadline.start(30000);
            loop.exec();
        }
        QVERIFY2(err.contains("запись останавливается"), err.constData());
        QVERIFY(gated.releaseGate());
        QVERIFY(p.waitForFinished(30000));
        err += p.readAllStandardError();
        // By the usual shell convention, 128 plus the signal's number, and SIGINT is 2.
        QVERIFY2(p.exitCode() == 130, err.constData());
        const QMap<QString, QJsonObject> got = byStation(p.readAllStandardOutput());
        QCOMPARE(got.keys(), (QStringList{"a-gated", "ok10"}));
        const QJsonObject stopped = got.value("a-gated");
        QCOMPARE(stopped.value("result").toString(), QStringLiteral("failed"));
        QCOMPARE(stopped.value("error").toObject().value("kind").toString(), QStringLiteral("stopped"));
        // The backup is committed before the first byte is sent, so a station stopped during its
        // write still has a revision to go back to.
        QVERIFY(stopped.value("backup").toString().size() == 40);
        QCOMPARE(got.value("ok10").value("result").toString(), QStringLiteral("not-tried"));
        checkUntouched(later);
        // After the held piece nothing more was sent.
        QCOMPARE(gated.commands().last(), held);
        // The note changes no file: it is named by its station in its message.
        const QString log = QString::fromUtf8(gitBytes(lib, {"log", "--format=%s", "main"}));
        QVERIFY2(log.startsWith(QStringLiteral("Запись остановлена\nПеред записью\n")), qPrintable(log));
        QVERIFY(QString::fromUtf8(gitBytes(lib, {"log", "-1", "--format=%b", "main"})).contains(QStringLiteral("Станция: a-gated")));
        // The commit body must carry the same account as the report. Just the part of the message
        // before the first ": " is looked for, as section with 0 and 0 returns the first piece.
        QVERIFY2(QString::fromUtf8(gitBytes(lib, {"log", "-1", "--format=%b", "main"}))
                     .contains(stopped.value("error").toObject().value("message").toString().section(QStringLiteral(": "), 0, 0)),
                 qPrintable(stopped.value("error").toObject().value("message").toString()));
    }

    // A rollback to the backup revision puts the bytes back exactly; with a
    // date before every revision nothing is written and each station says so.
    void rollback()
    {
        QVERIFY(!m_staged.isEmpty());
        Station &s = station(QStringLiteral("ok02"));
        const QString backup = m_staged.value(s.key).value("backup").toString();
        QVERIFY(s.emu->file(QStringLiteral("config")) != s.config);
        // Eight digits of the revision are enough, so the shortened form a user copies from a log
        // is accepted as well.
        const ToolRun r = cli(m_stagedLib, {"fleet", "rollback", s.key, "--to", backup.left(8), "--yes"});
        QVERIFY2(r.status == 0, r.err.constData());
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(QStringLiteral("Хост, Таймаут: 45 → 500")), qPrintable(out));
        const QStringList lines = out.split(QLatin1Char('\n'));
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString &l) {
                                 return l.startsWith(QLatin1String("ok02 ")) && l.contains(QStringLiteral("записана и проверена"));
                             }),
                 qPrintable(out));
        // The whole image is compared, not the two fields, since a rollback puts back a file and
        // does not apply a template.
        QCOMPARE(s.emu->file(QStringLiteral("config")), s.config);
        QCOMPARE(s.emu->file(QStringLiteral("tanks.tbl")), s.tables);
        // A rollback is recorded like any other write: it adds a new commit on top and leaves the
        // older ones in place.
        QCOMPARE(QString::fromUtf8(gitBytes(m_stagedLib, {"log", "-1", "--format=%s", "main"})).trimmed(),
                 QStringLiteral("Записано и проверено: 2 изменения"));

        // The group as it was on a day before the library: no station has a revision then.
        const int sent = writes(station(QStringLiteral("ok03")).emu->commands());
        const int before = commits(m_stagedLib);
        // Needs no --yes, as there is nothing to write and so nothing to confirm. The silent ok05
        // is reported as not tried like the rest, for want of a revision and not for a time-out.
        const ToolRun none = cli(m_stagedLib, {"fleet", "rollback", "--group", "first", "--to", "2001-01-01", "--json"});
        QCOMPARE(none.status, 3);
        const QMap<QString, QJsonObject> got = byStation(none.out);
        QCOMPARE(got.keys(), (QStringList{"ok01", "ok02", "ok03", "ok04", "ok05", "ok06"}));
        for (const QJsonObject &o : got) {
            QCOMPARE(o.value("result").toString(), QStringLiteral("not-tried"));
            QVERIFY(o.value("error").toObject().value("message").toString().contains(QStringLiteral("2001-01-01")));
        }
        QCOMPARE(writes(station(QStringLiteral("ok03")).emu->commands()), sent);
        QCOMPARE(commits(m_stagedLib), before);
    }

    // Wrong arguments: exit 2 before anything is touched.
    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each row has one thing wrong, and --yes is given so that the refusal cannot be taken for
        // a missing confirmation.
        QTest::newRow("rollback without --to") << QStringList{"fleet", "rollback", "ok01", "--yes"};
        QTest::newRow("rollback without stations") << QStringList{"fleet", "rollback", "--to", "~1", "--yes"};
        QTest::newRow("unknown station") << QStringList{"fleet", "write", "TEMPLATE", "nosuch", "--yes"};
        QTest::newRow("negative failures") << QStringList{"fleet", "write", "TEMPLATE", "--max-failures", "-1", "--yes"};
        QTest::newRow("batch zero") << QStringList{"fleet", "write", "TEMPLATE", "--batch", "0", "--yes"};
    }
    void usage()
    {
        QFETCH(QStringList, args);
        // The rows hold the word TEMPLATE in place of the path, which is put in here; rows without
        // the word pass unchanged.
        args.replaceInStrings(QStringLiteral("TEMPLATE"), m_template);
        const QString lib = library();
        QVERIFY(!lib.isEmpty());
        // Earlier tests have left commands in the records, so the lengths are compared and not
        // checked for zero. The list has the same order as m_fleet, which the index below relies
        // on.
        QList<int> before;
        for (Station &s : m_fleet)
            before << int(s.emu->commands().size());
        const ToolRun r = cli(lib, args);
        QVERIFY2(r.status == 2, r.err.constData());
        for (size_t i = 0; i < m_fleet.size(); ++i)
            QCOMPARE(int(m_fleet[i].emu->commands().size()), before[int(i)]);
    }

    // The core object: its preview's signals; a stop during the write lets
    // the running station end and leaves the rest not tried.
    void coreStop()
    {
        const QString lib = library();
        QVERIFY(!lib.isEmpty());
        // A station whose first write waits at the gate.
        EmuProcess gated({QStringLiteral("--gate"), QStringLiteral("wrfile")});
        gated.writeFile(QStringLiteral("config"), named(m_config, "gated"));
        gated.writeFile(QStringLiteral("tanks.tbl"), m_tables);
        QVERIFY(gated.startListening());
        Library::TLibrary library(lib, false);
        Library::TRoster roster;
        Library::TRosterStation first;
        first.Key = QStringLiteral("a-gated");
        first.Link = QStringLiteral("tcp://%1").arg(gated.address());
        roster << first;
        for (const char *key : {"ok11", "ok12"}) {
            Library::TRosterStation s;
            s.Key = QLatin1String(key);
            s.Link = QStringLiteral("tcp://%1").arg(station(s.Key).emu->address());
            roster << s;
        }
        Fleet::TFleetWriteOptions options;
        // One station per batch, so the three stations make three batches and the stop falls
        // between the first and the second. Five allowed failures rule out a halt because of the
        // stopped station itself.
        options.Batch = 1;
        options.MaxFailures = 5;
        Fleet::TFleetWrite write(library, roster,
                                 Fleet::TWriteTarget::ForTemplate(ParseTemplate(TemplateText, QStringLiteral("t"))),
                                 options);
        QCOMPARE(write.Batches(), 3);
        // The spies are attached before the call that starts the work, so no signal can be missed.
        QSignalSpy previewed(&write, &Fleet::TFleetWrite::StationPreviewed);
        QSignalSpy previewDone(&write, &Fleet::TFleetWrite::PreviewFinished);
        write.StartPreview();
        QVERIFY(previewDone.wait(30000));
        QCOMPARE(previewed.size(), 3);
        QCOMPARE(write.Previews().size(), 3);
        for (const Fleet::TFleetWriteOutcome &p : write.Previews()) {
            QCOMPARE(p.Result, Fleet::TFleetWriteResult::Previewed);
            QCOMPARE(p.ChangeLines.size(), 2);
            QCOMPARE(p.TemplateLines.size(), 2);
        }
        QCOMPARE(write.Previews().first().Key, QStringLiteral("a-gated"));

        QSignalSpy batches(&write, &Fleet::TFleetWrite::BatchStarted);
        QSignalSpy done(&write, &Fleet::TFleetWrite::StationDone);
        QSignalSpy finished(&write, &Fleet::TFleetWrite::Finished);
        bool stopped = false;
        // Runs while the first write command is held. Stop comes before the release, so the object
        // knows of it when the answer arrives and sends nothing further. The flag proves that this
        // callback ran and that the release worked; without it a write that never met the gate
        // could pass for a stopped one.
        gated.whenGateHolds([&](const QByteArray &) {
            write.Stop(); // the held command finishes, then nothing more is sent
            stopped = gated.releaseGate();
        });
        write.StartWrite();
        QVERIFY(finished.wait(30000));
        QVERIFY(stopped);
        // One batch was started, yet StationDone came three times: stations that were never tried
        // are reported too, so a listener can wait for one signal per station in the roster.
        QCOMPARE(batches.size(), 1);
        QCOMPARE(done.size(), 3);
        const QList<Fleet::TFleetWriteOutcome> report = write.Report();
        QCOMPARE(report.size(), 3);
        QCOMPARE(report[0].Result, Fleet::TFleetWriteResult::Failed);
        QCOMPARE(report[0].ErrorKind, TErrorKind::Stopped);
        QVERIFY2(report[0].Error.contains(QStringLiteral("Контроллер")), qPrintable(report[0].Error));
        QCOMPARE(report[1].Result, Fleet::TFleetWriteResult::NotTried);
        QCOMPARE(report[2].Result, Fleet::TFleetWriteResult::NotTried);
        QCOMPARE(writes(station(QStringLiteral("ok11")).emu->commands()), 0);
        // The stopped write is noted in the station's history, after its backup.
        const QString log = QString::fromUtf8(gitBytes(lib, {"log", "--format=%s", "main"}));
        QVERIFY2(log.startsWith(QStringLiteral("Запись остановлена\nПеред записью\n")), qPrintable(log));
    }

    // A station whose preview found no answer is not written: in its batch it
    // fails at once, sending nothing, and counts toward the failures allowed.
    void previewFailureNotWritten()
    {
        const QString lib = library();
        QVERIFY(!lib.isEmpty());
        EmuProcess silent({QStringLiteral("--silent-after"), QStringLiteral("0")});
        silent.writeFile(QStringLiteral("config"), named(m_config, "silent"));
        QVERIFY(silent.startListening());
        Library::TLibrary library(lib, false);
        Library::TRoster roster;
        Library::TRosterStation quiet;
        quiet.Key = QStringLiteral("a-silent");
        quiet.Link = QStringLiteral("tcp://%1").arg(silent.address());
        roster << quiet;
        Library::TRosterStation answering;
        answering.Key = QStringLiteral("ok12");
        answering.Link = QStringLiteral("tcp://%1").arg(station(answering.Key).emu->address());
        roster << answering;
        Fleet::TFleetWriteOptions options;
        options.Batch = 1;
        // The limit is how many failures are tolerated, not the number that halts: with 1 the
        // single failure lets the next batch start, while the staged run with 0 stopped after its
        // first.
        options.MaxFailures = 1;
        options.CommandTimeout = std::chrono::milliseconds(300);
        Fleet::TFleetWrite write(library, roster,
                                 Fleet::TWriteTarget::ForTemplate(ParseTemplate(TemplateText, QStringLiteral("t"))),
                                 options);
        QSignalSpy previewDone(&write, &Fleet::TFleetWrite::PreviewFinished);
        write.StartPreview();
        QVERIFY(previewDone.wait(30000));
        QCOMPARE(write.Previews().size(), 2);
        QCOMPARE(write.Previews()[0].Result, Fleet::TFleetWriteResult::Failed);
        QCOMPARE(write.Previews()[0].ErrorKind, TErrorKind::Timeout);
        QCOMPARE(write.Previews()[1].Result, Fleet::TFleetWriteResult::Previewed);
        // The emulator records the read even though it never answers. One entry means the read was
        // not repeated, and the same number after the write shows that the batch did not try the
        // station again.
        const int heard = int(silent.commands().size());
        QCOMPARE(heard, 1);

        QSignalSpy batches(&write, &Fleet::TFleetWrite::BatchStarted);
        QSignalSpy finished(&write, &Fleet::TFleetWrite::Finished);
        write.StartWrite();
        QVERIFY(finished.wait(30000));
        QCOMPARE(batches.size(), 2); // one failure is allowed: the second batch starts
        const QList<Fleet::TFleetWriteOutcome> report = write.Report();
        QCOMPARE(report.size(), 2);
        QCOMPARE(report[0].Result, Fleet::TFleetWriteResult::Failed);
        QCOMPARE(report[0].ErrorKind, TErrorKind::Timeout);
        QVERIFY2(report[0].Error.endsWith(QStringLiteral("В контроллер ничего не записано")), qPrintable(report[0].Error));
        QCOMPARE(int(silent.commands().size()), heard);
        QCOMPARE(report[1].Result, Fleet::TFleetWriteResult::Written);
        // Batches are counted from 1, so the second station, in a batch of its own, has number 2.
        QCOMPARE(report[1].Batch, 2);
        QVERIFY(!write.Halted());
        // Needs ok12 to be in its starting state before this write, which holds because coreStop
        // left it not tried.
        checkWritten(station(QStringLiteral("ok12")));
    }

    // The template goes over what the controller holds at the moment of its
    // write: a change made at the station after the preview stays.
    void freshReadAtWrite()
    {
        const QString lib = library();
        QVERIFY(!lib.isEmpty());
        EmuProcess emu;
        const QByteArray config = named(m_config, "fresh");
        emu.writeFile(QStringLiteral("config"), config);
        emu.writeFile(QStringLiteral("tanks.tbl"), m_tables);
        QVERIFY(emu.startListening());
        Library::TLibrary library(lib, false);
        Library::TRosterStation fresh;
        fresh.Key = QStringLiteral("fresh");
        fresh.Link = QStringLiteral("tcp://%1").arg(emu.address());
        Fleet::TFleetWrite write(library, Library::TRoster{fresh},
                                 Fleet::TWriteTarget::ForTemplate(ParseTemplate(TemplateText, QStringLiteral("t"))), {});
        QSignalSpy previewDone(&write, &Fleet::TFleetWrite::PreviewFinished);
        write.StartPreview();
        QVERIFY(previewDone.wait(30000));
        QCOMPARE(write.Previews().value(0).ChangeLines.size(), 2);

        // Meanwhile, at the station: the name's first letter changes.
        const QString commands = path(QStringLiteral("rename.txt"));
        // Writes one byte at offset 41; the value is in hexadecimal, so 78 is 120, the letter 'x'.
        // The change goes in over the link by a separate command, as someone working at the
        // station would make it.
        QVERIFY(writeFile(commands, "wrfile config 41 78\n"));
        const ToolRun run = runCli({"run", "--device", fresh.Link, commands});
        QVERIFY2(run.status == 0, run.err.constData());
        QByteArray renamed = config;
        renamed[41] = 'x';
        // Makes sure the change has arrived before the write starts; otherwise the check of byte
        // 41 below would say nothing about the fresh read.
        QCOMPARE(emu.file(QStringLiteral("config")), renamed);

        QSignalSpy finished(&write, &Fleet::TFleetWrite::Finished);
        write.StartWrite();
        QVERIFY(finished.wait(30000));
        const Fleet::TFleetWriteOutcome o = write.Report().value(0);
        QCOMPARE(o.Result, Fleet::TFleetWriteResult::Written);
        QCOMPARE(o.Message, QStringLiteral("Конфигурация записана и проверена"));
        const QByteArray now = emu.file(QStringLiteral("config"));
        // Had the write sent the image read for the preview, the old letter would be back here.
        // The 'x' shows that the configuration was read again and the template laid over that.
        QCOMPARE(now.at(41), 'x');
        QVERIFY(TemplateDifferences(ParseTemplate(TemplateText, QStringLiteral("t")), ConfigFromImage(now)).isEmpty());
        // The backup holds what the controller held at the write: the renamed station.
        QCOMPARE(gitBytes(lib, {"show", o.BackupRevision + QStringLiteral(":stations/fresh/config")}), renamed);
        QCOMPARE(gitBytes(lib, {"show", o.WrittenRevision + QStringLiteral(":stations/fresh/config")}), now);
    }
};

// Sets up a QCoreApplication without a GUI, whose event loop the signal spies and QProcess need.
// The moc file is included after it because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TstFleetWrite)
#include "tst_fleet_write.moc"
