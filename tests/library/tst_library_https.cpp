// The library's sync with an https remote: names and passwords come from the
// user's git credential helper (a small script here that notes what it was
// asked), through `git http-backend` behind basic authentication and TLS from
// a test authority on the loopback.
#include "common/LibraryStation.h"
#include "common/GitHttpServer.h"
#include "common/Ser2net.h"
#include "common/ToolRun.h"
#include "config/Error.h"
#include "library/Events.h"
#include "library/Library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <git2.h>

using LibraryStation::noTables;
using LibraryStation::station;

namespace {

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString git(const QStringList &args)
{
    const ToolRun r = runTool(QStringLiteral("git"), args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}



} // namespace

class TstLibraryHttps : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    TestCa m_ca;
    std::unique_ptr<GitHttpServer> m_server;
    QString m_url, m_url2;
    QString m_answer; // what the helper answers to "get"
    QString m_asked;  // what the helper was asked, action by action
    int m_n = 0;

    QString fresh() { return m_dir.filePath(QStringLiteral("lib%1").arg(++m_n)); }

    // The authority the sync trusts: libgit2's in this process, the git
    // command's through its environment.
    static bool trust(const TestCa &ca)
    {
        qputenv("GIT_SSL_CAINFO", ca.caFile().toUtf8());
        return git_libgit2_opts(GIT_OPT_SET_SSL_CERT_LOCATIONS, ca.caFile().toUtf8().constData(), nullptr) == 0;
    }

    // Each test through both transports: the git command, and libgit2's own
    // (where git is not installed).
    static void transports()
    {
        QTest::addColumn<bool>("builtin");
        QTest::newRow("git") << false;
        QTest::newRow("libgit2") << true;
    }
    static Library::TSyncOptions through(bool builtin)
    {
        Library::TSyncOptions options;
        options.Builtin = builtin;
        return options;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("HOME", m_dir.path().toUtf8());
        // The helper notes its action and what came on its standard input,
        // then answers "get" with the answer file.
        m_answer = m_dir.filePath("answer");
        m_asked = m_dir.filePath("asked");
        const QString helper = m_dir.filePath("helper.sh");
        QVERIFY(writeText(helper, "#!/bin/sh\necho \"== $1\" >> '" + m_asked.toUtf8() + "'\ncat >> '"
                                      + m_asked.toUtf8() + "'\n[ \"$1\" = get ] && cat '" + m_answer.toUtf8()
                                      + "'\nexit 0\n"));
        QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeText(m_dir.filePath(".gitconfig"), "[credential]\n\thelper = " + helper.toUtf8() + "\n"));

        QVERIFY(m_ca.make("tarn test authority", "DNS:localhost,IP:127.0.0.1"));
        // libgit2 and the git command trust the test authority in this process only.
        git_libgit2_init();
        QVERIFY(trust(m_ca));

