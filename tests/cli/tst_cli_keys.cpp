// The field keys from tarn-conf-cli (in-process, cli::Run): `fields` lists
// every key with its caption and range, `show --keys` prints a .cfg field by
// field in template form, `diff --keys` names each difference's key.
#include "common/CliRun.h"
#include "common/SampleStation.h"
#include "common/ToolRun.h"
#include "config/CfgFile.h"
#include "config/ConfigDiff.h"
#include "config/FieldKeys.h"
#include "config/Template.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList lines(const QByteArray &out)
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A listing's line cut at its runs of two or more blanks.
QStringList columns(const QString &line)
{
    static const QRegularExpression gap(QStringLiteral(" {2,}"));
    return line.split(gap);
}

// The tables of tanks 1 and 2 only.
std::array<bool, 16> withoutTables()
{
    // The array has no initial values of its own, so fill() has to come before the two exceptions.
    // True leaves a tank's table out of the .cfg.
    std::array<bool, 16> without;
    without.fill(true);
    without[0] = without[1] = false;
    return without;
}

TTankTables sampleTables()
{
    // Entry j stands for level 10 * j mm, so here a volume equals its level: entry 12 is level 120
    // with volume 120. diffKeys() relies on that.
    TTankTables t;
    ResetTankTables(t);
    for (int i = 0; i < 2; ++i) {
        t[size_t(i)].Loaded = true;
        for (int j = 0; j < TTankTable::Entries; ++j)
            t[size_t(i)].Volumes[j] = 10 * j;
    }
    return t;
}

} // namespace

