// tarn-conf-cli's station library as a script uses it, against tarn-emu on a
// pseudo-terminal, the library read with `git`: the command lines in-process
// (cli::Run), the sync through the real executable.
#include "common/CliRun.h"
#include "common/EmuProcess.h"
#include "common/RevisionPairs.h"
#include "common/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

namespace {

QString git(const QString &dir, const QStringList &args)
{
    const ToolRun r = runTool(QStringLiteral("git"), QStringList{"-c", "core.quotepath=off", "-C", dir} + args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

// A copy of the folder src at dst, as `cp -a` makes it.
bool copyTree(const QString &src, const QString &dst)
{
    return runTool(QStringLiteral("cp"), {QStringLiteral("-a"), src, dst}).status == 0;
}

// The file of a loose object in the repository at dir.
QString looseFile(const QString &dir, const QString &id)
{
    return dir + "/.git/objects/" + id.left(2) + "/" + id.mid(2);
}

// Cuts the file to its first n bytes (as `truncate -s n`), read-only or not.
bool cutShort(const QString &file, qint64 n)
{
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    return QFile::resize(file, n);
}

// The damages a library meets, each made on a copy of a library the tool made.
enum class Damage { LooseCommitCut, LooseBlobCut, PackedCommitDamaged, PackCut };

} // namespace

class TstLibraryCli : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_lib;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    ToolRun cli(const QStringList &args) const
    {
        return runCli(args + QStringList{QStringLiteral("--library"), m_lib});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", m_dir.path().toUtf8());
        m_lib = path("lib");
    }

    // read commits "Чтение"; write commits the backup (nothing new: the read
    // holds it) and "Записано и проверено"; diff names the changed field.
    void readAndWriteCommit()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        ToolRun r = cli({"read", "--device", emu.device(), "-o", path("a.cfg")});
        QCOMPARE(r.status, 0);
        QCOMPARE(git(m_lib, {"log", "--format=%s"}), QStringLiteral("Чтение, ") + emu.device());
        r = cli({"library", "list"});
        QCOMPARE(r.status, 0);
        const QString key = QString::fromUtf8(r.out).trimmed();
        QVERIFY(!key.isEmpty() && !key.contains('\n'));
        QCOMPARE(readFile(m_lib + "/stations/" + key + "/config"), emu.file("config"));

        QByteArray edited = readFile(path("a.cfg"));
        QVERIFY(edited.contains("apn=\"internet\""));
        QVERIFY(writeFile(path("b.cfg"), edited.replace("apn=\"internet\"", "apn=\"inet\"")));
        r = cli({"write", "--device", emu.device(), path("b.cfg")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Резервная копия: в библиотеке станций"), r.out.constData());
        QVERIFY(!QDir(path("data/tarn-conf/backups")).exists()); // no flat file
        QCOMPARE(git(m_lib, {"log", "--format=%s"}).split('\n'),
                 QStringList({"Записано и проверено: 1 изменение", QStringLiteral("Чтение, ") + emu.device()}));
        QCOMPARE(git(m_lib, {"log", "-1", "--format=%b"}), QStringLiteral("Модем, APN: «internet» → «inet»"));
        QCOMPARE(readFile(m_lib + "/stations/" + key + "/config"), emu.file("config"));

        r = cli({"library", "diff", key + "@~1", key});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray("Модем, APN: «internet» → «inet»\n"));
        QCOMPARE(cli({"library", "diff", key, path("b.cfg")}).status, 0);
        QCOMPARE(cli({"library", "diff", key + "@~5", key}).status, 3);
        QCOMPARE(cli({"library", "diff", key}).status, 2);

        r = cli({"library", "log", key});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.count('\n'), 2);
        r = cli({"library", "show", key + "@~1", "-o", path("old.cfg")});
        QCOMPARE(r.status, 0);
        QCOMPARE(readFile(path("old.cfg")), readFile(m_lib + "/stations/" + key + "/station.cfg").replace("\"inet\"", "\"internet\""));
    }

