#include "SerialLink.h"

#include "PortOpenError.h"

TSerialLink::TSerialLink(const QString &device, QObject *parent)
    : TLink(parent), m_port(new QSerialPort(this)), m_device(device)
{
    m_port->setPortName(device);
    connect(m_port, &QSerialPort::errorOccurred, this, &TSerialLink::onError);
}

void TSerialLink::Open()
{
    if (!m_port->open(QIODevice::ReadWrite)) {
        // Qt reports a port that another program holds (its lock) as a permission error too.
        throw PortOpenError(m_device, m_port->errorString(), m_port->error() == QSerialPort::PermissionError);
    }
    const bool configured = m_port->setBaudRate(QSerialPort::Baud9600)
        && m_port->setDataBits(QSerialPort::Data8)
        && m_port->setParity(QSerialPort::NoParity)
        && m_port->setStopBits(QSerialPort::OneStop)
        && m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        const QString text = m_port->errorString();
        m_port->close();
        throw TError(text, {}, TErrorKind::PortFailed);
    }
    m_port->clearError();
    m_open = true;
}

void TSerialLink::Close()
{
    m_open = false;
    if (m_port->isOpen())
        m_port->close();
}

void TSerialLink::Flush()
{
    m_port->flush();
}

void TSerialLink::onError(QSerialPort::SerialPortError error)
{
    // A hung-up line repeats its error until the port is closed: only the
    // first report of an open port counts. Modem-line calls that a
    // pseudo-terminal does not support are no failure of the link.
    if (!m_open || error == QSerialPort::NoError || error == QSerialPort::UnsupportedOperationError
        || error == QSerialPort::TimeoutError)
        return;
    m_open = false;
    emit Failed(m_port->errorString(), TErrorKind::PortFailed);
}