class TstCliKeys : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Set once in initTestCase(); the tests only read the file it names.
    QString m_cfg;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The commands run inside this process and see its environment, so a lookup through
        // XDG_DATA_HOME ends in the temporary folder and not in the user's own data.
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        m_cfg = path("sample.cfg");
        // If this fails, Qt Test skips the test functions, which could do nothing useful without
        // the file.
        QVERIFY(writeFile(m_cfg, WriteCfg(SampleStation(), sampleTables(), withoutTables())));
    }

    void fields()
    {
        ToolRun r = runCli({"fields"});
        QCOMPARE(r.status, 0);
        const QStringList all = lines(r.out);
        // One line for each field reference and no heading line.
        QCOMPARE(all.size(), AllFieldRefs().size());
        qsizetype server = 0;
        // The blank after the key keeps a longer key with the same start from matching. If nothing
        // matches, server ends at all.size() and value() below gives an empty string, so the
        // comparison fails instead of reading out of range.
        while (server < all.size() && !all.at(server).startsWith(QStringLiteral("www.server ")))
            ++server;
        QCOMPARE(columns(all.value(server)), QStringList({"www.server", "WWW, Сервер", "текст до 31 знака"}));
        // The columns line up.
        QCOMPARE(all.value(server).indexOf(QStringLiteral("WWW")), all.first().indexOf(QStringLiteral("Рег")));
        QCOMPARE(columns(all.first()),
                 QStringList({"azsinfo.organization", "Регистрационная информация, Организация", "текст до 39 знаков"}));

        // An argument is the beginning of a key, and its letter case does not count: HOST.TIME
        // finds host.timeout.
        r = runCli({"fields", "tanks.3", "HOST.TIME"});
        QCOMPARE(r.status, 0);
        QStringList keys;
        for (const QString &line : lines(r.out))
            keys << columns(line).first();
        QCOMPARE(keys, QStringList({"tanks.3.active", "tanks.3.fuel_idx", "tanks.3.hmin", "tanks.3.hmax",
                                    "tanks.3.adapter.type", "tanks.3.adapter.port", "tanks.3.adapter.adr",
                                    "tanks.3.adapter.h0", "tanks.3.tbl", "host.timeout"}));
        // Keys count from 0 and captions from 1, so tanks.3 is captioned as tank 4.
        QCOMPARE(columns(lines(r.out).at(3)),
                 QStringList({"tanks.3.hmax", "Резервуары, 4, Hmax", "-32768–32767", "мм"}));
        // The unit comes from the field table; a field without one shows none.
        QCOMPARE(columns(lines(r.out).at(3)).last(), FindField(TPage::Tanks, u"hmax")->Unit);
        QCOMPARE(columns(lines(r.out).last()), QStringList({"host.timeout", "Хост, Таймаут", "0–65535"}));
        r = runCli({"fields", "www.sync_time", "printer.baudrate"});
        QCOMPARE(columns(lines(r.out).at(0)).last(), QStringLiteral("бит/с"));
        QCOMPARE(columns(lines(r.out).at(1)).last(), QStringLiteral("мин"));

        // Tank keys end at tanks.15, so this beginning matches nothing; that counts as a usage
        // error, with status 2 and empty standard output.
        r = runCli({"fields", "tanks.16"});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("tarn-conf-cli: fields: нет ключей, которые начинаются с tanks.16\n"));
    }

    void showKeys()
    {
        const ToolRun r = runCli({"show", "--keys", m_cfg});
        QCOMPARE(r.status, 0);
        const QStringList shown = lines(r.out);
        // Gives the first line with this beginning, cut into columns, or an empty list if there is
        // none. The checks for left-out keys below compare with that empty list.
        const auto line = [&](const QString &start) {
            for (const QString &l : shown)
                if (l.startsWith(start))
                    return columns(l);
            return QStringList();
        };
        QCOMPARE(line("azsinfo.name "), QStringList({"azsinfo.name = \"АЗС №7\"", "# Регистрационная информация, АЗС"}));
        QCOMPARE(line("tanks.2.hmax "), QStringList({"tanks.2.hmax = 3200", "# Резервуары, 3, Hmax"}));
        QCOMPARE(line("tanks.2.adapter.h0 "), QStringList({"tanks.2.adapter.h0 = -5", "# Резервуары, 3, Уровнемер H0"}));
        QCOMPARE(line("pumps.2.P2 "), QStringList({"pumps.2.P2 = 4", "# ТРК, 3, Пистолет->Резервуар 2"}));
        QCOMPARE(line("modem.cusd "), QStringList({"modem.cusd = \"*100#\"", "# Модем, CUSD"}));
        // Tables and passwords are printed as # lines, with a state in place of a value, so the
        // output can still be parsed as a template further down.
        QCOMPARE(line("# tanks.0.tbl"), QStringList({"# tanks.0.tbl: градуировочная таблица есть", "# Резервуары, 1, Град. табл."}));
        QCOMPARE(line("# tanks.2.tbl"), QStringList({"# tanks.2.tbl: градуировочной таблицы нет", "# Резервуары, 3, Град. табл."}));
        QCOMPARE(line("# users.admin_psw"), QStringList({"# users.admin_psw: пароль задан", "# Пользователи, Администратор"}));
        // Records not in use and what a .cfg does not carry are left out; passwords never shown.
        QCOMPARE(line("fuels.3."), QStringList());
        QCOMPARE(line("tanks.4."), QStringList());
        QCOMPARE(line("printer.cut_type"), QStringList());
        QCOMPARE(line("users."), QStringList());
        // Searches the whole output, so the digits may not turn up under another key or in a
        // caption either.
        QVERIFY(!r.out.contains("0000"));

        // Its lines as a template, over a reset configuration: the file's
        // configuration again, but for the passwords it does not print.
        TTerminalConfig fromFile = EmptyConfig();
        TTankTables tables;
        // The expected side is read back from .cfg text, as show gets it, because SampleStation()
        // itself may hold values the format does not carry.
        ReadCfg(WriteCfg(SampleStation(), sampleTables(), withoutTables()), fromFile, tables, QString());
        TTerminalConfig made = EmptyConfig();
        // Needed before ApplyTemplate(): fields the printed text does not name keep the values set
        // here.
        ResetConfig(made);
        ApplyTemplate(ParseTemplate(r.out, QStringLiteral("shown")), made);
        QStringList differs;
        // Both sides get the same tables, so only fields can differ.
        for (const TDifference &d : CompareConfigs(fromFile, tables, made, tables))
            differs << FormatDifference(d);
        QCOMPARE(differs, QStringList({"Пользователи, Администратор: задан → пусто",
                                       "Пользователи, Оператор: задан → пусто"}));
    }

    void diffKeys()
    {
        TTerminalConfig edited = SampleStation();
        // One change of each sort: a number, a string and a table entry.
        edited.tanks[2].hmax = 3100;
        StrToField(QStringLiteral("inet"), edited.modem.apn, 31);
        TTankTables tables = sampleTables();
        // Entry 12 is level 120, whose volume was 120; the report must read 120 → 5.
        tables[1].Volumes[12] = 5;
        const QString other = path("edited.cfg");
        QVERIFY(writeFile(other, WriteCfg(edited, tables, withoutTables())));
        const ToolRun r = runCli({"diff", "--keys", m_cfg, other});
        // Status 1 says that differences were found; the output is still complete.
        QCOMPARE(r.status, 1);
        // The key goes in brackets between caption and colon. A table entry has no key of its own,
        // so it shows the key of the whole table and gives its level in the caption.
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("Резервуары, 3, Hmax [tanks.2.hmax]: 3200 мм → 3100 мм\n"
                                                          "Модем, APN [modem.apn]: «internet.mts.ru» → «inet»\n"
                                                          "Резервуары, 2, Град. табл., уровень 120 [tanks.1.tbl]: 120 → 5\n"));
        // Without --keys, as before.
        QCOMPARE(QString::fromUtf8(runCli({"diff", m_cfg, other}).out),
                 QStringLiteral("Резервуары, 3, Hmax: 3200 мм → 3100 мм\n"
                                "Модем, APN: «internet.mts.ru» → «inet»\n"
                                "Резервуары, 2, Град. табл., уровень 120: 120 → 5\n"));
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstCliKeys)
#include "tst_cli_keys.moc"
