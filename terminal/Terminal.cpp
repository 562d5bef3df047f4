#include "Terminal.h"

#include "PortOpenError.h"
#include "SerialPorts.h"
#include "config/Error.h"

TTerminal::TTerminal(QObject *parent)
    : QObject(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &TTerminal::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &TTerminal::onPortError);
}

TTerminal::~TTerminal()
{
    Close();
}

QString TTerminal::DeviceName(int portNo) const
{
    return PortDevice(PortMap, portNo);
}

QString TTerminal::PortTitle() const
{
    if (!PortLabel.isEmpty())
        return PortLabel;
    const QString com = QStringLiteral("COM%1").arg(PortNo);
    const QString device = DeviceName(PortNo);
    return device == com ? com : QStringLiteral("%1 (%2)").arg(com, device);
}

QString TTerminal::PortErrorText(const QString &systemText) const
{
    QString text = systemText;
    while (!text.isEmpty() && (text.back().unicode() <= 32 || text.back() == QLatin1Char('.')))
        text.chop(1);
    return QStringLiteral("%1: %2").arg(PortTitle(), text);
}

template <typename Own, typename Member, typename... Args>
void TTerminal::fanOut(const Own &own, Member member, const Args &...args)
{
    if (own)
        own(this, args...);
    // A handler may remove links (a transaction ending): call only those
    // still registered, in the order they were when the fan-out began.
    const QList<TTerminalLink *> links = m_links;
    for (TTerminalLink *link : links) {
        if (!m_links.contains(link))
            continue;
        const auto &handler = link->*member;
        if (handler)
            handler(this, args...);
    }
}

void TTerminal::Open()
{
    if (m_isOpen)
        return;
    m_port->setPortName(DeviceName(PortNo));
    if (!m_port->open(QIODevice::ReadWrite)) {
        // Qt reports a port that another program holds (its lock) as a permission error too.
        throw PortOpenError(DeviceName(PortNo), PortErrorText(m_port->errorString()),
                            m_port->error() == QSerialPort::PermissionError);
    }
    const bool configured = m_port->setBaudRate(QSerialPort::Baud9600)
        && m_port->setDataBits(QSerialPort::Data8)
        && m_port->setParity(QSerialPort::NoParity)
        && m_port->setStopBits(QSerialPort::OneStop)
        && m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        const QString text = PortErrorText(m_port->errorString());
        m_port->close();
        throw TError(text, {}, TErrorKind::PortFailed);
    }
    m_port->clearError();
    m_isOpen = true;
    fanOut(OnOpen, &TTerminalLink::OnOpen);
}

void TTerminal::Close()
{
    if (!m_isOpen)
        return;
    m_isOpen = false;
    if (m_transfers > 0)
        m_transferLost = true;
    m_port->close();
    fanOut(OnClose, &TTerminalLink::OnClose);
}

void TTerminal::Send(const QByteArray &data)
{
    if (m_transfers > 0 && m_stopRequested)
        throw TError(QStringLiteral("Обмен с контроллером прерван"));
    if (m_transfers > 0 && m_transferLost)
        throw TError(PortErrorText(QStringLiteral("порт закрылся во время обмена; обмен остановлен, "
                                                  "команды больше не отправлялись")),
                     {}, TErrorKind::PortClosed);
    if (!m_isOpen)
        Open();
    m_lastError.clear();
    const qint64 written = m_port->write(data);
    if (written > 0)
        m_bytesSent += quint64(written);
    const bool queued = written == data.size();
    if (queued && m_isOpen)
        m_port->flush(); // out now if the line takes it; the rest drains from the event loop
    if (queued && m_isOpen)
        return;
    // The port's error handler has already reported and closed when it saw the
    // failure; otherwise report it here.
    if (m_lastError.isEmpty()) {
        m_lastError = PortErrorText(m_port->errorString());
        fanOut(OnError, &TTerminalLink::OnError, m_lastError);
        Close();
    }
    throw TError(m_lastError, {}, TErrorKind::PortFailed);
}

void TTerminal::AddLink(TTerminalLink *link)
{
    if (link && !m_links.contains(link))
        m_links.append(link);
}

void TTerminal::RemoveLink(TTerminalLink *link)
{
    m_links.removeAll(link);
}

void TTerminal::onReadyRead()
{
    while (m_isOpen && m_port->bytesAvailable() > 0) {
        const QByteArray chunk = m_port->read(MaxChunk);
        if (chunk.isEmpty())
            break;
        fanOut(OnReceive, &TTerminalLink::OnReceive, chunk);
    }
}

void TTerminal::onPortError(QSerialPort::SerialPortError error)
{
    // A hung-up line repeats its error until the port is closed: only the
    // first report of an open port counts. Modem-line calls that a
    // pseudo-terminal does not support are no failure of the link.
    if (!m_isOpen || error == QSerialPort::NoError || error == QSerialPort::UnsupportedOperationError
        || error == QSerialPort::TimeoutError)
        return;
    m_lastError = PortErrorText(m_port->errorString());
    fanOut(OnError, &TTerminalLink::OnError, m_lastError);
    Close();
}

TTransfer::TTransfer(TTerminal &terminal) : m_terminal(terminal)
{
    if (m_terminal.m_transfers++ == 0)
        m_terminal.m_transferLost = false;
}

TTransfer::~TTransfer()
{
    if (--m_terminal.m_transfers == 0) {
        m_terminal.m_transferLost = false;
        m_terminal.m_stopRequested = false;
    }
}
