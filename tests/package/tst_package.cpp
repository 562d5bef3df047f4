// The Debian package as a user receives it: built from this build's programs,
// unpacked into a folder of the test's own (dpkg-deb -x), its programs run
// from there, its desktop entry checked by desktop-file-validate.
#include "common/EmuProcess.h"
#include "common/ToolRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#if !defined(TARN_CPACK) || !defined(TARN_CPACK_CONFIG) || !defined(TARN_CLI_PATH) || !defined(TARN_VERSION)
#error "TARN_CPACK, TARN_CPACK_CONFIG, TARN_CLI_PATH and TARN_VERSION must be defined"
#endif


// Builds the Debian package once and checks the unpacked tree, the package's control fields and
// the behaviour of the programs in it. Qt Test runs initTestCase() first: it has cpack make the
// .deb, extracts it and sets m_deb and m_root, which the other slots only read, so a failure or
// skip there ends the whole run. Each later slot looks at one side of the package and needs no
// other slot's result. They treat the tree as read-only and put their own output elsewhere in
// m_tmp, which removes everything at the end.
class TstPackage : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Path of the .deb itself. control() queries it directly, because unpacking with -x leaves the
    // control fields out of m_root.
    QString m_deb;
    QString m_root; // the package unpacked

    // The path is given without a leading slash, as the package lists its files:
    // "usr/bin/tarn-emu" becomes m_root + "/usr/bin/tarn-emu".
    QString inRoot(const QString &path) const { return m_root + QLatin1Char('/') + path; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // dpkg-shlibdeps is not called here. cpack needs it to work out the library dependencies
        // that control() looks for. A skip in initTestCase() skips all the tests.
        for (const char *tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is missing (Debian's dpkg-dev; ./dev test installs it)")
                                     .arg(QString::fromLatin1(tool))));
        }
        // cpack puts the package in "package" under the folder it runs in.
        const QString out = m_tmp.filePath(QStringLiteral("cpack"));
        // The folder has to exist before the run, since cpack is started in it.
        QVERIFY(QDir().mkpath(out));
        const ToolRun built = runTool(QStringLiteral(TARN_CPACK),
                              {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                               QStringLiteral(TARN_CPACK_CONFIG), QStringLiteral("-B"), out},
                              {}, 300000, out);
        QVERIFY2(built.status == 0, (built.out + built.err).constData());
        const QStringList debs = QDir(out + QStringLiteral("/package")).entryList({QStringLiteral("*.deb")});
        // Exactly one package is expected. The check also guards debs.first() below, which must
        // not be called on an empty list.
        QCOMPARE(debs.size(), 1);
        m_deb = out + QStringLiteral("/package/") + debs.first();
        m_root = m_tmp.filePath(QStringLiteral("root"));
        // Extraction with -x installs nothing: it needs no root rights, runs no maintainer scripts
        // and leaves the system's package database alone. dpkg-deb creates the root folder itself.
        const ToolRun unpacked = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(unpacked.status == 0, unpacked.err.constData());
    }

    void contents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        // Qt Test turns the string literals into the QString that the first column declares. The
        // second column picks the mode contents() demands: 0755 for true, 0644 for false.
        QTest::newRow("window") << "usr/bin/tarn-conf" << true;
        QTest::newRow("command-line tool") << "usr/bin/tarn-conf-cli" << true;
        QTest::newRow("emulator") << "usr/bin/tarn-emu" << true;
        QTest::newRow("desktop entry") << "usr/share/applications/tarn-conf.desktop" << false;
        QTest::newRow("scalable icon") << "usr/share/icons/hicolor/scalable/apps/tarn-conf.svg" << false;
        QTest::newRow("48 px icon") << "usr/share/icons/hicolor/48x48/apps/tarn-conf.png" << false;
        QTest::newRow("copyright") << "usr/share/doc/tarn-conf/copyright" << false;
        QTest::newRow("changelog") << "usr/share/doc/tarn-conf/changelog.gz" << false;
        QTest::newRow("window's manual") << "usr/share/man/man1/tarn-conf.1.gz" << false;
        QTest::newRow("command-line tool's manual") << "usr/share/man/man1/tarn-conf-cli.1.gz" << false;
        QTest::newRow("emulator's manual") << "usr/share/man/man1/tarn-emu.1.gz" << false;
        QTest::newRow("window's Russian manual") << "usr/share/man/ru/man1/tarn-conf.1.gz" << false;
        QTest::newRow("command-line tool's Russian manual") << "usr/share/man/ru/man1/tarn-conf-cli.1.gz" << false;
        QTest::newRow("AppStream metadata") << "usr/share/metainfo/ru.tarn.conf.metainfo.xml" << false;
        QTest::newRow("fleet backup service") << "usr/lib/systemd/user/tarn-conf-fleet-backup.service" << false;
        QTest::newRow("fleet backup timer") << "usr/lib/systemd/user/tarn-conf-fleet-backup.timer" << false;
    }
    void contents()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo file(inRoot(path));
        QVERIFY2(file.isFile(), qPrintable(path));
        QVERIFY(file.size() > 0);
        // The comparison is exact, so an extra bit, such as group write, fails just as a missing
        // one does.
        const QFile::Permissions expected = executable
            ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther
            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        // Qt also reports what the current user may do in the *User bits. Those depend on who runs
        // the test, so they are masked out and only owner, group and others are compared.
        QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), expected);
    }

    // Nothing but the programs, their entry, icons, manual pages, the nightly
    // sweep's user units (none enabled: no link to them), Debian's documents
    // and the AppStream metadata.
    void nothingElse()
    {
        QStringList files;
        // Hidden is needed for a stray dot file to be noticed. Directories are not listed, so an
        // empty one passes.
        QDirIterator it(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(m_root).relativeFilePath(it.next());
        // The iterator gives no fixed order, so the list is sorted before it is compared.
        files.sort();
        // The expected list must stay in the order sort() gives, by character code: '-' comes
        // before '.', so tarn-conf-cli.1.gz stands before tarn-conf.1.gz. A file added to the
        // package has to be added here, and to contents_data() if its mode matters.
        QCOMPARE(files, (QStringList{"usr/bin/tarn-conf", "usr/bin/tarn-conf-cli", "usr/bin/tarn-emu",
                                     "usr/lib/systemd/user/tarn-conf-fleet-backup.service",
                                     "usr/lib/systemd/user/tarn-conf-fleet-backup.timer",
                                     "usr/share/applications/tarn-conf.desktop",
                                     "usr/share/doc/tarn-conf/changelog.gz", "usr/share/doc/tarn-conf/copyright",
                                     "usr/share/icons/hicolor/48x48/apps/tarn-conf.png",
                                     "usr/share/icons/hicolor/scalable/apps/tarn-conf.svg",
                                     "usr/share/man/man1/tarn-conf-cli.1.gz", "usr/share/man/man1/tarn-conf.1.gz",
                                     "usr/share/man/man1/tarn-emu.1.gz",
                                     "usr/share/man/ru/man1/tarn-conf-cli.1.gz", "usr/share/man/ru/man1/tarn-conf.1.gz",
                                     "usr/share/metainfo/ru.tarn.conf.metainfo.xml"}));
    }

    // The dependencies come from the libraries the programs link, plus Qt's
    // Russian translations, which the window loads.
    void control()
    {
        // Asked for several fields, dpkg-deb puts each name before its value. The checks below
        // rely on those "Name: " labels.
        const ToolRun fields = runTool(QStringLiteral("dpkg-deb"),
                               {QStringLiteral("-f"), m_deb, QStringLiteral("Package"), QStringLiteral("Version"),
                                QStringLiteral("Architecture"), QStringLiteral("Depends")});
        QVERIFY2(fields.status == 0, fields.err.constData());
        const QString text = QString::fromUtf8(fields.out);
        QVERIFY2(text.contains(QStringLiteral("Package: tarn-conf\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Version: " TARN_VERSION "\n")), qPrintable(text));
        // Takes everything after the label to the end of the output, so Depends has to be the last
        // field printed.
        const QString depends = text.section(QStringLiteral("Depends: "), 1).trimmed();
        QStringList names;
        // Drops the version condition: "libc6 (>= N)" gives "libc6". For alternatives such as "a |
        // b" only "a" is kept. The names are then compared whole, so a longer name that merely
        // begins with an expected one does not count.
        for (const QString &dep : depends.split(QLatin1Char(',')))
            names << dep.trimmed().section(QLatin1Char(' '), 0, 0);
        for (const char *name : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                                 "libqt6serialport6", "libpugixml1v5", "qt6-translations-l10n"})
            QVERIFY2(names.contains(QString::fromLatin1(name)), qPrintable(name + (QStringLiteral(" not in ") + depends)));
    }

    // The nightly sweep: the timer starts the service, whose commands the
    // packaged tool knows (each with --help runs and says what it does): the
    // fleet's backup with the arguments a drop-in may add, then the library's sync.
    void fleetTimer()
    {
        const QString timer = QString::fromUtf8(readFile(inRoot(QStringLiteral("usr/lib/systemd/user/tarn-conf-fleet-backup.timer"))));
        // Matches the section header and the next line together, so OnCalendar= has to come
        // directly under [Timer].
        QVERIFY2(timer.contains(QStringLiteral("\n[Timer]\nOnCalendar=")), qPrintable(timer));
        QVERIFY(timer.contains(QStringLiteral("\nWantedBy=timers.target\n")));
        const QString service = QString::fromUtf8(readFile(inRoot(QStringLiteral("usr/lib/systemd/user/tarn-conf-fleet-backup.service"))));
        QStringList commands;
        // "ExecStart=" is 10 characters, hence mid(10). With the '=' in the prefix, ExecStartPre=
        // lines are not taken. The commands keep the unit's order, which is the order systemd runs
        // them in.
        for (const QString &line : service.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("ExecStart=")))
                commands << line.mid(10);
        QCOMPARE(commands, (QStringList{"tarn-conf-cli fleet backup $TARN_FLEET_BACKUP_ARGS", "tarn-conf-cli library sync"}));
        // systemd splits a variable written as a separate $NAME word at whitespace, so one value
        // from a drop-in can carry several arguments, or none.
        QVERIFY(service.contains(QStringLiteral("\nEnvironment=TARN_FLEET_BACKUP_ARGS=\n")));
        // systemd then counts exit status 3 as success too, so a backup that ends with it does not
        // keep the library sync after it from running.
        QVERIFY(service.contains(QStringLiteral("\nSuccessExitStatus=3\n")));
        const struct {
            QStringList args;
            // The arguments repeat the service's two commands by hand and must follow them if they
            // change. With --help neither a fleet nor a library is needed.
            const char *says;
        } runs[] = {{{"fleet", "backup", "--help"}, "опрос парка"}, {{"library", "sync", "--help"}, "sync"}};
        for (const auto &run : runs) {
            const ToolRun r = runTool(inRoot(QStringLiteral("usr/bin/tarn-conf-cli")), run.args);
            QCOMPARE(r.status, 0);
            QVERIFY2(r.out.contains(run.says), r.out.constData());
        }
    }

    void cliVersion()
    {
        const ToolRun r = runTool(inRoot(QStringLiteral("usr/bin/tarn-conf-cli")), {QStringLiteral("--version")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(TARN_VERSION), r.out.constData());
    }

    // The unpacked command-line tool reads the unpacked emulator through the
    // port number in the user's tarn-conf.ini (an installed copy keeps its
    // settings there, not beside itself), and gets what the build's tool gets.
    void readAgainstEmulator()
    {
        EmuProcess emu({}, inRoot(QStringLiteral("usr/bin/tarn-emu")));
        QVERIFY(emu.start());
        const QString config = m_tmp.filePath(QStringLiteral("config"));
        {
            // QSettings creates the missing folders when it writes. sync() forces the write now,
            // so that status() can report a failure before the tool reads the file.
            QSettings ini(config + QStringLiteral("/tarn-conf/tarn-conf.ini"), QSettings::IniFormat);
            // The stored current port is 1, but only port 4 has a device, so the read below
            // depends on its --port 4 being looked up under ports/4.
            ini.setValue(QStringLiteral("conn/port"), 1);
            ini.setValue(QStringLiteral("ports/4"), emu.device());
            ini.sync();
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Moves the settings lookup into the test's folder, which also keeps the tester's own
        // tarn-conf.ini out of the result.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        const QString cfg = m_tmp.filePath(QStringLiteral("packaged.cfg"));
        const ToolRun r = runTool(inRoot(QStringLiteral("usr/bin/tarn-conf-cli")),
                          {QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("4"), QStringLiteral("-o"), cfg},
                          env);
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(!QFileInfo::exists(inRoot(QStringLiteral("usr/bin/tarn-conf.ini"))));
        QVERIFY(!QFileInfo::exists(inRoot(QStringLiteral("usr/bin/tarn-conf-cli.ini"))));

        const QString reference = m_tmp.filePath(QStringLiteral("built.cfg"));
        // The reference read names the device outright, so it needs no port number from the
        // settings. Both reads go to the same running emulator, which is why the files can be
        // compared byte for byte.
        const ToolRun b = runTool(QStringLiteral(TARN_CLI_PATH),
                          {QStringLiteral("read"), QStringLiteral("--device"), emu.device(), QStringLiteral("-o"), reference});
        QVERIFY2(b.status == 0, b.err.constData());
        const QByteArray packaged = readFile(cfg);
        // Without this, two files equally lacking the configuration would pass the comparison
        // below.
        QVERIFY(packaged.contains("<tanks"));
        QCOMPARE(packaged, readFile(reference));
    }

    // The Russian manual pages come from the manual's source: the command-line
    // tool's names every command its --help lists, and man renders both
    // without a warning, each with the one line whatis shows.
    void manualPages()
    {
        const ToolRun help = runTool(inRoot(QStringLiteral("usr/bin/tarn-conf-cli")), {QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        QStringList commands;
        bool listed = false;
        // Collects the first word of each indented line after the "Команды:" heading and stops at
        // the first line without the indent, a blank one included. A description wrapped onto a
        // second indented line would have its first word taken for a command.
        for (const QString &line : QString::fromUtf8(help.out).split(QLatin1Char('\n'))) {
            if (line == QStringLiteral("Команды:"))
                listed = true;
            else if (listed && line.startsWith(QStringLiteral("  ")))
                commands << line.trimmed().section(QLatin1Char(' '), 0, 0);
            else if (listed)
                break;
        }
        // Were the heading to change, the list would be empty and the loop over the commands below
        // would pass without checking anything.
        QVERIFY(commands.size() >= 12);
        QVERIFY(commands.contains(QStringLiteral("report")));
        const ToolRun page = runTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), inRoot(QStringLiteral("usr/share/man/ru/man1/tarn-conf-cli.1.gz"))});
        QCOMPARE(page.status, 0);
        const QString roff = QString::fromUtf8(page.out);
        QVERIFY(roff.startsWith(QStringLiteral(".TH TARN-CONF-CLI 1 \"\" \"tarn-conf " TARN_VERSION "\"")));
        // In the roff source a command is bold and its hyphens are escaped: "a-b" is looked for as
        // \fBa\-b\fR. replace() changes the string in place, so it works on a copy of the const
        // command.
        for (const QString &command : commands)
            QVERIFY2(roff.contains(QStringLiteral("\\fB") + QString(command).replace(QLatin1Char('-'), QStringLiteral("\\-"))
                                   + QStringLiteral("\\fR")),
                     qPrintable(command));
        for (const char *option : {"--help", "--version", "--port", "--device", "--station", "--timeout", "--library"})
            QVERIFY2(roff.contains(QString::fromLatin1(option).replace(QLatin1Char('-'), QStringLiteral("\\-"))), option);

        // The source checks above need only gzip, so they have already had to pass when this skips
        // the rendering.
        if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
            QSKIP("man is missing (man-db)");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed locale and width keep the rendering, and any warnings about it, independent of
        // the tester's terminal and language.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        for (const char *program : {"tarn-conf", "tarn-conf-cli"}) {
            const QString file = inRoot(QStringLiteral("usr/share/man/ru/man1/%1.1.gz").arg(QLatin1String(program)));
            // -l reads the given file instead of searching the installed manuals. The warnings go
            // to standard error, which is why that has to be empty below.
            const ToolRun shown = runTool(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-E"),
                                                                  QStringLiteral("UTF-8"), QStringLiteral("-l"), file},
                                          env);
            QCOMPARE(shown.status, 0);
            QVERIFY2(shown.err.isEmpty(), shown.err.constData());
            // Looks for the "name - description" line. Whitespace must follow the name, so
            // "tarn-conf-cli - ..." does not pass for "tarn-conf".
            const QRegularExpression name(QStringLiteral("%1\\s+-\\s").arg(QRegularExpression::escape(QLatin1String(program))));
            QVERIFY(QString::fromUtf8(shown.out).contains(name));
            // lexgrog parses the name line as the whatis database does and fails if it cannot. It
            // is optional: without it the rest of the loop still counts.
            if (!QStandardPaths::findExecutable(QStringLiteral("lexgrog")).isEmpty()) {
                const ToolRun whatis = runTool(QStringLiteral("lexgrog"), {file}, env);
                QCOMPARE(whatis.status, 0);
            }
        }
    }

    // The AppStream metadata names the packaged version and passes
    // appstreamcli's pedantic validation (offline).
    void appStream()
    {
        const QString file = inRoot(QStringLiteral("usr/share/metainfo/ru.tarn.conf.metainfo.xml"));
        const QByteArray xml = readFile(file);
        // The closing '>' is left out so that further attributes, such as a date, may follow the
        // version.
        QVERIFY(xml.contains("<release version=\"" TARN_VERSION "\""));
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">tarn-conf.desktop</launchable>"));
        QVERIFY(xml.contains("<li>"));
        if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
            QSKIP("appstreamcli is missing (appstream; ./dev package installs it)");
        const ToolRun r = runTool(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"), file});
        QVERIFY2(r.status == 0, (r.out + r.err).constData());
    }

    void desktopEntry()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
            QSKIP("desktop-file-validate is missing (desktop-file-utils; ./dev test installs it)");
        const QString entry = inRoot(QStringLiteral("usr/share/applications/tarn-conf.desktop"));
        const ToolRun r = runTool(QStringLiteral("desktop-file-validate"), {entry});
        QCOMPARE(r.status, 0);
        // The validator can print warnings and still exit with 0, so its silence is checked as
        // well.
        QCOMPARE(r.out + r.err, QByteArray());
        // It starts the packaged window by name and shows the packaged icon.
        const QList<QByteArray> lines = readFile(entry).split('\n');
        // The file was split into lines, so these match whole lines: "Exec=tarn-conf %F" would
        // fail.
        QVERIFY(lines.contains("Exec=tarn-conf"));
        QVERIFY(lines.contains("Icon=tarn-conf"));
    }
};

// Runs without a GUI application object, so no display is needed. The window's program is checked
// as a file but not started.
QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
