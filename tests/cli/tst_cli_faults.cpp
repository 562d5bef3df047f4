// tarn-conf-cli where the line misbehaves, as a script runs it: replies a
// relay corrupts on their way from tarn-emu, reads made twice, answers lost
// to the last piece, signals at exact points (the emulator's gate), passwords
// in addresses. What the user reads, what is kept, what reaches the controller.
#include "common/EmuProcess.h"
#include "common/LineRelay.h"
#include "common/ToolRun.h"
#include "config/TankTable.h"
#include "config/TerminalConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <functional>
#include <memory>

#ifndef TARN_CLI_PATH
#error "TARN_CLI_PATH must name the tarn-conf-cli executable"
#endif

namespace {

using Change = std::function<QByteArray(const QByteArray &line)>;

ToolRun run(const QStringList &args, const QString &program = QStringLiteral(TARN_CLI_PATH))
{
    return runTool(program, args);
}

QByteArray digitDoubled(const QByteArray &l)
{
    return l.left(1) + l;
}

QByteArray digitChanged(const QByteArray &l)
{
    return QByteArray(l.at(0) == 'F' ? "E" : "F") + l.mid(1);
}

QByteArray lineAdded(const QByteArray &l)
{
    return l + "00 00\r\n";
}

// Whether SIGINT is still pending for the process (not yet taken by it).
bool sigintPending(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:")) {
            if (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGINT - 1)))
                return true;
        }
    }
    return false;
}

// SIGINT, once the process has taken the one before: two in a row are never
// merged. Nothing once it has ended (its id is then 0: the test's own group).
void interrupt(QProcess &p)
{
    const qint64 pid = p.processId();
    if (p.state() != QProcess::Running || pid <= 0)
        return;
    (void)QTest::qWaitFor([&] { return !sigintPending(pid); }, 5000);
    if (p.state() == QProcess::Running)
        ::kill(pid_t(pid), SIGINT);
    (void)QTest::qWaitFor([&] { return !sigintPending(pid); }, 5000);
}

} // namespace

