// tarn-conf-cli meeting files from outside, run as a script runs it against
// tarn-emu: a .cfg that carries only some sections, one an editor saved in
// UTF-16, and the backups a write leaves (they hold the controller's passwords).
#include "common/EmuProcess.h"
#include "common/ToolRun.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

namespace {

ToolRun cli(const QStringList &args)
{
    return runTool(QStringLiteral(TARN_CLI_PATH), args);
}

const QByteArray OnlyAzsInfo = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<configure>\r\n"
                               "  <azsinfo organization=\"O\" name=\"N\" address=\"A\"/>\r\n</configure>\r\n";

// The text as UTF-16, little-endian with its byte-order mark, as Windows'
// Notepad saves "Unicode".
QByteArray utf16(const QByteArray &latin1)
{
    QByteArray out("\xFF\xFE", 2);
    for (const char c : latin1)
        out.append(c).append('\0');
    return out;
}

} // namespace

class TstCliFiles : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
    }

    // A file of only <azsinfo> (everything else a write would clear) is
    // warned of by check, and write --strict sends nothing; the controller
    // keeps its station.
    void fileWithoutSectionsStopsAStrictWrite()
    {
        QVERIFY(writeFile(path("only.cfg"), OnlyAzsInfo));
        const QByteArray said = "file-sections: Виды топлива, 1, Используется: В файле нет разделов fuels, tanks, "
                                "pumps, modem, www, host, users: записанная в контроллер, такая конфигурация заменит "
                                "их данные значениями по умолчанию";
        ToolRun r = cli({"check", path("only.cfg")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.startsWith(said), r.out.constData());

        EmuProcess emu;
        QVERIFY(emu.start());
        const QByteArray config = emu.file("config");
        r = cli({"write", "--strict", "--no-library", "--device", emu.device(), path("only.cfg")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(said), r.err.constData());
        QVERIFY2(r.err.contains("в конфигурации есть предупреждения (--strict): ничего не записано"), r.err.constData());
        QCOMPARE(emu.file("config"), config);
        for (const QByteArray &c : emu.commands())
            QVERIFY2(!c.startsWith("wrfile"), c.constData());

        // A file the tool saved carries every section: nothing of the kind.
        QCOMPARE(cli({"read", "--no-library", "--device", emu.device(), "-o", path("whole.cfg")}).status, 0);
        r = cli({"check", path("whole.cfg")});
        QVERIFY2(!r.out.contains("file-sections"), r.out.constData());
    }

    // A .cfg saved in UTF-16 is refused by its encoding by every command that
    // reads one, before the controller is touched.
    void utf16FileRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("check") << QStringList{"check"} << 3;
        QTest::newRow("show") << QStringList{"show"} << 1;
        QTest::newRow("write") << QStringList{"write", "--no-library", "--device", "/nonexistent/tty"} << 1;
        QTest::newRow("library add") << QStringList{"library", "add", "--library", "LIB"} << 1;
    }
    void utf16FileRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        EmuProcess emu;
        QVERIFY(emu.start());
        QCOMPARE(cli({"read", "--no-library", "--device", emu.device(), "-o", path("u8.cfg")}).status, 0);
        QVERIFY(writeFile(path("u16.cfg"), utf16(readFile(path("u8.cfg")))));
        args.replaceInStrings("LIB", path("u16lib"));
        const ToolRun r = cli(args << path("u16.cfg"));
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains("Файл конфигурации записан в кодировке UTF-16 (Юникод), а программа читает файл .cfg "
                                "в его собственной 8-битной форме"),
                 r.err.constData());
        QVERIFY2(!r.err.contains("теге"), r.err.constData());
    }

    // The backup of a write holds the controller's passwords: the folders the
    // write makes for it and its files are the owner's only.
    void backupsAreTheOwnersOnly()
    {
        EmuProcess emu;
        QVERIFY(emu.start());
        QCOMPARE(cli({"read", "--no-library", "--device", emu.device(), "-o", path("b.cfg")}).status, 0);
        QVERIFY(writeFile(path("b2.cfg"), readFile(path("b.cfg")).replace("apn=\"internet\"", "apn=\"bk\"")));
        const QString folder = path("made/backups");
        const ToolRun r = cli({"write", "--no-library", "--backup-dir", folder, "--device", emu.device(), path("b2.cfg")});
        QVERIFY2(r.status == 0, r.err.constData());
        const QFileDevice::Permissions folderOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ExeOwner;
        const QFileDevice::Permissions mask = folderOnly | QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString &f : {path("made"), folder})
            QCOMPARE(QFileInfo(f).permissions() & mask, folderOnly);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 2); // the .cfg and the raw image beside it
        for (const QString &f : files)
            QCOMPARE(QFileInfo(folder + "/" + f).permissions() & mask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_GUILESS_MAIN(TstCliFiles)
#include "tst_cli_files.moc"
