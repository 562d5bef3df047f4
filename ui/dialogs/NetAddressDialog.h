#pragma once
#include "terminal/LinkAddress.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Сетевой адрес": a serial device server's address and kind: raw TCP or
// RFC 2217, either over TLS. Without TLS it says that the configuration and
// the users' passwords cross the network in the clear.
class TfmNetAddress : public QDialog {
    Q_OBJECT
public:
    explicit TfmNetAddress(QWidget *parent = nullptr);
    void SetAddress(const TLinkAddress &address);
    // Valid after OK.
    const TLinkAddress &Address() const { return m_address; }

    QComboBox *cbKind;   // TCP, RFC 2217
    QCheckBox *chTls;
    QLineEdit *eHost;
    QLineEdit *ePort;
    QLabel *lblWarning;  // the plain-TCP warning; the error of a bad address
    QPushButton *btnOk;
    QPushButton *btnCancel;

private:
    void showWarning();
    TLinkAddress m_address;
};

// The warning beside a plain network address.
QString PlainNetworkWarning();
