// fleet check from tarn-conf-cli (in-process, cli::Run), offline: a dozen
// stations recorded in a temporary library and a template of two fields;
// the check names exactly the stations and fields that differ, checks the
// configuration the template would make, leaves the library as it was (read
// with `git`), and refuses a bad template with its line before anything else.
#include "common/CliRun.h"
#include "common/StationParts.h"
#include "common/ToolRun.h"
#include "library/Library.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

ToolRun gitRun(const QString &dir, const QStringList &args)
{
    return runTool(QStringLiteral("git"), QStringList{"-c", "core.quotepath=off", "-C", dir} + args);
}

QString git(const QString &dir, const QStringList &args)
{
    const ToolRun r = gitRun(dir, args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

const QByteArray TwoFields = "# the exchange moved; the host answers slower\n"
                             "host.timeout = 45\n"
                             "www.server = \"exchange.tarn.example\"\n";

// A station as the template wants it: the exchange on, the host's time-out 45.
TTerminalConfig station(int n)
{
    using namespace StationParts;
    TTerminalConfig c = Station(QStringLiteral("ООО Тарн-Ойл"), QStringLiteral("АЗС №%1").arg(n));
    SetFuels(c, {{1, 92, "АИ-92"}, {1, 777, "ДТ"}});
    SetTanks(c, {{1, 0, 100, 3000, 2, 3, 4}, {1, 1, 100, 2500, 2, 3, 5}});
    SetPumps(c, {{1, 1, 3, 2, {0, 1, -1, -1, -1}}});
    c.www.active = 1;
    c.www.port = 80;
    c.www.sync_time = 15;
    StrToField(QStringLiteral("exchange.tarn.example"), c.www.server, 31);
    c.host.timeout = 45;
    return c;
}

QString key(int n)
{
    return QStringLiteral("azs%1").arg(n, 2, 10, QLatin1Char('0'));
}

struct Station {
    QString result;
    QMap<QString, QPair<QJsonValue, QJsonValue>> differs; // key: held, wanted
    QStringList warnings;                                  // the findings' ids
    QString error;                                         // "kind: message", empty for null
};

// The --json lines by station.
QMap<QString, Station> stations(const QByteArray &out)
{
    QMap<QString, Station> all;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Station s;
        s.result = o.value("result").toString();
        if (o.value("complies").toBool() != (s.result == QLatin1String("complies")))
            s.result = QStringLiteral("complies disagrees with result");
        for (const QJsonValue &d : o.value("differs").toArray())
            s.differs.insert(d.toObject().value("key").toString(),
                             {d.toObject().value("held"), d.toObject().value("wanted")});
        for (const QJsonValue &w : o.value("warnings").toArray())
            s.warnings << w.toObject().value("id").toString();
        const QJsonObject error = o.value("error").toObject();
        if (!o.value("error").isNull())
            s.error = error.value("kind").toString() + QStringLiteral(": ") + error.value("message").toString();
        all.insert(o.value("station").toString(), s);
    }
    return all;
}

} // namespace

class TstFleetCheck : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_lib;
    int m_commits = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    ToolRun cli(const QStringList &args) const
    {
        return runCli(args + QStringList{QStringLiteral("--library"), m_lib});
    }
    QString writeTemplate(const QString &name, const QByteArray &text) const
    {
        const QString file = path(name);
        return writeFile(file, text) ? file : QString();
    }
    // The library exactly as the set-up left it.
    void libraryUntouched() const
    {
        QCOMPARE(git(m_lib, {"rev-list", "--count", "main"}).toInt(), m_commits);
        QCOMPARE(git(m_lib, {"status", "--porcelain", "--untracked-files=all"}), QString());
    }

