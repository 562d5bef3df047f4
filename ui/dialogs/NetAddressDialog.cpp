/*
 * Asks for a network address: the kind of link, the host, the port and TLS. OK checks for empty
 * fields, then MakeNetworkAddress builds the address from them; the dialog is accepted only after
 * that succeeds, and otherwise stays open with the reason shown. One label serves both these
 * messages and the warning about a link without TLS, so whichever was set last is what the user
 * sees.
 */
#include "NetAddressDialog.h"

#include "config/Error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString PlainNetworkWarning()
{
    return QStringLiteral("Без TLS конфигурация и пароли пользователей идут по сети открытым текстом: вне "
                          "защищённой сети выберите TLS или подключайтесь через VPN.");
}

TfmNetAddress::TfmNetAddress(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmNetAddress"));
    setWindowTitle(QStringLiteral("Сетевой адрес"));
    cbKind = new QComboBox(this);
    cbKind->setObjectName(QStringLiteral("cbKind"));
    cbKind->addItem(QStringLiteral("TCP: байты как есть (сервер портов в режиме TCP-сервера)"));
    // The order of the items matters: the OK handler and SetAddress both take index 1 for RFC 2217
    // and index 0 for TCP.
    cbKind->addItem(QStringLiteral("RFC 2217: Telnet с управлением портом"));
    chTls = new QCheckBox(QStringLiteral("&TLS: шифрование, сертификат сервера проверяется"), this);
    chTls->setObjectName(QStringLiteral("chTls"));
    eHost = new QLineEdit(this);
    eHost->setObjectName(QStringLiteral("eHost"));
    eHost->setPlaceholderText(QStringLiteral("10.1.2.3 или имя узла"));
    ePort = new QLineEdit(this);
    ePort->setObjectName(QStringLiteral("ePort"));
    // The validator keeps out letters and numbers above 65535 during typing, but an empty field is
    // still possible, so the OK handler tests for it.
    ePort->setValidator(new QIntValidator(1, 65535, ePort));
    ePort->setMaxLength(5);
    lblWarning = new QLabel(this);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setWordWrap(true);
    lblWarning->setMinimumWidth(420);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Otherwise this button would become the default one when it gets the focus, and Enter would
    // cancel.
    btnCancel->setAutoDefault(false);

    // Read from the top, and Tab goes the same way: the kind, the server, its
    // port, TLS, then the buttons.
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Вид связи:"), cbKind);
    form->addRow(QStringLiteral("&Сервер:"), eHost);
    form->addRow(QStringLiteral("TCP-&порт:"), ePort);
    form->addRow(QString(), chTls);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblWarning);
    layout->addLayout(buttons);

    setTabOrder(cbKind, eHost);
    setTabOrder(eHost, ePort);
    setTabOrder(ePort, chTls);
    setTabOrder(chTls, btnOk);
    setTabOrder(btnOk, btnCancel);

    connect(chTls, &QCheckBox::toggled, this, [this] { showWarning(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // A field left empty is named, and gets the cursor.
        const bool noHost = eHost->text().trimmed().isEmpty(), noPort = ePort->text().isEmpty();
        // A host made of blanks counts as empty. When both fields are missing, the host gets the
        // cursor first.
        if (noHost || noPort) {
            lblWarning->setText(noHost && noPort ? QStringLiteral("Укажите сервер и его TCP-порт.")
                                : noHost         ? QStringLiteral("Укажите сервер: IP-адрес или имя узла.")
                                                 : QStringLiteral("Укажите TCP-порт сервера: число от 1 до 65535."));
            (noHost ? eHost : ePort)->setFocus();
            return;
        }
        // A TError leaves m_address as it was, and its message takes the label while the entered
        // values stay for correction.
        try {
            m_address = MakeNetworkAddress(cbKind->currentIndex() == 1 ? TLinkKind::Rfc2217 : TLinkKind::Tcp,
                                           chTls->isChecked(), eHost->text(),
                                           ePort->text().isEmpty() ? 0 : ePort->text().toInt());
        } catch (const TError &e) {
            lblWarning->setText(e.Message());
            return;
        }
        accept();
    });
    cbKind->setFocus();
    // No toggled signal has come yet, so the text for the initial state of the TLS box is set
    // here.
    showWarning();
}

void TfmNetAddress::SetAddress(const TLinkAddress &address)
{
    cbKind->setCurrentIndex(address.Kind == TLinkKind::Rfc2217 ? 1 : 0);
    chTls->setChecked(address.Tls);
    eHost->setText(address.Host);
    ePort->setText(QString::number(address.Port));
    // setChecked emits toggled only when the state changes, so this call is needed to bring the
    // label up to date in the other case, also replacing an error message left there.
    showWarning();
}

void TfmNetAddress::showWarning()
{
    // With TLS on the label is emptied, which removes an earlier error message as well.
    lblWarning->setText(chTls->isChecked() ? QString() : PlainNetworkWarning());
}