class TstCliFaults : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_config; // the emulator's sample station
    QByteArray m_tables;
    QString m_sampleCfg; // that station as the tool reads it, its tables in it
    QString m_apnCfg;    // the same without tables, the modem's APN changed: two pieces of "config" differ
    int m_n = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString fresh(const QString &name) { return path(QStringLiteral("%1-%2").arg(++m_n).arg(name)); }

    static std::unique_ptr<EmuProcess> startEmu(const QStringList &args, const QByteArray &config = {},
                                                const QByteArray &tables = {}, bool listening = false)
    {
        auto emu = std::make_unique<EmuProcess>(args);
        if (!config.isEmpty())
            emu->writeFile(QStringLiteral("config"), config);
        if (!tables.isEmpty())
            emu->writeFile(QStringLiteral("tanks.tbl"), tables);
        const bool started = listening ? emu->startListening() : emu->start();
        return started ? std::move(emu) : nullptr;
    }

    // A .cfg imported from images (the tables of the tanks in use, when given).
    QString imported(const QByteArray &config, const QByteArray &tables = {})
    {
        const QString image = fresh(QStringLiteral("config"));
        const QString cfg = fresh(QStringLiteral("imported.cfg"));
        if (!writeFile(image, config))
            return {};
        QStringList args{QStringLiteral("import"), QStringLiteral("--image"), image, QStringLiteral("-o"), cfg};
        if (!tables.isEmpty()) {
            const QString tablesFile = fresh(QStringLiteral("tanks.tbl"));
            if (!writeFile(tablesFile, tables))
                return {};
            args << QStringLiteral("--tables") << tablesFile;
        }
        return run(args).status == 0 ? cfg : QString();
    }

    static QStringList write(const QString &device, const QString &cfg, const QStringList &more = {})
    {
        return QStringList{QStringLiteral("write"), QStringLiteral("--no-library"), QStringLiteral("--no-backup"),
                           QStringLiteral("--device"), device}
            + more + QStringList{cfg};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Backups and owed reloads go to the user's data folder: here, the test's own.
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
        const auto emu = startEmu({});
        QVERIFY(emu);
        m_config = emu->file(QStringLiteral("config"));
        m_tables = emu->file(QStringLiteral("tanks.tbl"));
        m_sampleCfg = path(QStringLiteral("sample.cfg"));
        const ToolRun r = run({QStringLiteral("read"), QStringLiteral("--no-library"), QStringLiteral("--device"),
                               emu->device(), QStringLiteral("-o"), m_sampleCfg});
        QCOMPARE(r.status, 0);
        QByteArray apn = m_config;
        const qsizetype at = apn.indexOf("internet");
        QVERIFY(at > 0);
        apn.replace(at, 8, QByteArray("owed\0\0\0\0", 8));
        m_apnCfg = imported(apn);
        QVERIFY(!m_apnCfg.isEmpty());
    }

    // A reply the line corrupted is refused, naming the file and the offset:
    // nothing of it is saved, nor compared and written.
    void corruptedRepliesAreNotKept_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("reply"); // the command whose reply is changed
        QTest::addColumn<int>("line");
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        const QString config = QStringLiteral("Ответ контроллера искажён: файл \"config\", смещение 240: в строке 16 "
                                              "ответа «000» — не две шестнадцатеричные цифры (у ответа нет контрольной "
                                              "суммы: прочитанное не принято, повторите чтение)");
        QTest::newRow("read: a digit of config doubled")
            << "read" << QByteArray("rdfile config 0 0") << 16 << Change(digitDoubled) << 1
            << "tarn-conf-cli: Не удалось прочитать конфигурацию из контроллера: " + config
                   + " (Команда: rdfile config 0 0)\n";
        QTest::newRow("read: a line more in table 2")
            << "read" << QByteArray("rdfile tanks.tbl 1600 1600") << 100 << Change(lineAdded) << 3
            << "tarn-conf-cli: Не удалось прочитать градуировочную таблицу резервуара 2 из контроллера: Ответ "
               "контроллера искажён: файл \"tanks.tbl\", смещение 3200: контроллер передал 1602 байт, а запрошено "
               "1600 (у ответа нет контрольной суммы: прочитанное не принято, повторите чтение): таблица не "
               "сохранена\n"
               "tarn-conf-cli: резервуар 3: таблица не прочитана после сбоя и не сохранена\n"
               "tarn-conf-cli: резервуар 4: таблица не прочитана после сбоя и не сохранена\n";
        QTest::newRow("write: a digit of config doubled")
            << "write" << QByteArray("rdfile config 0 0") << 16 << Change(digitDoubled) << 1
            << "tarn-conf-cli: Не удалось прочитать конфигурацию из контроллера: " + config
                   + ": В контроллер ничего не записано (Команда: rdfile config 0 0)\n";
    }
    void corruptedRepliesAreNotKept()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, reply);
        QFETCH(int, line);
        QFETCH(Change, change);
        QFETCH(int, status);
        QFETCH(QString, said);
        const auto emu = startEmu({}, {}, {}, true);
        QVERIFY(emu);
        LineRelay relay(emu->port(), inReply(reply, 1, line, change));
        QVERIFY(relay.ok());
        const QString out = fresh(QStringLiteral("out.cfg"));
        const ToolRun r = command == QLatin1String("read")
            ? run({QStringLiteral("read"), QStringLiteral("--no-library"), QStringLiteral("--device"), relay.address(),
                   QStringLiteral("-o"), out})
            : run(write(relay.address(), m_apnCfg));
        QCOMPARE(QString::fromUtf8(r.err), said);
        QCOMPARE(r.status, status);
        if (status == 1)
            QVERIFY(!QFile::exists(out));
        else // saved without the tables it could not read
            QVERIFY(readFile(out).count("<tbl>") == 1);
        QCOMPARE(emu->file(QStringLiteral("config")), m_config);
        QVERIFY(!emu->commands().contains("reload"));
    }

    // read --verify (or [read] verify= in the INI beside the tool, the
    // window's setting) reads everything twice: a digit changed in a
    // well-formed reply is then caught, naming the first differing offset.
    void readTwice_data()
    {
        QTest::addColumn<QString>("how"); // "", "--verify" or "ini"
        QTest::addColumn<bool>("corrupted"); // byte 240 of the second reply of "config" changed
        QTest::newRow("once") << "" << false;
        QTest::newRow("--verify, replies agree") << "--verify" << false;
        QTest::newRow("--verify, replies differ") << "--verify" << true;
        QTest::newRow("[read] verify=1, replies differ") << "ini" << true;
    }
    void readTwice()
    {
        QFETCH(QString, how);
        QFETCH(bool, corrupted);
        const auto emu = startEmu({}, {}, {}, true);
        QVERIFY(emu);
        LineRelay relay(emu->port(), corrupted ? inReply("rdfile config 0 0", 2, 16, digitChanged)
                                               : [](const QByteArray &l) { return l; });
        QVERIFY(relay.ok());
        QTemporaryDir bin;
        QString exe = QStringLiteral(TARN_CLI_PATH);
        if (how == QLatin1String("ini")) { // a copy of the tool with an INI of its own
            exe = bin.filePath(QStringLiteral("tarn-conf-cli"));
            QVERIFY(QFile::copy(QStringLiteral(TARN_CLI_PATH), exe));
            QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QSettings ini(bin.filePath(QStringLiteral("tarn-conf.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("read/verify"), 1);
            ini.sync();
        }
        const QString out = fresh(QStringLiteral("twice.cfg"));
        QStringList args{QStringLiteral("read"), QStringLiteral("--no-library"), QStringLiteral("--device"),
                         relay.address(), QStringLiteral("-o"), out};
        if (how == QLatin1String("--verify"))
            args << how;
        const ToolRun r = run(args, exe);
        const int times = how.isEmpty() ? 1 : 2;
        if (corrupted) {
            QCOMPARE(QString::fromUtf8(r.err),
                     QStringLiteral("tarn-conf-cli: Не удалось прочитать конфигурацию из контроллера: Два чтения файла "
                                    "\"config\" не совпали: смещение 240: Ответ искажён на линии (у ответа нет "
                                    "контрольной суммы): прочитанное не принято, повторите чтение (Команда: rdfile "
                                    "config 0 0)\n"));
            QCOMPARE(r.status, 1);
            QVERIFY(!QFile::exists(out));
            QCOMPARE(emu->commands(), QList<QByteArray>(2, "rdfile config 0 0"));
            return;
        }
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.status, 0);
        QCOMPARE(readFile(out), readFile(m_sampleCfg));
        QList<QByteArray> expected;
        for (const QByteArray &c : {QByteArray("rdfile config 0 0"), QByteArray("rdfile tanks.tbl 0 1600"),
                                    QByteArray("rdfile tanks.tbl 1600 1600"), QByteArray("rdfile tanks.tbl 3200 1600"),
                                    QByteArray("rdfile tanks.tbl 4800 1600")})
            expected << QList<QByteArray>(times, c);
        QCOMPARE(emu->commands(), expected);
    }

    // The controller stores the last differing piece of "config" but its
    // answer is lost: the file may be whole, so the statement says "может",
    // and the station is owed "reload": the next write to it sends it though
    // nothing differs.
    void lastConfigPieceAnswerLost()
    {
        const QString line = fresh(QStringLiteral("line"));
        const auto first = startEmu({QStringLiteral("--hangup-after-wrfile"), QStringLiteral("2")}, m_config, m_tables);
        QVERIFY(first);
        QVERIFY(QFile::link(first->device(), line));
        const ToolRun lost = run(write(line, m_apnCfg));
        QCOMPARE(lost.status, 1);
        QVERIFY2(lost.err.contains(": Контроллер может содержать частично записанный файл \"config\": повторите "
                                   "запись (Команда: wrfile config 672 "),
                 lost.err.constData());
        QVERIFY2(!lost.err.contains("Контроллер содержит"), lost.err.constData());
        QCOMPARE(first->commands().constLast().left(18), QByteArray("wrfile config 672 "));

        const auto again = startEmu({}, first->file(QStringLiteral("config")), first->file(QStringLiteral("tanks.tbl")));
        QVERIFY(again);
        QVERIFY(QFile::remove(line) && QFile::link(again->device(), line));
        const ToolRun r = run(write(line, m_apnCfg));
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("Различий нет\nРазличий нет; контроллер принял конфигурацию в работу (\"reload\")\n"));
        QCOMPARE(again->commands(), (QList<QByteArray>{"rdfile config 0 0", "reload"}));
    }

    // A table of three differing pieces whose K-th piece's answer is lost:
    // partly written for sure only when a piece was answered and another
    // never sent. The tables equal to the file are named neither way.
    void tablePieceAnswerLost_data()
    {
        QTest::addColumn<int>("lost"); // the wrfile whose answer is lost
        QTest::addColumn<QString>("holds");
        const QString may = QStringLiteral("таблица резервуара 2 в файле \"tanks.tbl\" может быть записана частично");
        QTest::newRow("the first piece's") << 1 << may;
        QTest::newRow("the second piece's")
            << 2 << QStringLiteral("таблица резервуара 2 в файле \"tanks.tbl\" записана частично");
        QTest::newRow("the last piece's") << 3 << may;
    }
    void tablePieceAnswerLost()
    {
        QFETCH(int, lost);
        QFETCH(QString, holds);
        // Tank 2's volumes at levels 100, 1000 and 2000 one litre up: pieces at 32, 384 and 800 of its table.
        QByteArray tables = m_tables;
        for (int entry : {10, 100, 200}) {
            char *at = tables.data() + TTankTable::Bytes + 4 * entry;
            qToLittleEndian<qint32>(qFromLittleEndian<qint32>(at) + 1, at);
        }
        const QString cfg = imported(m_config, tables);
        QVERIFY(!cfg.isEmpty());
        const auto emu = startEmu({QStringLiteral("--hangup-after-wrfile"), QString::number(lost)}, m_config, m_tables);
        QVERIFY(emu);
        const ToolRun r = run(write(emu->device(), cfg));
        QCOMPARE(r.status, 1);
        const QByteArray statement = ": Конфигурация контроллера не изменена; " + holds.toUtf8() + ": повторите запись (";
        QVERIFY2(r.err.contains("tarn-conf-cli: Не удалось записать градуировочную таблицу резервуара 2 в контроллер: "),
                 r.err.constData());
        QVERIFY2(r.err.contains(statement), r.err.constData());
        // The piece whose answer was lost was the last command.
        const int offsets[] = {1632, 1984, 2400};
        QVERIFY(emu->commands().constLast().startsWith("wrfile tanks.tbl " + QByteArray::number(offsets[lost - 1]) + ' '));
    }

    // Tables equal to the file are never written: a failure or a signal at
    // "reload" names none of them, neither "не записаны" nor "записаны".
    void equalTablesAreNotNamed_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // the statement that ends the error output
        // Commands: the read (1), the four tables (2-5), two pieces (6, 7), "reload" (8).
        QTest::newRow("the line lost at reload")
            << QStringList{"--hangup-after", "7"} << QStringList{} << 1
            << ": Конфигурация записана, но контроллер не подтвердил, что принял её в работу (\"reload\"): выполните "
               "запись ещё раз с --reload (Команда: reload";
        QTest::newRow("a signal at reload")
            << QStringList{"--gate", "reload"} << QStringList{} << 130
            << "tarn-conf-cli: запись прервана сигналом: Конфигурация записана и принята в работу\n";
        QTest::newRow("a signal at reload, no read-back")
            << QStringList{"--gate", "reload"} << QStringList{"--no-verify"} << 130
            << "tarn-conf-cli: получен сигнал в конце записи: Конфигурация записана и принята в работу\n";
    }
    void equalTablesAreNotNamed()
    {
        QFETCH(QStringList, faults);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, said);
        // The station's file with every table, its APN changed.
        QByteArray document = readFile(m_sampleCfg);
        QVERIFY(document.contains("apn=\"internet\""));
        const QString cfg = fresh(QStringLiteral("apn-tables.cfg"));
        QVERIFY(writeFile(cfg, document.replace("apn=\"internet\"", "apn=\"owed\"")));
        const auto emu = startEmu(faults, m_config, m_tables);
        QVERIFY(emu);
        QProcess p;
        p.start(QStringLiteral(TARN_CLI_PATH), write(emu->device(), cfg, options));
        QVERIFY(p.waitForStarted(5000));
        if (status == 130) {
            QCOMPARE(emu->waitForGate(), QByteArray("reload"));
            interrupt(p);
            QVERIFY(emu->releaseGate());
        }
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(said), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("таблиц")), qPrintable(err));
        QCOMPARE(p.exitCode(), status);
    }

    // Ctrl+C during a read lets the command on the line finish and saves
    // nothing; a second one does not wait for that command: each command
    // ends at once with what it can say.
    void signalsDuringReads_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("gate");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("said");
        QTest::newRow("read, one signal") << "read" << QByteArray("rdfile tanks.tbl 1600 1600") << 1
                                          << "tarn-conf-cli: чтение прервано сигналом: файл %1 не записан\n";
        QTest::newRow("read, two signals") << "read" << QByteArray("rdfile tanks.tbl 1600 1600") << 2
                                           << "tarn-conf-cli: чтение прервано сигналом: файл %1 не записан\n";
        QTest::newRow("write, two signals at a piece")
            << "write" << QByteArray("wrfile config ") << 2
            << "tarn-conf-cli: запись прервана сигналом: Контроллер может содержать частично записанный файл "
               "\"config\": повторите запись\n";
        QTest::newRow("run, two signals")
            << "run" << QByteArray("rdfile config 0 64") << 2
            << "tarn-conf-cli: файл команд прерван сигналом: Строка 1: rdfile config 0 64: Обмен с контроллером "
               "прерван (выполнено команд: 0)\n";
    }
    void signalsDuringReads()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, gate);
        QFETCH(int, count);
        QFETCH(QString, said);
        const auto emu = startEmu({QStringLiteral("--gate"), QString::fromLatin1(gate)}, m_config, m_tables);
        QVERIFY(emu);
        const QString out = fresh(QStringLiteral("interrupted.cfg"));
        QStringList args;
        if (command == QLatin1String("read")) {
            args = {QStringLiteral("read"), QStringLiteral("--no-library"), QStringLiteral("--device"), emu->device(),
                    QStringLiteral("-o"), out};
        } else if (command == QLatin1String("write")) {
            args = write(emu->device(), m_apnCfg);
        } else {
            const QString file = fresh(QStringLiteral("commands.txt"));
            QVERIFY(writeFile(file, "rdfile config 0 64\nreload\n"));
            args = {QStringLiteral("run"), QStringLiteral("--device"), emu->device(), file};
        }
        QProcess p;
        p.start(QStringLiteral(TARN_CLI_PATH), args);
        QVERIFY(p.waitForStarted(5000));
        const QByteArray held = emu->waitForGate();
        QVERIFY2(held.startsWith(gate), held.constData());
        for (int i = 0; i < count; ++i)
            interrupt(p);
        if (count == 1)
            QVERIFY(emu->releaseGate());
        // With two, the tool ends while the answer is still held.
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), said.arg(out));
        QCOMPARE(p.exitCode(), 130);
        QCOMPARE(emu->commands().constLast(), held); // nothing after the command on the line
        QVERIFY(!QFile::exists(out));
        if (count == 1) // that command was answered before the tool stopped
            QCOMPARE(emu->record().last().second, QByteArray("prompt"));
        else
            QVERIFY(emu->releaseGate());
    }

    // A password written into an address is never shown.
    void passwordsInAddressesAreMasked_data()
    {
        QTest::addColumn<QStringList>("args"); // %A: the address
        QTest::addColumn<bool>("fromIni");     // the address in [ports] of the tool's INI, port 4
        QTest::newRow("read --device") << QStringList{"read", "--device", "%A"} << false;
        QTest::newRow("write --device") << QStringList{"write", "--device", "%A", "%C"} << false;
        QTest::newRow("run --device") << QStringList{"run", "--device", "%A", "%C"} << false;
        QTest::newRow("read --port, [ports]") << QStringList{"read", "--port", "4"} << true;
    }
    void passwordsInAddressesAreMasked()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, fromIni);
        const QString address = QStringLiteral("tcp://operator:s3cr3t-word@127.0.0.1:9");
        QTemporaryDir bin;
        QString exe = QStringLiteral(TARN_CLI_PATH);
        if (fromIni) {
            exe = bin.filePath(QStringLiteral("tarn-conf-cli"));
            QVERIFY(QFile::copy(QStringLiteral(TARN_CLI_PATH), exe));
            QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QSettings ini(bin.filePath(QStringLiteral("tarn-conf.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("ports/4"), address);
            ini.sync();
        }
        const QString commands = fresh(QStringLiteral("reload.txt"));
        QVERIFY(writeFile(commands, "reload\n"));
        const bool isRun = args.first() == QLatin1String("run");
        for (QString &arg : args)
            arg.replace(QStringLiteral("%A"), address).replace(QStringLiteral("%C"), isRun ? commands : m_sampleCfg);
        if (!isRun)
            args << QStringLiteral("--no-library");
        const ToolRun r = run(args, exe);
        QCOMPARE(r.status, 1);
        QVERIFY2(!r.err.contains("s3cr3t"), r.err.constData());
        QVERIFY2(r.err.contains("tcp://operator:***@127.0.0.1:9"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TstCliFaults)
#include "tst_cli_faults.moc"
