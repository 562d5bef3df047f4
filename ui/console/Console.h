#pragma once
#include <QWidget>

class QComboBox;
class QPushButton;
class TLogView;
class TTerminal;

// The raw console on the controller's shell: every received byte shows in
// the log; a typed line goes out with a CR. Text is code page 1251 both ways.
class TConsole : public QWidget {
    Q_OBJECT
public:
    TConsole(TTerminal *terminal, QWidget *parent = nullptr);

    // Appends a received chunk: CR dropped, LF starts a line, chunks joined.
    // Cheap: the log only stores the bytes, and repaints once the event loop
    // gets to it.
    void AppendLog(const QByteArray &data);
    // The whole log as shown.
    QString LogText() const;
    // Sends the entry's text; raises when the port fails (the entry keeps it).
    void btnSendClick();
    // Enter in the entry does what the button does.
    void cbTxKeyDown(int key);

    TLogView *mLog;
    QWidget *EntryPanel;
    QComboBox *cbTx;
    QPushButton *btnSend;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TTerminal *m_terminal;
};
