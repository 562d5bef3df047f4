#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "Настройки подключения": the COM port number.
class TfmConn : public QDialog {
    Q_OBJECT
public:
    explicit TfmConn(QWidget *parent = nullptr);
    void eComPortChange();

    QLabel *Label4;
    QLineEdit *eComPort;   // whole numbers; empty holds no value
    QPushButton *btnOk;
    QPushButton *Button2;
};
