#pragma once
// The window's link to the controller, without widgets: the terminal on the
// port that the INI file names, opened at once and again every 5 s (or
// [conn] reconnect=) while it is closed, and its state in words ("COM1 открыт", "COM1 открыт, контроллер
// не отвечает", the port's error; a network link named by its address: "tcp://10.1.2.3:4001 открыт").
#include "config/StationRecorder.h"
#include "library/Settings.h"
#include "terminal/LinkSettings.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>

class QTimer;
class TTerminal;

class TStationLink : public QObject {
    Q_OBJECT
public:
    // The link's settings from iniPath; the first open attempt is the caller's.
    explicit TStationLink(const QString &iniPath, QObject *parent = nullptr);
    // No open attempt once the link goes.
    ~TStationLink() override;

    TTerminal *Terminal;
    QTimer *ReconnectTimer; // every 5 s ([conn] reconnect=), an open attempt while the port is closed

    // The first open attempt, and one every round (5 s) from now on while the port is closed.
    // On the first start (no settings file yet, or one naming no port) no
    // port is opened until one is chosen.
    void Start();
    // The first start, and no port chosen since.
    bool FirstStart() const { return m_firstStart; }
    // The open attempt; its outcome in statusChanged (or portProblem).
    void TryOpenPort();
    int PortNo() const;
    // How the status names the port: "COM1 (/dev/ttyUSB0)" for a serial
    // port, a network link by its address ("tcp://10.1.2.3:4001").
    QString PortName() const;
    // The port chosen in «Связь»: the settings' map of ports with the chosen
    // port's device (empty: none picked), and the command time-out. Saved in
    // the INI; the port closes, and the link opens the new one as it reopens.
    void ChoosePort(int portNo, QMap<int, QString> portMap, const QString &device,
                    std::chrono::milliseconds commandTimeout);

    // The last command found the controller silent; cleared by one that
    // succeeds. The status says so while the port is open.
    bool Silent() const { return m_silent; }
    void SetSilent(bool silent);
    // The port's state as last said (statusChanged's text).
    QString Status() const { return m_status; }

    // The station library's recorder for what comes and goes over this link:
    // where the port opens a station of the fleet's roster, recorded under
    // that station's key (Library::Recorder).
    TStationRecorder Recorder(const Library::TSettings &library) const;

    // The window closes: the port closes and stays closed.
    void Shut();

signals:
    void statusChanged(const QString &text);
    // The settings' port cannot be used (a number below 1): said instead of
    // opening anything until a port is chosen.
    void portProblem(const QString &text);
    // The port closed (a broken link may come back to another controller).
    // Not sent once the link is shut.
    void closed();
    void received(const QByteArray &data);

private:
    void showPortState();
    void setStatus(const QString &text);

    QString m_iniPath;
    QString m_portProblem;
    QString m_status;
    bool m_silent = false;
    bool m_shut = false;
    bool m_firstStart = false;
};
