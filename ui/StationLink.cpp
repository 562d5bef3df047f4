#include "StationLink.h"

#include "ErrorBox.h"
#include "config/Error.h"
#include "library/Recorder.h"
#include "terminal/LinkAddress.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"

#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace {

// No settings file yet, or one that names no port: the tool's first start
// as far as the link goes.
bool noPortChosen(const QString &iniPath)
{
    if (!QFileInfo::exists(iniPath))
        return true;
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.contains(QStringLiteral("conn/port")))
        return false;
    ini.beginGroup(QStringLiteral("ports"));
    return ini.childKeys().isEmpty();
}

} // namespace

TStationLink::TStationLink(const QString &iniPath, QObject *parent)
    : QObject(parent), m_iniPath(iniPath), m_firstStart(noPortChosen(iniPath))
{
    Terminal = new TTerminal(this);
    Terminal->OnClose = [this](TTerminal *) {
        if (!m_shut)
            emit closed();
    };
    Terminal->OnError = [this](TTerminal *t, const QString &text) {
        // A serial port by its number alone; a network link by its address.
        const QString port =
            PortName() != t->PortTitle() ? PortName() : QStringLiteral("COM%1").arg(t->LinkSettings().PortNo);
        setStatus(QStringLiteral("%1 - %2").arg(port, text));
    };
    Terminal->OnReceive = [this](TTerminal *, const QByteArray &data) { emit received(data); };
    int portNo = 0; // none: the user chooses one in «Связь»
    try {
        portNo = Settings::LoadPortNo(m_iniPath);
    } catch (const TError &e) {
        m_portProblem = e.Message();
    }
    Terminal->SetLinkSettings(Settings::LoadLinkSettings(m_iniPath, portNo));
    SetNetworkLink(LooksLikeNetworkAddress(Terminal->LinkSettings().Device));

    ReconnectTimer = new QTimer(this);
    ReconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
    ReconnectTimer->setInterval(Terminal->LinkSettings().ReconnectInterval);
    connect(ReconnectTimer, &QTimer::timeout, this, [this] { TryOpenPort(); });
}

TStationLink::~TStationLink()
{
    m_shut = true;
    SetNetworkLink(false); // the next window's link says its own kind
    ReconnectTimer->stop();
    delete Terminal;
    Terminal = nullptr;
}

void TStationLink::Start()
{
    TryOpenPort();
    if (!m_firstStart)
        ReconnectTimer->start();
}

void TStationLink::TryOpenPort()
{
    // The machine's first serial port is not the controller's merely by being first.
    if (m_firstStart && !Terminal->IsOpen()) {
        setStatus(QStringLiteral("Порт не выбран: выберите его в «Связь»"));
        return;
    }
    if (Terminal->LinkSettings().PortNo < 1 && !m_portProblem.isEmpty()) {
        emit portProblem(m_portProblem);
        return;
    }
    try {
        Terminal->Open();
        showPortState();
    } catch (const TError &e) {
        // The port's failure names the port as the status does.
        const QString title = Terminal->PortTitle() + QLatin1Char(':');
        setStatus(e.Message().startsWith(title) ? PortName() + e.Message().mid(title.size() - 1) : e.Message());
    }
}

QString TStationLink::PortName() const
{
    const TLinkSettings &link = Terminal->LinkSettings();
    if (link.Label.isEmpty() && LooksLikeNetworkAddress(link.Device))
        return MaskedAddress(link.Device.trimmed());
    return link.Title();
}

int TStationLink::PortNo() const
{
    return Terminal->LinkSettings().PortNo;
}

void TStationLink::ChoosePort(int portNo, QMap<int, QString> portMap, const QString &device,
                              std::chrono::milliseconds commandTimeout)
{
    // Another port may lead to another controller, which has not yet been found silent.
    m_silent = false;
    if (m_firstStart) {
        m_firstStart = false;
        ReconnectTimer->start();
    }
    if (!device.isEmpty())
        portMap.insert(portNo, device);
    TLinkSettings link = TLinkSettings::ForPort(portNo, portMap);
    link.Options = Terminal->LinkSettings().Options;
    link.CommandTimeout = commandTimeout;
    link.VerifyReads = Terminal->LinkSettings().VerifyReads; // [read] verify=, not in the dialog
    link.ReconnectInterval = Terminal->LinkSettings().ReconnectInterval; // [conn] reconnect=, neither
    Terminal->SetLinkSettings(link);
    SetNetworkLink(LooksLikeNetworkAddress(link.Device));
    Terminal->Close();
    if (!device.isEmpty())
        Settings::SavePortDevice(m_iniPath, portNo, device);
    Settings::SavePortNo(m_iniPath, portNo);
    Settings::SaveCommandTimeout(m_iniPath, commandTimeout);
}

void TStationLink::SetSilent(bool silent)
{
    m_silent = silent;
    if (Terminal->IsOpen())
        showPortState();
}

void TStationLink::Shut()
{
    m_shut = true;
    ReconnectTimer->stop();
    Terminal->Close();
}

void TStationLink::showPortState()
{
    // An open port alone does not mean that the controller answers.
    setStatus(m_silent ? QStringLiteral("%1 открыт, контроллер не отвечает").arg(PortName())
                       : QStringLiteral("%1 открыт").arg(PortName()));
}

void TStationLink::setStatus(const QString &text)
{
    m_status = text;
    emit statusChanged(text);
}

TStationRecorder TStationLink::Recorder(const Library::TSettings &library) const
{
    return Library::Recorder(library, Terminal->LinkSettings().Device);
}