    // A library that cannot commit does not stop the write: the flat backup
    // is written and the user told.
    void brokenLibraryStillWrites()
    {
        const QString notLib = path("notlib");
        QVERIFY(QDir().mkpath(notLib));
        QVERIFY(writeFile(notLib + "/mine.txt", "x"));
        EmuProcess emu;
        QVERIFY(emu.start());
        ToolRun r = runCli({"read", "--device", emu.device(), "-o", path("c.cfg"), "--library", notLib});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains("библиотека станций: Папка"), r.err.constData());
        QVERIFY(writeFile(path("d.cfg"), readFile(path("c.cfg")).replace("apn=\"internet\"", "apn=\"x\"")));
        const QString backups = path("data/tarn-conf/backups");
        r = runCli({"write", "--device", emu.device(), path("d.cfg"), "--library", notLib});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains("не приняла резервную копию"), r.err.constData());
        QCOMPARE(QDir(backups).entryList({"*.cfg"}).size(), 1);
        QVERIFY(emu.file("config").contains(QByteArray("\x01x", 2)));
        QCOMPARE(QDir(notLib).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"mine.txt"});
    }

    void addRenameImport()
    {
        const QString lib = path("lib2");
        const auto run = [&](const QStringList &a) { return runCli(a + QStringList{"--library", lib}); };
        EmuProcess emu;
        QVERIFY(emu.start());
        QCOMPARE(runCli({"read", "--device", emu.device(), "-o", path("e.cfg"), "--no-library"}).status, 0);
        QVERIFY(!QDir(lib).exists());
        // Backups named as the safe write names them, brought in by their dates.
        const QString folder = path("old-backups");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray cfg = readFile(path("e.cfg"));
        QVERIFY(writeFile(folder + "/2026-03-01_10-00-00_S.cfg", cfg));
        QVERIFY(writeFile(folder + "/2026-06-01_10-00-00_S.cfg", QByteArray(cfg).replace("apn=\"internet\"", "apn=\"b\"")));
        QVERIFY(writeFile(folder + "/notes.cfg", "not a backup"));
        ToolRun r = run({"library", "import-backups", folder});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("Добавлено ревизий: 2; без изменений: 0\n"));
        const QString key = QString::fromUtf8(run({"library", "list"}).out).trimmed();
        QCOMPARE(git(lib, {"log", "--format=%ad", "--date=format:%Y-%m-%d"}).split('\n'),
                 QStringList({"2026-06-01", "2026-03-01"}));
        QCOMPARE(run({"library", "diff", key + "@2026-05-01", key}).out, QByteArray("Модем, APN: «internet» → «b»\n"));

        r = run({"library", "add", path("e.cfg"), "--station", "Север", "-m", "Вручную"});
        QCOMPARE(r.status, 0);
        QCOMPARE(run({"library", "rename", "Север", "Север-1"}).status, 0);
        r = run({"library", "log", "Север-1"});
        QVERIFY2(r.out.contains("Вручную") && r.out.contains("переименована"), r.out.constData());
        QCOMPARE(run({"library", "add", path("e.cfg"), "--station", "../x"}).status, 2);
        QCOMPARE(run({"library", "frobnicate"}).status, 2);
        QCOMPARE(run({"library", "sync", "--remote", "https://u:p@127.0.0.1:9/x"}).status, 1);
    }

    // A damaged library, as a disk or a copy leaves one: every command that
    // meets the damaged object ends at once (libgit2 alone inflated a loose
    // object cut short for ever), names the object and advises git fsck; the
    // branch is left where it was. read and write go on without the library:
    // the file, the flat backup and the controller are written.
    void damagedLibrary_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("everyCommand"); // the commit is damaged: list and log meet it too
        QTest::newRow("loose commit cut short") << int(Damage::LooseCommitCut) << true;
        QTest::newRow("loose station.cfg cut short") << int(Damage::LooseBlobCut) << false;
        QTest::newRow("packed commit damaged") << int(Damage::PackedCommitDamaged) << true;
        QTest::newRow("pack cut short") << int(Damage::PackCut) << true;
    }
    void damagedLibrary()
    {
        QFETCH(int, damage);
        QFETCH(bool, everyCommand);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QString made = path("made-" + tag), lib = path("damaged-" + tag);
        EmuProcess emu;
        QVERIFY(emu.start());
        QCOMPARE(runTool(TARN_CLI_PATH, {"read", "--device", emu.device(), "-o", path("dm.cfg"), "--library", made})
                     .status,
                 0);
        const QString key = QString::fromUtf8(runTool(TARN_CLI_PATH, {"library", "list", "--library", made}).out).trimmed();
        QVERIFY(!key.isEmpty());
        QVERIFY(writeFile(path("dm2.cfg"), readFile(path("dm.cfg")).replace("apn=\"internet\"", "apn=\"dm\"")));
        const QString head = git(made, {"rev-parse", "HEAD"});
        QVERIFY(copyTree(made, lib));

        QString object;
        switch (Damage(damage)) {
        case Damage::LooseCommitCut:
            object = head;
            QVERIFY(cutShort(looseFile(lib, object), 20));
            break;
        case Damage::LooseBlobCut:
            object = git(lib, {"rev-parse", "HEAD:stations/" + key + "/station.cfg"});
            QVERIFY(cutShort(looseFile(lib, object), 100));
            break;
        case Damage::PackedCommitDamaged:
        case Damage::PackCut: {
            QCOMPARE(runTool("git", {"-C", lib, "gc", "-q"}).status, 0);
            const QStringList packs = QDir(lib + "/.git/objects/pack").entryList({"*.pack"});
            QCOMPARE(packs.size(), 1);
            const QString pack = lib + "/.git/objects/pack/" + packs.first();
            if (Damage(damage) == Damage::PackCut) {
                object = head; // the first object every command reads
                QVERIFY(cutShort(pack, QFileInfo(pack).size() / 2));
                break;
            }
            // The commit's compressed bytes in the pack, overwritten.
            object = head;
            const QString listing = git(lib, {"verify-pack", "-v", pack});
            const QRegularExpression line("^" + head + " commit +\\d+ +\\d+ +(\\d+)$",
                                          QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = line.match(listing);
            QVERIFY2(m.hasMatch(), qPrintable(listing));
            QFile::setPermissions(pack, QFile::ReadOwner | QFile::WriteOwner);
            QFile f(pack);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(m.captured(1).toLongLong() + 4));
            QCOMPARE(f.write(QByteArray(24, '\xff')), 24);
            break;
        }
        }
        QVERIFY(runTool("git", {"-C", lib, "cat-file", "-p", object}).status != 0); // git finds it damaged too

        const auto damaged = [&](const ToolRun &r) {
            return r.err.contains(("повреждена: объект " + object).toUtf8()) && r.err.contains("git fsck");
        };
        struct Case {
            QStringList args;
            int status;
            bool meets;
        };
        const QList<Case> cases = {
            {{"library", "list"}, 1, everyCommand},
            {{"library", "log", key}, 1, everyCommand},
            {{"library", "show", key}, 1, true},
            {{"library", "diff", key, path("dm2.cfg")}, 3, true},
            {{"library", "add", path("dm2.cfg")}, 1, true},
            // read and write are done without the library, which is named.
            {{"read", "--device", emu.device(), "-o", path("dm3.cfg")}, 0, true},
            {{"write", "--device", emu.device(), path("dm2.cfg")}, 0, true},
        };
        for (const Case &c : cases) {
            const ToolRun r = runTool(TARN_CLI_PATH, c.args + QStringList{"--library", lib}, {}, 20000);
            const QByteArray what = c.args.join(' ').toUtf8() + ": " + r.err;
            if (!c.meets) {
                QVERIFY2(r.status == 0, what.constData());
                continue;
            }
            QVERIFY2(r.status == c.status, what.constData());
            QVERIFY2(damaged(r), what.constData());
            if (c.args.first() == "write") // the backup the library refused, in a file
                QVERIFY2(r.err.contains("сохранена в файл"), what.constData());
        }
        QVERIFY(emu.file("config").contains(QByteArray("\x02" "dm", 3))); // the write went on (APN "dm", its length first)
        QCOMPARE(git(lib, {"rev-parse", "refs/heads/main"}), head);
    }

    // A write meeting a damaged library answers SIGTERM and SIGINT as any
    // write does (libgit2 alone spun in the backup, the signals unheard): the
    // signal at the first piece written, after the backup the library
    // refused, stops it with the statement, exit 130.
    void damagedLibraryWriteStopsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void damagedLibraryWriteStopsOnSignal()
    {
        QFETCH(int, signal);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString lib = path("signal-" + tag);
        EmuProcess emu({QStringLiteral("--gate"), QStringLiteral("wrfile config ")});
        QVERIFY(emu.start());
        QCOMPARE(runTool(TARN_CLI_PATH, {"read", "--device", emu.device(), "-o", path("sg.cfg"), "--library", lib})
                     .status,
                 0);
        QVERIFY(writeFile(path("sg2.cfg"), readFile(path("sg.cfg")).replace("apn=\"internet\"", "apn=\"sg\"")));
        const QString head = git(lib, {"rev-parse", "HEAD"});
        QVERIFY(cutShort(looseFile(lib, head), 20));
        QProcess p;
        p.start(QStringLiteral(TARN_CLI_PATH), {"write", "--device", emu.device(), path("sg2.cfg"), "--library", lib});
        QVERIFY(p.waitForStarted(5000));
        const QByteArray held = emu.waitForGate(20000);
        if (held.isEmpty()) {
            p.kill();
            p.waitForFinished(5000);
            QFAIL("the write did not reach the controller's first piece");
        }
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(emu.releaseGate());
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("tarn-conf-cli: запись прервана сигналом: Контроллер содержит частично записанный файл"),
                 err.constData());
        // The library refused the backup: it went to a file.
        QVERIFY2(err.contains("; резервная копия: " + path("data/tarn-conf/backups/").toUtf8()), err.constData());
        QCOMPARE(git(lib, {"rev-parse", "refs/heads/main"}), head);
    }

    // A history without its branch (refs/heads/main gone) is refused by every
    // command, which would otherwise list nothing, know no station and start
    // a new history beside the old; the refusal names the branch's last
    // revision where git's journal keeps it. A new, empty repository is
    // still taken as a library.
    void branchMissing_data()
    {
        QTest::addColumn<bool>("journal"); // git's journal of the branch is still there
        QTest::newRow("journal kept") << true;
        QTest::newRow("journal gone too") << false;
    }
    void branchMissing()
    {
        QFETCH(bool, journal);
        const QString lib = path(QStringLiteral("nobranch-%1").arg(journal));
        EmuProcess emu;
        QVERIFY(emu.start());
        QCOMPARE(runTool(TARN_CLI_PATH, {"read", "--device", emu.device(), "-o", path("nb.cfg"), "--library", lib})
                     .status,
                 0);
        QVERIFY(writeFile(path("nb2.cfg"), readFile(path("nb.cfg")).replace("apn=\"internet\"", "apn=\"nb\"")));
        QCOMPARE(runTool(TARN_CLI_PATH, {"library", "add", path("nb2.cfg"), "--library", lib}).status, 0);
        const QString key = QString::fromUtf8(runTool(TARN_CLI_PATH, {"library", "list", "--library", lib}).out).trimmed();
        const QString tip = git(lib, {"rev-parse", "main"});
        QVERIFY(QFile::remove(lib + "/.git/refs/heads/main"));
        if (!journal)
            QVERIFY(QDir(lib + "/.git/logs").removeRecursively());
        const QString objects = git(lib, {"count-objects"});

        const QList<QPair<QStringList, int>> cases = {
            {{"library", "list"}, 1},
            {{"library", "log", key}, 1},
            {{"library", "add", path("nb.cfg")}, 1},
            {{"read", "--device", emu.device(), "-o", path("nb3.cfg")}, 0}, // the file is read, the library named
        };
        for (const auto &[args, status] : cases) {
            const ToolRun r = runTool(TARN_CLI_PATH, args + QStringList{"--library", lib});
            const QByteArray what = args.join(' ').toUtf8() + ": " + r.err;
            QVERIFY2(r.status == status, what.constData());
            QVERIFY2(r.err.contains("нет ветви main (refs/heads/main), хотя история в ней есть"), what.constData());
            QVERIFY2(r.err.contains(journal ? ("git -C \"" + lib + "\" branch main " + tip).toUtf8()
                                            : QByteArray("git fsck --lost-found")),
                     what.constData());
        }
        QCOMPARE(git(lib, {"count-objects"}), objects); // no new history began
        QCOMPARE(git(lib, {"for-each-ref"}), QString());
        // Put back as the words say, the library is whole again.
        QCOMPARE(runTool("git", {"-C", lib, "branch", "main", tip}).status, 0);
        const ToolRun log = runTool(TARN_CLI_PATH, {"library", "log", key, "--library", lib});
        QCOMPARE(log.status, 0);
        QCOMPARE(log.out.count('\n'), 2);

        // A repository made empty by git is a new library.
        const QString empty = path(QStringLiteral("empty-%1").arg(journal));
        QCOMPARE(runTool("git", {"init", "-q", "-b", "main", empty}).status, 0);
        QCOMPARE(runTool(TARN_CLI_PATH, {"library", "add", path("nb.cfg"), "--library", empty}).status, 0);
        QCOMPARE(git(empty, {"rev-list", "--count", "main"}), QStringLiteral("1"));
    }

    // Programs committing at once (the fleet's sweep commits from many
    // sessions) take turns: every add is a revision, one after another on
    // the branch, and git's index and files are the branch's after them all.
    // A lock left by a program that ended is taken over.
    void concurrentCommits()
    {
        const QString lib = path("concurrent");
        EmuProcess emu;
        QVERIFY(emu.start());
        QCOMPARE(runTool(TARN_CLI_PATH, {"read", "--device", emu.device(), "-o", path("cc.cfg"), "--library", lib})
                     .status,
                 0);
        // A lock of a program that is gone.
        const QString lock = lib + "/.git/tarn-conf/commit.lock";
        QVERIFY(writeFile(lock, "2147483646\ntarn-conf-cli\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
        constexpr int N = 12;
        std::vector<std::unique_ptr<QProcess>> tools;
        for (int i = 0; i < N; ++i) {
            tools.push_back(std::make_unique<QProcess>());
            tools.back()->start(QStringLiteral(TARN_CLI_PATH), {"library", "add", path("cc.cfg"), "--station",
                                                                 QStringLiteral("S%1").arg(i), "--library", lib});
        }
        for (auto &p : tools) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QCOMPARE(git(lib, {"rev-list", "--count", "main"}), QString::number(N + 1));
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
        const ToolRun fsck = runTool("git", {"-C", lib, "fsck", "--no-dangling"});
        QVERIFY2(fsck.status == 0 && fsck.out.isEmpty() && fsck.err.isEmpty(), fsck.err.constData());
        for (int i = 0; i < N; ++i) {
            const ToolRun log = runTool(TARN_CLI_PATH, {"library", "log", QStringLiteral("S%1").arg(i), "--library", lib});
            QCOMPARE(log.out.count('\n'), 1);
        }
        QVERIFY(!QFile::exists(lock));
    }

    // Each commit extends the revisions file beside the repository with its
    // own line (id, commit time, parents, the stations it changed) as it is
    // made, so that a log never waits for the history to be read again.
    void commitsExtendTheRevisionsFile()
    {
        const QString lib = path("indexed");
        const QString file = lib + "/.git/tarn-conf/revisions";
        EmuProcess emu;
        QVERIFY(emu.start());
        QCOMPARE(runTool(TARN_CLI_PATH, {"read", "--device", emu.device(), "-o", path("ix.cfg"), "--library", lib})
                     .status,
                 0);
        const QString key = QString::fromUtf8(runTool(TARN_CLI_PATH, {"library", "list", "--library", lib}).out).trimmed();
        const auto line = [&](const QString &rev, const QString &parent, const QString &changed) {
            return (git(lib, {"rev-parse", rev}) + ' ' + git(lib, {"log", "-1", "--format=%ct", rev}) + ' ' + parent
                    + ' ' + changed + '\n')
                .toUtf8();
        };
        const QByteArray first = line("HEAD", "-", key);
        QCOMPARE(readFile(file), first);
        QVERIFY(writeFile(path("ix2.cfg"), readFile(path("ix.cfg")).replace("apn=\"internet\"", "apn=\"ix\"")));
        QCOMPARE(runTool(TARN_CLI_PATH, {"library", "add", path("ix2.cfg"), "--station", "Другая", "--library", lib})
                     .status,
                 0);
        QCOMPARE(readFile(file), first + line("HEAD", git(lib, {"rev-parse", "HEAD~1"}), "Другая"));
    }

    // The stations' files hold their controllers' passwords: a library the
    // tool makes is its owner's only (the folders it makes 0700, the files it
    // writes 0600), and so are the files a clone of it gets back from a sync.
    void libraryIsTheOwnersOnly()
    {
        const QString lib = path("private/lib");
        EmuProcess emu;
        QVERIFY(emu.start());
        QCOMPARE(runTool(TARN_CLI_PATH, {"read", "--device", emu.device(), "-o", path("pv.cfg"), "--library", lib})
                     .status,
                 0);
        const QString key = QString::fromUtf8(runTool(TARN_CLI_PATH, {"library", "list", "--library", lib}).out).trimmed();
        const QFileDevice::Permissions anyone = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto mode = [&](const QString &f) { return QFileInfo(f).permissions() & (anyone | owner); };
        for (const QString &folder : {path("private"), lib, lib + "/stations", lib + "/stations/" + key})
            QCOMPARE(mode(folder), owner);
        for (const char *file : {"station.cfg", "config", "tanks.tbl"})
            QCOMPARE(mode(lib + "/stations/" + key + "/" + QLatin1String(file)), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // Files checked out by a sync into a new library.
        const QString remote = path("private-remote");
        QVERIFY(QDir().mkpath(remote));
        QCOMPARE(runTool(TARN_CLI_PATH, {"library", "sync", "--remote", remote, "--library", lib}).status, 0);
        const QString other = path("private/other");
        QCOMPARE(runTool(TARN_CLI_PATH, {"library", "sync", "--remote", remote, "--library", other}).status, 0);
        QCOMPARE(mode(other), owner);
        QCOMPARE(mode(other + "/stations/" + key), owner);
        QCOMPARE(mode(other + "/stations/" + key + "/station.cfg"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A remote on disk: an empty folder becomes a bare repository whose HEAD
    // is main, the branch the tool pushes, so that `git clone` checks the
    // stations out; a bare one left by `git init` at "master" is turned to
    // main by the first push; a path that is not there is said as such.
    void remoteOnDisk()
    {
        const QString lib = path("rd-lib");
        QVERIFY(writeFile(path("rd.cfg"), readFile(QStringLiteral(TARN_TEST_DATA "/legacy.cfg"))));
        QCOMPARE(runTool(TARN_CLI_PATH, {"library", "add", path("rd.cfg"), "--station", "S", "--library", lib}).status,
                 0);

        const QString empty = path("rd-empty");
        QVERIFY(QDir().mkpath(empty));
        ToolRun r = runTool(TARN_CLI_PATH, {"library", "sync", "--remote", empty, "--library", lib});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(r.out, ("Общее хранилище создано: " + empty + "\nПолучено ревизий: 0; отправлено: да\n").toUtf8());
        QCOMPARE(git(empty, {"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main"));

        const QString master = path("rd-master.git");
        QCOMPARE(runTool("git", {"init", "-q", "--bare", "-b", "master", master}).status, 0);
        r = runTool(TARN_CLI_PATH, {"library", "sync", "--remote", "file://" + master, "--library", lib});
        QVERIFY2(r.status == 0 && r.out.contains("отправлено: да"), r.err.constData());
        QCOMPARE(git(master, {"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main"));

        for (const QString &remote : {empty, master}) {
            const QString clone = remote + "-clone";
            QCOMPARE(runTool("git", {"clone", "-q", remote, clone}).status, 0);
            QVERIFY2(QFile::exists(clone + "/stations/S/station.cfg"), qPrintable(clone));
        }

        for (const QString &missing : {path("rd-nowhere/x.git"), "file://" + path("rd-nowhere/y")}) {
            r = runTool(TARN_CLI_PATH, {"library", "sync", "--remote", missing, "--library", lib});
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(("Общее хранилище " + missing + ": не удалось получить изменения; история "
                                     "библиотеки не тронута: Нет такой папки: ")
                                        .toUtf8()),
                     r.err.constData());
            QVERIFY(!QFileInfo::exists(path("rd-nowhere")));
        }
    }

    // A full disk: the library's failures say so in words, at each stage a
    // commit meets it (the lock, the objects, the station's files), never
    // only "Не удалось записать в библиотеку" or "Unknown error". The disk
    // is a small tmpfs mounted in a mount namespace of the test's own.
    void fullDiskSaysSo_data()
    {
        QTest::addColumn<int>("freeKb"); // room left on the disk before the commit
        for (const int kb : {0, 4, 8, 16, 32, 48, 64})
            QTest::newRow(qPrintable(QStringLiteral("%1 KB free").arg(kb))) << kb;
    }
    void fullDiskSaysSo()
    {
        QFETCH(int, freeKb);
        if (runTool("unshare", {"--map-root-user", "--mount", "true"}).status != 0)
            QSKIP("no mount namespace here to make a small file system in");
        const QString tag = QString::number(freeKb);
        if (!QFileInfo::exists(path("fd.cfg"))) {
            EmuProcess emu;
            QVERIFY(emu.start());
            QCOMPARE(runTool(TARN_CLI_PATH, {"read", "--no-library", "--device", emu.device(), "-o", path("fd.cfg")})
                         .status,
                     0);
            QVERIFY(readFile(path("fd.cfg")).size() > 30000); // with its tables: the station's files are large
            QVERIFY(writeFile(path("fd2.cfg"), readFile(path("fd.cfg")).replace("apn=\"internet\"", "apn=\"fd\"")));
        }
        const QString disk = path("disk-" + tag), out = path("fd-" + tag);
        QVERIFY(QDir().mkpath(disk) && QDir().mkpath(out));
        const QString script = QStringLiteral(
            "mount -t tmpfs -o size=1m tmpfs \"$DISK\" || exit 9\n"
            "\"$CLI\" library add \"$CFG\" --library \"$DISK/lib\" > /dev/null || exit 8\n"
            "dd if=/dev/zero of=\"$DISK/fill\" bs=4k 2> /dev/null\n"
            "truncate -s -\"$FREE\"k \"$DISK/fill\"\n"
            "\"$CLI\" library add \"$CFG2\" --library \"$DISK/lib\" > \"$OUT/out\" 2> \"$OUT/err\"\n"
            "echo $? > \"$OUT/status\"\n"
            "exit 0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISK", disk);
        env.insert("OUT", out);
        env.insert("CLI", TARN_CLI_PATH);
        env.insert("CFG", path("fd.cfg"));
        env.insert("CFG2", path("fd2.cfg"));
        env.insert("FREE", tag);
        const ToolRun r = runTool("unshare", {"--map-root-user", "--mount", "sh", "-c", script}, env);
        QVERIFY2(r.status == 0, r.err.constData());
        const QByteArray err = readFile(out + "/err");
        QCOMPARE(readFile(out + "/status").trimmed(), QByteArray("1"));
        QVERIFY2(err.contains("нет места на диске") && !err.contains("Unknown error"), err.constData());
    }

    // `library diff` of two revisions says they differ exactly when git
    // finds the station's files different: a table held or not, a field, the
    // .cfg's own form, a table kept in tanks.tbl alone; a note that changes
    // no file is no difference.
    void diffVerdictAsGit()
    {
        const QString lib = path("pairs");
        RevisionPairs::THistory h;
        {
            Library::TLibrary library(lib);
            h = RevisionPairs::make(library);
        }
        QCOMPARE(h.Ids.size(), 7);
        int same = 0;
        for (const auto &[a, b] : RevisionPairs::pairs()) {
            const bool equal = RevisionPairs::sameForGit(lib, h.Key, h.Ids[a], h.Ids[b]);
            same += equal;
            const ToolRun r = runCli({"library", "diff", h.Key + "@" + h.Ids[a], h.Key + "@" + h.Ids[b], "--library", lib});
            const QByteArray what = QStringLiteral("%1 → %2: %3").arg(a).arg(b).arg(QString::fromUtf8(r.out + r.err)).toUtf8();
            QVERIFY2(r.status == (equal ? 0 : 1), what.constData());
            QVERIFY2(r.out.isEmpty() == equal, what.constData());
        }
        QCOMPARE(same, 1); // the note after the last revision
        const auto diff = [&](int a, int b) {
            return runCli({"library", "diff", h.Key + "@" + h.Ids[a], h.Key + "@" + h.Ids[b], "--library", lib}).out;
        };
        QCOMPARE(diff(0, 1), QByteArray("Резервуары, 1, Град. табл.: нет → есть, 201 строка\n"));
        QCOMPARE(diff(1, 2), QByteArray("Резервуары, 1, Град. табл.: есть, 201 строка → нет\n"));
        QCOMPARE(diff(0, 2), QByteArray("Файлы станции, tanks.tbl: нет → таблицы резервуаров 1\n"));
        QVERIFY2(diff(3, 4).startsWith("Файлы станции, station.cfg: "), diff(3, 4).constData());
        QCOMPARE(diff(4, 5), QByteArray("Файлы станции, tanks.tbl, таблица резервуара 6: нули → есть\n"));
    }

    // A write that fails once it has sent something is a note in the
    // station's history: what happened and what the controller holds, its
    // files those of the revision before; the log shows it, also when the
    // revisions file is made again from the history alone.
    void failedWriteNoted()
    {
        const QString lib = path("incident-lib");
        EmuProcess emu({QStringLiteral("--hangup-after-wrfile"), QStringLiteral("1")});
        QVERIFY(emu.start());
        QCOMPARE(runCli({"read", "--device", emu.device(), "-o", path("i.cfg"), "--library", lib}).status, 0);
        const QString key = git(lib, {"ls-tree", "--name-only", "HEAD", "stations/"}).mid(9);
        QVERIFY(!key.isEmpty());
        QByteArray edited = readFile(path("i.cfg"));
        QVERIFY(writeFile(path("i2.cfg"), edited.replace("apn=\"internet\"", "apn=\"inet\"")));
        const ToolRun w = runCli({"write", "--device", emu.device(), path("i2.cfg"), "--library", lib});
        QCOMPARE(w.status, 1);
        QCOMPARE(git(lib, {"log", "-1", "--format=%s"}), QStringLiteral("Сбой записи"));
        const QString body = git(lib, {"log", "-1", "--format=%b"});
        QVERIFY2(body.contains("Контроллер может содержать частично записанный файл \"config\""), qPrintable(body));
        QVERIFY2(body.endsWith("\n\nСтанция: " + key), qPrintable(body));
        QCOMPARE(git(lib, {"diff", "--stat", "HEAD~1", "HEAD"}), QString());
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
        for (int round = 0; round < 2; ++round) {
            const ToolRun log = runCli({"library", "log", key, "--library", lib});
            QCOMPARE(log.status, 0);
            const QList<QByteArray> lines = log.out.split('\n');
            QVERIFY2(lines.size() == 3 && lines[0].endsWith("  Сбой записи") && lines[1].contains("  Чтение, "),
                     log.out.constData());
            QVERIFY(QFile::remove(lib + "/.git/tarn-conf/revisions")); // made again from the history
        }
    }

    // sync through the command line against a bare remote made here.
    void syncCommand()
    {
        const QString remote = path("shared.git");
        QCOMPARE(runTool("git", {"init", "-q", "--bare", "-b", "main", remote}).status, 0);
        QVERIFY(writeFile(path("tarn-conf.ini"), QByteArray())); // no [library] remote
        const ToolRun r = runTool(TARN_CLI_PATH, {"library", "sync", "--remote", remote, "--library", path("lib2")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("отправлено: да"), r.out.constData());
        QCOMPARE(git(remote, {"rev-parse", "main"}), git(path("lib2"), {"rev-parse", "HEAD"}));
    }
};

QTEST_GUILESS_MAIN(TstLibraryCli)
#include "tst_library_cli.moc"
