// tarn-conf-cli's station library as a script uses it, against tarn-emu on a
// pseudo-terminal, the library read with `git`: the command lines in-process
// (cli::Run), the sync through the real executable.
#include "common/CliRun.h"
#include "common/EmuProcess.h"
#include "common/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

namespace {

QString git(const QString &dir, const QStringList &args)
{
    const ToolRun r = runTool(QStringLiteral("git"), QStringList{"-c", "core.quotepath=off", "-C", dir} + args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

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
