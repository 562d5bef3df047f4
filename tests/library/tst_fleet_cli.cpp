// The fleet's roster from tarn-conf-cli (in-process, cli::Run), the library
// read with `git` as an outside client: import, list, set, each change one
// commit; read, diff and write reaching a station by its roster key over
// loopback TCP to tarn-emu, recorded under that key.
#include "common/CliRun.h"
#include "common/EmuProcess.h"
#include "common/ToolRun.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

ToolRun gitRun(const QString &dir, const QStringList &args)
{
    // The -C option points git at the library whatever the current folder is, and
    // core.quotepath=off keeps non-ASCII path names readable instead of escaped as octal.
    return runTool(QStringLiteral("git"), QStringList{"-c", "core.quotepath=off", "-C", dir} + args);
}

// Trims the output so that one-line answers compare directly and split('\n') ends with a real
// line, which the checks using last() and size() rely on. A failed command gives a null string,
// which Qt compares equal to an empty one; checks that need the exit status or the exact bytes
// call gitRun instead.
QString git(const QString &dir, const QStringList &args)
{
    const ToolRun r = gitRun(dir, args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

// Counts every commit reachable from main. If rev-list fails, as it does while there is no main
// branch, the count is 0.
int commits(const QString &lib)
{
    const ToolRun r = gitRun(lib, {"rev-list", "--count", "main"});
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed().toInt() : 0;
}

// The usual starting roster of three stations. The name of azs7 holds the separator and so needs
// quotes, azs7 belongs to two groups, and depot has an empty group field. Tests depend on the
// order too: depot has to stay the last line.
const QByteArray Semicolons = "station;name;link;group\n"
                              "azs7;\"ООО Тарн-Ойл; АЗС №7\";tcp://10.1.2.7:4001;north|24h\n"
                              "azs9;АЗС 9;rfc2217+tls://gw.example:4002;north\n"
                              "depot;Склад;/dev/ttyUSB0;\n";
// The same stations with the file's own separator inside the quoted name, plus a byte order mark,
// CR LF endings and a blank line between records. The \xBF escape ends before "station" only
// because s is not a hexadecimal digit; a header starting with a to f would be swallowed by it.
const QByteArray Commas = "\xEF\xBB\xBFstation,name,link,group\r\n"
                          "azs7,\"ООО Тарн-Ойл, АЗС №7\",tcp://10.1.2.7:4001,north|24h\r\n"
                          "\r\n"
                          "azs9,АЗС 9,rfc2217+tls://gw.example:4002,north\r\n"
                          "depot,Склад,/dev/ttyUSB0,\r\n";

} // namespace

// Tests share one temporary folder but each takes its own library from newLibrary(), so commit
// counts start afresh. Input files such as roster.csv are simply overwritten by the next test or
// data row.
class TstFleetCli : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Raised before use, so the first folder is lib1. Qt Test runs every data row on this same
    // object, which keeps the names unique across rows as well.
    int m_libs = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A library folder not used before.
    QString newLibrary() { return path(QStringLiteral("lib%1").arg(++m_libs)); }
    static ToolRun cli(const QString &lib, const QStringList &args)
    {
        return runCli(args + QStringList{QStringLiteral("--library"), lib});
    }
    // The roster as `fleet list --json` gives it: one object a line.
    static QList<QJsonObject> listed(const QString &lib, const QStringList &more = {})
    {
        const ToolRun r = cli(lib, QStringList{"fleet", "list", "--json"} + more);
        QList<QJsonObject> out;
        // The output ends with a line break, so split leaves an empty last piece to skip. A line
        // that is not valid JSON is still added, as an empty object, and so shows up in the size
        // and value checks.
        for (const QByteArray &line : r.out.split('\n'))
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The command line runs inside this process, so its environment is set here, before the
        // first command. A HOME in the temporary folder keeps the user's own .gitconfig out, and
        // GIT_CONFIG_NOSYSTEM does the same for the system-wide one; otherwise local settings
        // could change the results.
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", m_dir.path().toUtf8());
    }

    // Both separators, quoted names holding the separator, several groups:
    // one commit holding fleet/roster.csv, the same roster either way.
    void import_data()
    {
        QTest::addColumn<QByteArray>("csv");
        // The expected name is a column because it is the one value that differs between the two
        // inputs: each quotes its own separator.
        QTest::addColumn<QString>("name7");
        QTest::newRow("semicolons") << Semicolons << QStringLiteral("ООО Тарн-Ойл; АЗС №7");
        QTest::newRow("commas, BOM, CR LF") << Commas << QStringLiteral("ООО Тарн-Ойл, АЗС №7");
    }
    void import()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, name7);
        const QString lib = newLibrary();
        QVERIFY(writeFile(path("roster.csv"), csv));
        const ToolRun r = cli(lib, {"fleet", "import", path("roster.csv")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith("Ревизия "), r.out.constData());
        QCOMPARE(commits(lib), 1);
        // The subject carries the bare file name, not the temporary path that was passed in, so it
        // can be compared as fixed text.
        QCOMPARE(git(lib, {"log", "-1", "--format=%s"}), QStringLiteral("Парк станций: импорт roster.csv, 3 станции"));
        QCOMPARE(git(lib, {"log", "-1", "--format=%b"}),
                 QStringLiteral("Добавлена: azs7\nДобавлена: azs9\nДобавлена: depot"));
        // Empty porcelain output means that the working tree and the index agree with the commit
        // just made.
        QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
        const QString stored = git(lib, {"show", "main:fleet/roster.csv"});
        QCOMPARE(stored.split('\n').first(), QStringLiteral("station;name;link;group;options"));
        // Whatever the input looked like, the stored form uses semicolons and has a fifth column,
        // options. Four lines are the header and three stations: the blank line of the comma input
        // is not kept, and git() has trimmed the final line break.
        QCOMPARE(stored.split('\n').size(), 4);

        const QList<QJsonObject> stations = listed(lib);
        QCOMPARE(stations.size(), 3);
        QCOMPARE(stations[0].value("station").toString(), QStringLiteral("azs7"));
        QCOMPARE(stations[0].value("name").toString(), name7);
        QCOMPARE(stations[0].value("link").toString(), QStringLiteral("tcp://10.1.2.7:4001"));
        QCOMPARE(stations[0].value("groups").toArray(), QJsonArray({"north", "24h"}));
        // An empty group field has to become an empty array, not an array with one empty string.
        QCOMPARE(stations[2].value("groups").toArray(), QJsonArray());

        // The same roster again: nothing to commit.
        const ToolRun again = cli(lib, {"fleet", "import", path("roster.csv")});
        QCOMPARE(again.status, 0);
        QCOMPARE(again.out, QByteArray("Парк станций не изменился\n"));
        QCOMPARE(commits(lib), 1);
    }

    // Bad input is refused naming the line and the field; nothing is committed.
    void importRefused_data()
    {
        QTest::addColumn<QByteArray>("csv");
        // The message is only a part that the error output must contain, so a row may stop early,
        // as the unknown scheme row does after the field name.
        QTest::addColumn<QString>("message");
        QTest::newRow("header") << QByteArray("key;name;link;group\nazs7;a;/dev/ttyS0;\n")
                                << "roster.csv, строка 1: заголовок должен быть station;name;link;group";
        QTest::newRow("duplicate key") << QByteArray("station;name;link;group\nazs7;a;/dev/ttyS0;\n\nazs7;b;/dev/ttyS1;\n")
                                       << "roster.csv, строка 4, поле station: станция azs7 уже есть в строке 2";
        QTest::newRow("no port") << QByteArray("station,name,link,group\nazs7,a,tcp://10.1.2.7,\n")
                                 << "roster.csv, строка 2, поле link: Адрес «tcp://10.1.2.7»: не указан TCP-порт";
        QTest::newRow("unknown scheme") << QByteArray("station;name;link;group\nazs7;a;ftp://h:21;\n")
                                        << "roster.csv, строка 2, поле link: ";
        // Both separators after the name are present, so the record has its four fields and fails
        // on the empty link rather than on the field count.
        QTest::newRow("empty link") << QByteArray("station;name;link;group\nazs7;a;;\n")
                                    << "roster.csv, строка 2, поле link: нет адреса связи станции azs7";
        QTest::newRow("bad key") << QByteArray("station;name;link;group\nАЗС 7;a;/dev/ttyS0;\n")
                                 << "roster.csv, строка 2, поле station: ключ «АЗС 7» недопустим";
        // Only two separators, hence three fields: a station without a group still needs the
        // separator before the empty field.
        QTest::newRow("fields") << QByteArray("station;name;link;group\nazs7;a;/dev/ttyS0\n")
                                << "roster.csv, строка 2: полей 3, а нужно 4";
        QTest::newRow("option") << QByteArray("station;name;link;group;options\nazs7;a;/dev/ttyS0;;baud=9600\n")
                                << "roster.csv, строка 2, поле options: неизвестный параметр «baud=9600»";
        QTest::newRow("timeout") << QByteArray("station;name;link;group;options\nazs7;a;/dev/ttyS0;;timeout=abc\n")
                                 << "roster.csv, строка 2, поле options: timeout: нужно целое число";
        // The byte C0 can't occur in UTF-8. The expected message names the file but no line,
        // unlike the other rows.
        QTest::newRow("not UTF-8") << QByteArray("station;name;link;group\nazs7;\xC0\xC7\xD1;/dev/ttyS0;\n")
                                   << "roster.csv: текст не в кодировке UTF-8";
    }
    void importRefused()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, message);
        const QString lib = newLibrary();
        // A good roster goes in first so that a refusal has something to leave alone: afterwards
        // there must still be one commit and three stations.
        QVERIFY(writeFile(path("good.csv"), Semicolons));
        QCOMPARE(cli(lib, {"fleet", "import", path("good.csv")}).status, 0);
        QVERIFY(writeFile(path("roster.csv"), csv));
        const ToolRun r = cli(lib, {"fleet", "import", path("roster.csv")});
        QCOMPARE(r.status, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(commits(lib), 1);
        QCOMPARE(listed(lib).size(), 3);
    }

    void listByGroup()
    {
        const QString lib = newLibrary();
        QVERIFY(writeFile(path("roster.csv"), Semicolons));
        QCOMPARE(cli(lib, {"fleet", "import", path("roster.csv")}).status, 0);
        ToolRun r = cli(lib, {"fleet", "list"});
        QCOMPARE(r.status, 0);
        // Columns are as wide as their longest entry plus two spaces, counted in characters and
        // not in UTF-8 bytes. With depot at five letters, azs7 is followed by three spaces. A
        // station without groups ends at its link, with no trailing spaces.
        QCOMPARE(QString::fromUtf8(r.out),
                 QStringLiteral("azs7   ООО Тарн-Ойл; АЗС №7  tcp://10.1.2.7:4001            north|24h\n"
                                "azs9   АЗС 9                 rfc2217+tls://gw.example:4002  north\n"
                                "depot  Склад                 /dev/ttyUSB0\n"));
        // One matching group is enough: azs7 is in both north and 24h, and it is found by either.
        r = cli(lib, {"fleet", "list", "--group", "24h"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.count('\n'), 1);
        QVERIFY(r.out.startsWith("azs7 "));
        QList<QJsonObject> north = listed(lib, {"--group", "north"});
        QCOMPARE(north.size(), 2);
        QCOMPARE(north[1].value("station").toString(), QStringLiteral("azs9"));
        QCOMPARE(listed(lib, {"--group", "south"}).size(), 0);
        // A library without a roster lists nothing; one that is not there is said.
        QCOMPARE(cli(lib, {"fleet", "list", "--group", "south"}).out, QByteArray());
        r = cli(path("absent"), {"fleet", "list"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("не является библиотекой станций"), r.err.constData());
    }

    // Each set is one commit (an unchanged value none); the stored line changes.
    void setEachOneCommit()
    {
        const QString lib = newLibrary();
        QVERIFY(writeFile(path("roster.csv"), Semicolons));
        QCOMPARE(cli(lib, {"fleet", "import", path("roster.csv")}).status, 0);
        struct Step {
            QStringList args;
            QString body;
            QString line; // depot's line in fleet/roster.csv after it
        };
        // The steps build on each other, so their order matters: each expected line still holds
        // the values set before it. The second name contains a semicolon and is therefore stored
        // in quotes, which the third step must keep.
        const QList<Step> steps = {
            {{"--link", "tcp://10.9.9.9:4001"}, "Связь: «/dev/ttyUSB0» → «tcp://10.9.9.9:4001»",
             "depot;Склад;tcp://10.9.9.9:4001;;"},
            {{"--name", "Склад; главный"}, "Название: «Склад» → «Склад; главный»",
             "depot;\"Склад; главный\";tcp://10.9.9.9:4001;;"},
            {{"--group", "south|24h"}, "Группы: «» → «south|24h»",
             "depot;\"Склад; главный\";tcp://10.9.9.9:4001;south|24h;"},
        };
        // Starts at 1 for the import's commit. Each step raises it by one, so it is 4 after the
        // loop, and the unchanged and refused calls below must leave it there.
        int n = 1;
        for (const Step &step : steps) {
            const ToolRun r = cli(lib, QStringList{"fleet", "set", "depot"} + step.args);
            QCOMPARE(r.status, 0);
            QCOMPARE(commits(lib), ++n);
            QCOMPARE(git(lib, {"log", "-1", "--format=%s"}), QStringLiteral("Парк станций: изменена depot"));
            QCOMPARE(git(lib, {"log", "-1", "--format=%b"}), step.body);
            QCOMPARE(git(lib, {"show", "main:fleet/roster.csv"}).split('\n').last(), step.line);
            QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
        }
        QCOMPARE(listed(lib, {"--group", "south"}).size(), 1);
        // The same value again: no commit.
        ToolRun r = cli(lib, {"fleet", "set", "depot", "--group", "south|24h"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("Парк станций не изменился\n"));
        QCOMPARE(commits(lib), n);
        // Refused: a station not in the roster, a bad address, nothing to change.
        r = cli(lib, {"fleet", "set", "azs8", "--name", "x"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("станции azs8 нет в парке станций"), r.err.constData());
        // A malformed option value, here port 0, ends with status 2, as does a call with nothing
        // to change. The unknown station above was a well-formed call and gave 1.
        r = cli(lib, {"fleet", "set", "depot", "--link", "rfc2217://gw:0"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("fleet set: --link: "), r.err.constData());
        r = cli(lib, {"fleet", "set", "depot"});
        QCOMPARE(r.status, 2);
        QCOMPARE(commits(lib), n);
    }

    // Two engineers change the roster and sync through a shared remote: each
    // library ends with both sides' changes, neighbouring lines merged
    // station by station; a station changed on both sides keeps the remote's
    // line, and sync says so.
    void syncMergesRoster()
    {
        const QString remote = path("shared.git");
        // The branch is named explicitly because git's default for a new repository depends on its
        // configuration, while the checks read main.
        QCOMPARE(runTool("git", {"init", "-q", "--bare", "-b", "main", remote}).status, 0);
        const QString a = newLibrary(), b = newLibrary();
        QVERIFY(writeFile(path("roster.csv"), Semicolons));
        QCOMPARE(cli(a, {"fleet", "import", path("roster.csv")}).status, 0);
        QCOMPARE(cli(a, {"library", "sync", "--remote", remote}).status, 0);
        // The second library starts empty and gets its whole roster from the remote, so both sides
        // now share a common starting point.
        QCOMPARE(cli(b, {"library", "sync", "--remote", remote}).status, 0);
        QCOMPARE(listed(b).size(), 3);

        QCOMPARE(cli(a, {"fleet", "set", "azs7", "--name", "АЗС №7"}).status, 0);
        QCOMPARE(cli(a, {"fleet", "set", "azs9", "--group", "south"}).status, 0);
        QCOMPARE(cli(b, {"fleet", "set", "depot", "--link", "tcp://10.9.9.9:4001"}).status, 0);
        QCOMPARE(cli(b, {"fleet", "set", "azs7", "--name", "Седьмая"}).status, 0);
        // The order decides the conflict over azs7. The first library syncs before the second, so
        // its name «АЗС №7» is already the remote's when the second library arrives with
        // «Седьмая», and the latter gives way.
        QCOMPARE(cli(a, {"library", "sync", "--remote", remote}).status, 0);
        const ToolRun r = cli(b, {"library", "sync", "--remote", remote});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(QString::fromUtf8(r.out).contains("azs7: изменена в обеих копиях парка станций; оставлена из общего "
                                                   "хранилища"),
                 r.out.constData());
        // The first library needs another sync to receive the new depot link, which reached the
        // remote only with the second library's sync.
        QCOMPARE(cli(a, {"library", "sync", "--remote", remote}).status, 0);
        for (const QString &lib : {a, b}) {
            QCOMPARE(git(lib, {"show", "main:fleet/roster.csv"}),
                     QStringLiteral("station;name;link;group;options\n"
                                    "azs7;АЗС №7;tcp://10.1.2.7:4001;north|24h;\n"
                                    "azs9;АЗС 9;rfc2217+tls://gw.example:4002;south;\n"
                                    "depot;Склад;tcp://10.9.9.9:4001;;"));
            QCOMPARE(git(lib, {"status", "--porcelain"}), QString());
            QCOMPARE(gitRun(lib, {"fsck", "--no-progress"}).status, 0);
        }
    }

    // read --station reaches the roster's link (the emulator on loopback
    // TCP) and records under the roster's key, not the configuration's
    // names; a read through --device of the same link too; diff and write
    // reach it the same way.
    void readByStation()
    {
        EmuProcess emu;
        // The emulator has to be listening before its port is put into the link and the roster
        // below.
        QVERIFY(emu.startListening());
        const QString lib = newLibrary();
        const QString link = QStringLiteral("tcp://127.0.0.1:%1").arg(emu.port());
        // The second station points at port 1, where the test counts on nothing answering; it
        // serves the failed connection further down. The options column gives only the first
        // station a timeout.
        QVERIFY(writeFile(path("roster.csv"), QStringLiteral("station,name,link,group,options\n"
                                                             "azs-north-7,АЗС 7,%1,north,timeout=20000\n"
                                                             "azs8,АЗС 8,tcp://127.0.0.1:1,north,\n")
                                                  .arg(link)
                                                  .toUtf8()));
        QCOMPARE(cli(lib, {"fleet", "import", path("roster.csv")}).status, 0);

        ToolRun r = cli(lib, {"read", "--station", "azs-north-7", "-o", path("a.cfg")});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(git(lib, {"log", "-1", "--format=%s"}), QStringLiteral("Чтение, ") + link);
        QCOMPARE(git(lib, {"ls-tree", "--name-only", "main", "stations/"}), QStringLiteral("stations/azs-north-7"));
        // Uses gitRun because the stored configuration must equal the emulator's file byte for
        // byte, and git() would trim it.
        QCOMPARE(gitRun(lib, {"show", "main:stations/azs-north-7/config"}).out, emu.file("config"));
        QCOMPARE(git(lib, {"fsck", "--no-progress"}), QString());

        // The controller changed at the station, read through its address.
        QByteArray edited = readFile(path("a.cfg"));
        // Makes sure that the text to replace is there. Without it replace() would change nothing,
        // and the diff and write below would fail for a misleading reason.
        QVERIFY(edited.contains("apn=\"internet\""));
        QVERIFY(writeFile(path("b.cfg"), edited.replace("apn=\"internet\"", "apn=\"inet\"")));
        r = cli(lib, {"diff", "--station", "azs-north-7", "controller", path("b.cfg")});
        // Status 1 means that differences were found, not that the command failed.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("Модем, APN"), r.out.constData());
        r = cli(lib, {"write", "--station", "azs-north-7", path("b.cfg")});
        QVERIFY2(r.status == 0, r.err.constData());
        // Limiting the log to the station's folder finds the last commit that touched it, even if
        // a later commit changed something else.
        QCOMPARE(git(lib, {"log", "-1", "--format=%s", "--", "stations/azs-north-7"}),
                 QStringLiteral("Записано и проверено: 1 изменение"));
        QCOMPARE(gitRun(lib, {"show", "main:stations/azs-north-7/config"}).out, emu.file("config"));
        QCOMPARE(git(lib, {"ls-tree", "--name-only", "main", "stations/"}), QStringLiteral("stations/azs-north-7"));

        // The same link named by --device: still the roster's station.
        QVERIFY(writeFile(path("c.cfg"), readFile(path("b.cfg")).replace("apn=\"inet\"", "apn=\"internet\"")));
        QCOMPARE(cli(lib, {"write", "--device", link, "--no-backup", path("c.cfg")}).status, 0);
        QCOMPARE(git(lib, {"ls-tree", "--name-only", "main", "stations/"}), QStringLiteral("stations/azs-north-7"));
        QCOMPARE(gitRun(lib, {"show", "main:stations/azs-north-7/config"}).out, emu.file("config"));

        // Refused: a key not in the roster, --station beside --device, a
        // station whose address answers nothing.
        r = cli(lib, {"read", "--station", "azs99", "-o", path("x.cfg")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("станции azs99 нет в парке станций"), r.err.constData());
        r = cli(lib, {"read", "--station", "azs-north-7", "--device", link, "-o", path("x.cfg")});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("--station не указывается вместе с --port или --device"), r.err.constData());
        r = cli(lib, {"check", "--station", "azs8"});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains("станция azs8: не удалось открыть порт"), r.err.constData());
        // Neither refused read may leave an output file behind.
        QVERIFY(!QFile::exists(path("x.cfg")));

        // Two roster stations on one link: the address names neither, the
        // configuration's names do; --station still names its own.
        QCOMPARE(cli(lib, {"fleet", "set", "azs8", "--link", link}).status, 0);
        QCOMPARE(cli(lib, {"read", "--device", link, "-o", path("d.cfg")}).status, 0);
        const QStringList folders = git(lib, {"ls-tree", "--name-only", "main", "stations/"}).split('\n');
        // The read through --device added a folder of its own beside azs-north-7. The read with
        // --station azs8 then adds the third, which is why the later count is 3.
        QCOMPARE(folders.size(), 2);
        QVERIFY(folders.contains("stations/azs-north-7"));
        QCOMPARE(cli(lib, {"read", "--station", "azs8", "-o", path("e.cfg")}).status, 0);
        QCOMPARE(git(lib, {"ls-tree", "--name-only", "main", "stations/"}).split('\n').size(), 3);
        QCOMPARE(gitRun(lib, {"show", "main:stations/azs8/config"}).out, emu.file("config"));
    }
};

// A main function without a GUI application, so the test needs no display. The moc file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TstFleetCli)
#include "tst_fleet_cli.moc"
