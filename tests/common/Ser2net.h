#pragma once
// ser2net, the serial device server, started for a test on 127.0.0.1 at a
// free port with a configuration the test writes, bridging a device (tarn-emu's
// pseudo-terminal); and a throw-away certificate authority made with openssl.

#include "common/ToolRun.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

// A free TCP port of the loopback (the system's pick, released at once).
inline quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Whether something listens on 127.0.0.1:port (from /proc/net/tcp, without
// connecting: a connection would take the server's one session).
inline bool LoopbackListening(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == wanted && fields[3] == "0A") // 0A: LISTEN
            return true;
    }
    return false;
}

// A certificate authority and a certificate for 127.0.0.1 that it signed.
class TestCa {
public:
    // Makes the authority "name" and its server certificate in a folder of
    // its own; names: the certificate's subjectAltName.
    bool make(const QString &name, const QByteArray &names = "IP:127.0.0.1")
    {
        if (!m_tmp.isValid())
            return false;
        const QString ext = path(QStringLiteral("ext.cnf"));
        if (!writeFile(ext, "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\n"))
            return false;
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                   + QStringList{QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
                                 caFile(), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=%1").arg(name)})
            && run(QStringList{QStringLiteral("req")} + ec
                   + QStringList{QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"),
                                 path(QStringLiteral("server.csr")), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=127.0.0.1")})
            && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    path(QStringLiteral("server.csr")), QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                    path(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    certFile(), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext});
    }
    QString caFile() const { return path(QStringLiteral("ca.pem")); }
    QString certFile() const { return path(QStringLiteral("server.pem")); }
    QString keyFile() const { return path(QStringLiteral("server.key")); }

private:
    QString path(const QString &name) const { return m_tmp.filePath(name); }
    static bool run(const QStringList &args)
    {
        const ToolRun r = runTool(QStringLiteral("openssl"), args);
        if (r.status != 0)
            qWarning("openssl %s: %s", qPrintable(args.join(QLatin1Char(' '))), r.err.constData());
        return r.status == 0;
    }
    QTemporaryDir m_tmp;
};

class Ser2net {
public:
    ~Ser2net() { stop(); }

    // accepterStack: what stands before "tcp,127.0.0.1,PORT": "" (raw),
    // "telnet(rfc2217)", "ssl(key=...,cert=...)", "telnet(rfc2217),ssl(...)".
    // port: the TCP port to listen on (a server started again where it was);
    // 0: a free one.
    bool start(const QString &device, const QString &accepterStack, quint16 port = 0)
    {
        m_port = port != 0 ? port : FreeLoopbackPort();
        if (!m_tmp.isValid() || m_port == 0)
            return false;
        const QString accepter = (accepterStack.isEmpty() ? QString() : accepterStack + QLatin1Char(','))
            + QStringLiteral("tcp,127.0.0.1,%1").arg(m_port);
        const QString yaml = QStringLiteral("connection: &bridge\n"
                                            "  accepter: %1\n"
                                            "  connector: serialdev,%2,9600n81,local\n"
                                            // Each reply's bytes leave as they come, not gathered for a while.
                                            "  options:\n"
                                            "    chardelay: false\n")
                                 .arg(accepter, device);
        const QString config = m_tmp.filePath(QStringLiteral("ser2net.yaml"));
        if (!writeFile(config, yaml.toUtf8()))
            return false;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral("ser2net"),
                        {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config,
                         QStringLiteral("-P"), m_tmp.filePath(QStringLiteral("pid"))});
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(5000);
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (LoopbackListening(m_port) || m_process.state() != QProcess::Running || deadline.hasExpired())
                loop.quit();
        });
        tick.start(10);
        loop.exec();
        return LoopbackListening(m_port) && m_process.state() == QProcess::Running;
    }

    quint16 port() const { return m_port; }

    // Ends the server at once, as a power cut would.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            kill();
    }

private:
    QTemporaryDir m_tmp;
    QProcess m_process;
    quint16 m_port = 0;
};
