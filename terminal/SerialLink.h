#pragma once
#include "Link.h"

#include <QSerialPort>

// A serial port: 9600 baud, 8N1, no flow control.
class TSerialLink : public TLink {
    Q_OBJECT
public:
    TSerialLink(const QString &device, QObject *parent);
    QIODevice *Device() override { return m_port; }
    void Open() override;
    void Close() override;
    void Flush() override;
    QString ErrorText() const override { return m_port->errorString(); }

private:
    void onError(QSerialPort::SerialPortError error);

    QSerialPort *m_port;
    QString m_device; // the path it opens, for telling a busy port from missing rights
    bool m_open = false;
};
