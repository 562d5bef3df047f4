#include "UfmConn.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfmConn::TfmConn(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fmConn"));
    setWindowTitle(QStringLiteral("Настройки подключения"));
    setFixedSize(248, 106);
    Label4 = new QLabel(QStringLiteral("COM &порт:"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(16, 20, 73, 21);
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    eComPort = new QLineEdit(this);
    eComPort->setObjectName(QStringLiteral("eComPort"));
    eComPort->setGeometry(96, 20, 137, 21);
    eComPort->setValidator(new QIntValidator(eComPort));
    Label4->setBuddy(eComPort);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(72, 72, 75, 25);
    btnOk->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Отмена"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(160, 72, 75, 25);
    Button2->setAutoDefault(false);
    setTabOrder(eComPort, btnOk);
    setTabOrder(btnOk, Button2);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(eComPort, &QLineEdit::textChanged, this, [this] { eComPortChange(); });
    eComPort->setFocus();
    eComPortChange();
}

void TfmConn::eComPortChange()
{
    bool ok = false;
    eComPort->text().toInt(&ok);
    btnOk->setEnabled(ok);
}