        const QString root = m_dir.filePath("served");
        QVERIFY(QDir().mkpath(root));
        for (const char *name : {"lib.git", "lib2.git"}) // one for each transport
            QVERIFY(runTool("git", {"init", "-q", "--bare", "-b", "main", root + "/" + name}).status == 0);
        m_server = std::make_unique<GitHttpServer>(root, "ivan", "s3cret-Пароль", m_ca.certFile(), m_ca.keyFile());
        const quint16 port = m_server->begin();
        QVERIFY(port != 0);
        m_url = QStringLiteral("https://localhost:%1/lib.git").arg(port);
        m_url2 = QStringLiteral("https://localhost:%1/lib2.git").arg(port);
    }

    void init() { QFile::remove(m_asked); }

    // The helper's name and password open the remote; it hears "store" for
    // them after each of the fetch and the push.
    void helperCredentialsSync_data() { transports(); }
    void helperCredentialsSync()
    {
        QFETCH(bool, builtin);
        const QString repo = builtin ? "lib2.git" : "lib.git", url = builtin ? m_url2 : m_url;
        QVERIFY(writeText(m_answer, "username=ivan\npassword=s3cret-Пароль\n"));
        Library::TLibrary lib(fresh());
        Library::RecordRead(lib, station("ООО Тарн", "Север", 1000), noTables(), {}, {});
        const Library::TSyncResult r = lib.Sync(url, through(builtin));
        QVERIFY(r.Pushed);
        QCOMPARE(git({"--git-dir", m_dir.filePath("served/" + repo), "rev-parse", "main"}),
                 git({"-C", lib.Path(), "rev-parse", "HEAD"}));
        const QStringList requests = m_server->requests();
        QVERIFY2(requests.contains("200 POST /" + repo + "/git-receive-pack ivan"), qPrintable(requests.join('\n')));
        QVERIFY2(requests.contains("401 GET /" + repo + "/info/refs"), qPrintable(requests.join('\n')));

        const QString port = QString::number(QUrl(m_url).port());
        const QString ask = "protocol=https\nhost=localhost:" + port + "\n";
        const QString stored = ask + "username=ivan\npassword=s3cret-Пароль\n";
        const QString asked = QString::fromUtf8(readText(m_asked));
        // get, store for the fetch; get, store for the push.
        QCOMPARE(asked.count("== get\n"), 2);
        QCOMPARE(asked.count("== store\n"), 2);
        QCOMPARE(asked.count("== erase\n"), 0);
        QVERIFY2(asked.contains("== get\n" + ask), qPrintable(asked));
        QVERIFY2(asked.contains("== store\n" + stored), qPrintable(asked));

        // A second library takes the station through the same remote.
        Library::TLibrary other(fresh());
        QCOMPARE(other.Sync(url, through(builtin)).Fetched, 1);
        QCOMPARE(other.Stations(), QStringList{"ООО_Тарн_Север"});
    }

    // A password the remote refuses: the helper hears "erase" for it, the
    // error says so without the password, the local history is untouched.
    void refusedPasswordErased_data() { transports(); }
    void refusedPasswordErased()
    {
        QFETCH(bool, builtin);
        QVERIFY(writeText(m_answer, "username=ivan\npassword=wrong-секрет\n"));
        Library::TLibrary lib(fresh());
        Library::RecordRead(lib, station("ООО Тарн", "Юг", 1000), noTables(), {}, {});
        const QString head = git({"-C", lib.Path(), "rev-parse", "HEAD"});
        try {
            lib.Sync(m_url, through(builtin));
            QFAIL("synced");
        } catch (const TError &e) {
            QVERIFY2(e.FullText().contains("не приняло имя и пароль"), qPrintable(e.FullText()));
            QVERIFY2(!e.FullText().contains("wrong-секрет"), qPrintable(e.FullText()));
        }
        const QString asked = QString::fromUtf8(readText(m_asked));
        QCOMPARE(asked.count("== get\n"), 1);
        QVERIFY2(asked.contains("== erase\n"), qPrintable(asked));
        QVERIFY2(asked.contains("password=wrong-секрет"), qPrintable(asked));
        QCOMPARE(asked.count("== store\n"), 0);
        QCOMPARE(git({"-C", lib.Path(), "rev-parse", "HEAD"}), head);
    }

    // A server whose certificate no trusted authority signed is refused
    // before any name or password is asked for.
    void untrustedServerRefused_data() { transports(); }
    void untrustedServerRefused()
    {
        QFETCH(bool, builtin);
        QVERIFY(writeText(m_answer, "username=ivan\npassword=s3cret-Пароль\n"));
        TestCa stranger;
        QVERIFY(stranger.make("another authority", "DNS:localhost"));
        QVERIFY(trust(stranger));
        Library::TLibrary lib(fresh());
        Library::RecordRead(lib, station("ООО Тарн", "Восток", 1000), noTables(), {}, {});
        QVERIFY_THROWS_EXCEPTION(TError, lib.Sync(m_url, through(builtin)));
        QVERIFY(trust(m_ca));
        QCOMPARE(readText(m_asked), QByteArray());
    }

    // No helper answer: the error tells the user to set one up.
    void noCredentialsTold_data() { transports(); }
    void noCredentialsTold()
    {
        QFETCH(bool, builtin);
        QVERIFY(writeText(m_answer, ""));
        Library::TLibrary lib(fresh());
        Library::RecordRead(lib, station("ООО Тарн", "Запад", 1000), noTables(), {}, {});
        try {
            lib.Sync(m_url, through(builtin));
            QFAIL("synced");
        } catch (const TError &e) {
            QVERIFY2(e.FullText().contains("помощник учётных данных git их не дал"), qPrintable(e.FullText()));
        }
        QCOMPARE(QString::fromUtf8(readText(m_asked)).count("== store\n"), 0);
    }
};

QTEST_GUILESS_MAIN(TstLibraryHttps)
#include "tst_library_https.moc"
