// tarn-conf-cli report: a visit made for real (a read and a safe write
// against tarn-emu on a pseudo-terminal, recorded in a station library in a
// temporary git repository), then its report as a PDF, read back as text
// with pdftotext: the station, the fields the write changed with their
// values before and after, the backup's revision, and a calibration table's rows.
#include "common/EmuProcess.h"
#include "common/ToolRun.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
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

// The PDF's text as pdftotext lays it out (columns kept on their lines).
QString pdfText(const QString &pdf)
{
    const ToolRun r = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    return r.status == 0 ? QString::fromUtf8(r.out) : QStringLiteral("pdftotext failed: ") + QString::fromUtf8(r.err);
}

int pdfPages(const QString &pdf)
{
    const ToolRun r = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(r.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The volume at entry j of tank i's table in the controller's tanks.tbl.
qint32 volumeAt(const QByteArray &tanksTbl, int tank, int entry)
{
    const int at = tank * 1600 + entry * 4;
    qint32 v = 0;
    for (int b = 3; b >= 0; --b)
        v = (v << 8) | quint8(tanksTbl.at(at + b));
    return v;
}

// One line of the text holding both words with only blanks between them.
bool sideBySide(const QString &text, const QString &a, const QString &b)
{
    return text.contains(QRegularExpression(QStringLiteral("(^|\\s)%1\\s+%2(\\s|$)")
                                                .arg(QRegularExpression::escape(a), QRegularExpression::escape(b)),
                                            QRegularExpression::MultilineOption));
}

} // namespace

class TstReportCli : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_lib;
    QString m_key;
    EmuProcess m_emu;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    ToolRun cli(const QStringList &args) const { return runTool(QStringLiteral(TARN_CLI_PATH), args); }

private slots:
    // The visit: a read, an edit of the modem's APN and tank 2's Hmin, a safe write.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", m_dir.path().toUtf8());
        m_lib = path("lib");
        QVERIFY(m_emu.start());
        ToolRun r = cli({"read", "--device", m_emu.device(), "-o", path("visit.cfg"), "--library", m_lib});
        QVERIFY2(r.status == 0, r.err.constData());
        QByteArray cfg = readFile(path("visit.cfg"));
        QVERIFY(cfg.contains("apn=\"internet\""));
        const QByteArray tank2 = "index=\"1\"";
        const int at = int(cfg.indexOf(tank2, cfg.indexOf("<tanks")));
        const int hmin = int(cfg.indexOf("hmin=\"110\"", at));
        QVERIFY(at > 0 && hmin > at);
        cfg.replace(hmin, 10, "hmin=\"135\"");
        QVERIFY(writeFile(path("edited.cfg"), cfg.replace("apn=\"internet\"", "apn=\"inet\"")));
        r = cli({"write", "--device", m_emu.device(), path("edited.cfg"), "--library", m_lib});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(git(m_lib, {"log", "--format=%s"}).split('\n'),
                 QStringList({"Записано и проверено: 2 изменения", "Чтение, " + m_emu.device()}));
        m_key = git(m_lib, {"ls-tree", "--name-only", "HEAD", "stations/"}).section('/', 1);
        QVERIFY(!m_key.isEmpty());
    }

    // The station's report: its name and key, the two fields before and
    // after, the backup (the read, which held what the controller held) and
    // the calibration tables of the tanks in use, row by row.
    void stationReport()
    {
        const QString pdf = path("station.pdf");
        const ToolRun r = cli({"report", m_key, "--library", m_lib, "-o", pdf});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(r.out.isEmpty());
        QVERIFY(readFile(pdf).startsWith("%PDF-"));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains("Отчёт о визите: АЗС №7, " + QDate::currentDate().toString("dd.MM.yyyy")), qPrintable(text));
        QVERIFY(sideBySide(text, "Станция", "АЗС №7"));
        QVERIFY(sideBySide(text, "Ключ в библиотеке", m_key));
        // The changes: page, row, field, before, after.
        QVERIFY2(sideBySide(text, "APN", "internet") && sideBySide(text, "internet", "inet"), qPrintable(text));
        QVERIFY(text.contains(QRegularExpression("Резервуары\\s+2\\s+Hmin\\s+110 мм\\s+135 мм")));
        QVERIFY(text.contains(QRegularExpression("Резервная копия до записи: «Чтение, [^»]+»")));
        QVERIFY(text.contains("«Записано и проверено: 2 изменения»"));
        // The configuration by page, as the pages caption it.
        for (const char *caption : {"Регистрационная информация", "Виды топлива", "ТРК", "Пользователи", "Уровнемер", "Пистолет->Резервуар"})
            QVERIFY2(text.contains(QString::fromUtf8(caption)), caption);
        // Each tank in use (1 to 4) has its table, every tenth level with its volume.
        const QByteArray tables = m_emu.file("tanks.tbl");
        QCOMPARE(tables.size(), 16 * 1600);
        for (int tank : {0, 3}) {
            QVERIFY(text.contains(QRegularExpression(QStringLiteral("Резервуар %1 \\(").arg(tank + 1))));
            for (int entry : {0, 1, 150, 250})
                QVERIFY2(sideBySide(text, QString::number(10 * entry), QString::number(volumeAt(tables, tank, entry))),
                         qPrintable(QStringLiteral("tank %1 level %2").arg(tank + 1).arg(10 * entry)));
        }
        QVERIFY(!text.contains("Резервуар 5 ("));
        QVERIFY(pdfPages(pdf) > 2);
    }

    // A .cfg file's report takes the visit from the library's station of
    // the same names; --since a revision takes the writes from it on, and
    // since the write itself gives the same changes.
    void fileReportAndSince()
    {
        const QString pdf = path("file.pdf");
        const QString write = git(m_lib, {"log", "-1", "--format=%H"});
        ToolRun r = cli({"report", path("edited.cfg"), "--library", m_lib, "--since", write.left(8), "-o", pdf});
        QVERIFY2(r.status == 0, r.err.constData());
        QString text = pdfText(pdf);
        QVERIFY2(text.contains("файл " + path("edited.cfg")), qPrintable(text));
        QVERIFY(sideBySide(text, "internet", "inet"));
        QVERIFY(text.contains(QRegularExpression("Резервуары\\s+2\\s+Hmin\\s+110 мм\\s+135 мм")));

        // ~0: the current revision, the write, is the visit's only revision.
        r = cli({"report", m_key, "--library", m_lib, "--since", "~0", "-o", pdf});
        QVERIFY2(r.status == 0, r.err.constData());
        text = pdfText(pdf);
        QVERIFY(text.contains(QRegularExpression("Резервуары\\s+2\\s+Hmin\\s+110 мм\\s+135 мм")));
        QVERIFY2(text.contains(QRegularExpression("библиотека станций, ревизия «Записано и проверено:\\s+2\\s+изменения»")),
                 qPrintable(text));
        // A library without the station: the report says the changes are not known.
        r = cli({"report", path("edited.cfg"), "--library", path("empty-lib"), "-o", pdf});
        QVERIFY2(r.status == 0, r.err.constData());
        text = pdfText(pdf);
        QVERIFY2(text.contains("изменения визита не известны"), qPrintable(text));
        QVERIFY(!text.contains("inet»"));
        QVERIFY(text.contains("inet"));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no output") << QStringList{"report", "STATION"} << 2 << "не указан файл отчёта";
        QTest::newRow("no station") << QStringList{"report", "nosuch", "-o", "OUT"} << 1 << "нет станции nosuch";
        QTest::newRow("bad revision") << QStringList{"report", "KEY", "--since", "zzzz", "-o", "OUT"} << 1 << "нет ревизии zzzz";
        QTest::newRow("output is the input") << QStringList{"report", "CFG", "-o", "CFG"} << 2 << "один и тот же файл";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        args.replaceInStrings(QRegularExpression("^OUT$"), path("refused.pdf"));
        args.replaceInStrings(QRegularExpression("^KEY$"), m_key);
        args.replaceInStrings(QRegularExpression("^CFG$"), path("edited.cfg"));
        const ToolRun r = cli(args + QStringList{"--library", m_lib});
        QCOMPARE(r.status, status);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(!QFile::exists(path("refused.pdf")));
        QVERIFY(readFile(path("edited.cfg")).contains("apn=\"inet\""));
    }
};

QTEST_GUILESS_MAIN(TstReportCli)
#include "tst_report_cli.moc"
