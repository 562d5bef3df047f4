#pragma once
#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class TTerminal;

// The raw console on the controller's shell: every received byte shows in
// the log; a typed line goes out with a CR. Text is code page 1251 both ways.
class TConsole : public QWidget {
    Q_OBJECT
public:
    TConsole(TTerminal *terminal, QWidget *parent = nullptr);

    // Appends a received chunk: CR dropped, LF starts a line, chunks joined.
    void AppendLog(const QByteArray &data);
    // Sends the entry's text; raises when the port fails (the entry keeps it).
    void btnSendClick();

    QPlainTextEdit *mLog;
    QWidget *Panel2;
    QComboBox *cbTx;
    QPushButton *btnSend;

private:
    TTerminal *m_terminal;
};
