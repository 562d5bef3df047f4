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
    // Shows what AppendLog gathered; runs by itself once the event loop is idle.
    void FlushLog();
    // The whole log as shown, after a flush.
    QString LogText();
    // Sends the entry's text; raises when the port fails (the entry keeps it).
    void btnSendClick();
    // Enter in the entry does what the button does.
    void cbTxKeyDown(int key);

    QPlainTextEdit *mLog;
    QWidget *Panel2;
    QComboBox *cbTx;
    QPushButton *btnSend;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TTerminal *m_terminal;
    QByteArray m_pending;
    bool m_flushQueued = false;
};