private slots:
    // Twelve stations of the roster, north azs01–06 and south azs07–12:
    //   azs03  host.timeout 30
    //   azs05  another exchange server
    //   azs08  both
    //   azs09  exchange on without a server (the template names one)
    //   azs11  a revision that is no configuration
    //   azs12  no revision
    // and azs99 in the library only, not in the roster, its time-out 30.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", m_dir.path().toUtf8());
        m_lib = path("library");
        QByteArray roster = "station;name;link;group\n";
        for (int n = 1; n <= 12; ++n)
            roster += QStringLiteral("%1;АЗС №%2;tcp://127.0.0.1:%3;%4\n")
                          .arg(key(n)).arg(n).arg(4000 + n).arg(n <= 6 ? "north" : "south").toUtf8();
        QVERIFY(writeFile(path("roster.csv"), roster));
        QCOMPARE(runCli({"fleet", "import", path("roster.csv"), "--library", m_lib}).status, 0);

        Library::TLibrary lib(m_lib);
        lib.SetAuthor(QStringLiteral("Иван Петров"), QStringLiteral("ivan@example.org"));
        TTankTables tables;
        ResetTankTables(tables);
        const auto record = [&](const QString &k, const TTerminalConfig &c) {
            QVERIFY(!lib.Commit(k, Library::MakeSnapshot(c, tables, {}), QStringLiteral("Чтение, COM3"), {}).isEmpty());
        };
        for (int n = 1; n <= 10; ++n) {
            TTerminalConfig c = station(n);
            if (n == 3 || n == 8)
                c.host.timeout = 30;
            if (n == 5 || n == 8)
                StrToField(QStringLiteral("old.tarn.example"), c.www.server, 31);
            if (n == 9)
                StrToField(QString(), c.www.server, 31);
            record(key(n), c);
        }
        Library::TSnapshot broken = Library::MakeSnapshot(station(11), tables, {});
        broken.Cfg = "<html><body>not a configuration</body></html>";
        QVERIFY(!lib.Commit(key(11), broken, QStringLiteral("Чтение, COM3"), {}).isEmpty());
        TTerminalConfig outside = station(99);
        outside.host.timeout = 30;
        record(QStringLiteral("azs99"), outside);
        m_commits = git(m_lib, {"rev-list", "--count", "main"}).toInt();
        QCOMPARE(m_commits, 1 + 12);
    }

    // Every station of the roster: exactly the differing stations and fields.
    void namesWhatDiffers()
    {
        const ToolRun r = cli({"fleet", "check", writeTemplate("two.tmpl", TwoFields), "--json"});
        QCOMPARE(r.status, 4);
        const QMap<QString, Station> all = stations(r.out);
        QCOMPARE(all.keys(), QStringList({"azs01", "azs02", "azs03", "azs04", "azs05", "azs06", "azs07", "azs08",
                                          "azs09", "azs10", "azs11", "azs12"}));
        using Pair = QPair<QJsonValue, QJsonValue>;
        const QMap<QString, Pair> timeout{{"host.timeout", Pair(30, 45)}};
        const QMap<QString, Pair> server{{"www.server", Pair("old.tarn.example", "exchange.tarn.example")}};
        QMap<QString, Pair> both = timeout;
        both.insert(server);
        const QMap<QString, QMap<QString, Pair>> differing{
            {"azs03", timeout}, {"azs05", server}, {"azs08", both},
            {"azs09", {{"www.server", Pair("", "exchange.tarn.example")}}}};
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const QString &k = it.key();
            const QString expected = differing.contains(k) ? "differs"
                : k == QLatin1String("azs11")              ? "failed"
                : k == QLatin1String("azs12")              ? "no-revision"
                                                           : "complies";
            QVERIFY2(it->result == expected, qPrintable(k + ": " + it->result));
            QVERIFY2(it->differs == differing.value(k), qPrintable(k));
            QVERIFY2(it->error.isEmpty() == (k != QLatin1String("azs11")), qPrintable(k + ": " + it->error));
        }
        QVERIFY2(all.value("azs11").error.startsWith(
                     "input: Не удалось прочитать новейшую ревизию станции azs11: В файле нет конфигурации"),
                 qPrintable(all.value("azs11").error));
        QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("Итого 12 станций: соответствуют 6, отличаются 4, без ревизии "
                                                          "1, ревизия не прочитана 1\n"));
        libraryUntouched();
    }

    // The readable report: a line a station, the fields under it, a summary.
    void readableReport()
    {
        const ToolRun r = cli({"fleet", "check", writeTemplate("two.tmpl", TwoFields), "--group", "north"});
        QCOMPARE(r.status, 4);
        QCOMPARE(r.err, QByteArray());
        const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        QStringList heads;
        for (const QString &line : lines)
            if (!line.startsWith(' '))
                heads << line;
        QCOMPARE(heads, QStringList({"azs01  АЗС №1: соответствует", "azs02  АЗС №2: соответствует",
                                     "azs03  АЗС №3: отличается, 1 поле", "azs04  АЗС №4: соответствует",
                                     "azs05  АЗС №5: отличается, 1 поле", "azs06  АЗС №6: соответствует",
                                     "Итого 6 станций: соответствуют 4, отличаются 2, без ревизии 0"}));
        const qsizetype at3 = lines.indexOf("azs03  АЗС №3: отличается, 1 поле");
        QCOMPARE(lines.value(at3 + 1), QStringLiteral("  Хост, Таймаут [host.timeout]: 30 → 45"));
        const qsizetype at5 = lines.indexOf("azs05  АЗС №5: отличается, 1 поле");
        QCOMPARE(lines.value(at5 + 1),
                 QStringLiteral("  WWW, Сервер [www.server]: «old.tarn.example» → «exchange.tarn.example»"));
        libraryUntouched();
    }

    // Stations named by key, of the roster or the library only; all comply: 0.
    void namedStations()
    {
        const QString tmpl = writeTemplate("two.tmpl", TwoFields);
        ToolRun r = cli({"fleet", "check", tmpl, "azs02", "azs01", "--json"});
        QCOMPARE(r.status, 0);
        QCOMPARE(stations(r.out).keys(), QStringList({"azs01", "azs02"}));
        r = cli({"fleet", "check", tmpl, "azs99", "--json"});
        QCOMPARE(r.status, 4);
        QCOMPARE(stations(r.out).value("azs99").differs.keys(), QStringList({"host.timeout"}));
        r = cli({"fleet", "check", tmpl, "azs42"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("станции azs42 нет ни в парке станций, ни в библиотеке"), r.err.constData());
        r = cli({"fleet", "check", tmpl, "--group", "east"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("в парке станций нет группы east"), r.err.constData());
        libraryUntouched();
    }

    // The whole-configuration check runs over the configuration the template
    // would make: a server the template gives clears azs09's warning, and a
    // port 0 the template gives warns on every station it reaches.
    void checksWhatTheTemplateMakes()
    {
        ToolRun r = cli({"fleet", "check", writeTemplate("two.tmpl", TwoFields), "azs09", "azs10", "--json"});
        QMap<QString, Station> all = stations(r.out);
        QVERIFY(!all.value("azs09").warnings.contains("www-server"));
        QCOMPARE(all.value("azs09").warnings, all.value("azs10").warnings);

        r = cli({"fleet", "check", writeTemplate("port.tmpl", "www.port = 0\n"), "azs01", "azs09", "--json"});
        QCOMPARE(r.status, 4);
        all = stations(r.out);
        QVERIFY(all.value("azs01").warnings.contains("www-port"));
        QCOMPARE(all.value("azs01").differs.value("www.port"), qMakePair(QJsonValue(80), QJsonValue(0)));
        // azs09 keeps its empty server under this template: its warning stays.
        QVERIFY(all.value("azs09").warnings.contains("www-server"));
        const ToolRun text = cli({"fleet", "check", path("port.tmpl"), "azs01"});
        QVERIFY2(text.out.contains("\n  проверка: www-port: WWW, Порт: "), text.out.constData());
        libraryUntouched();
    }

    // A template with an unknown key or a value out of range is refused with
    // its line before anything else: the library is not even looked for.
    void badTemplateFirst_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("unknown key") << QByteArray("host.timeout = 45\nwww.sever = x\n")
                                     << QByteArray("tarn-conf-cli: Шаблон %1, строка 2: неизвестный ключ «www.sever»: "
                                                   "Ключи полей, их подписи и пределы: tarn-conf-cli fields\n");
        QTest::newRow("out of range") << QByteArray("# comment\n\nhost.timeout = 65536\n")
                                      << QByteArray("tarn-conf-cli: Шаблон %1, строка 3: значение 65536 вне пределов "
                                                    "поля «Хост, Таймаут» (host.timeout): допустимо 0–65535\n");
    }
    void badTemplateFirst()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, message);
        const QString file = writeTemplate("bad.tmpl", text);
        const QString absent = path("no-library");
        const ToolRun r = runCli({"fleet", "check", file, "azs42", "--library", absent});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(QString::fromUtf8(r.err), QString::fromUtf8(message).arg(file));
        QVERIFY(!QFileInfo::exists(absent));
        QCOMPARE(cli({"fleet", "check", file}).err, r.err);
        libraryUntouched();
    }
};

QTEST_GUILESS_MAIN(TstFleetCheck)
#include "tst_fleet_check.moc"
