#pragma once
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolBar;
class TByteLog;
class TFindBar;
class THexView;
class TLogCapture;
class TLogView;
class TTerminal;

// The raw console on the controller's shell: every received byte shows in
// the log; a typed line goes out with a CR. Text is code page 1251 both ways.
// Around the log: clearing it, saving it, capturing it to a file as it
// arrives, the times of its lines, a hex view of the bytes, a find bar, and
// command files run line by line.
class TConsole : public QWidget {
    Q_OBJECT
public:
    TConsole(TTerminal *terminal, QWidget *parent = nullptr);
    ~TConsole() override;

    // Appends a received chunk: CR dropped, LF starts a line, chunks joined.
    // Cheap: the log only stores the bytes, and repaints once the event loop
    // gets to it. With a capture running the chunk goes to its file too.
    // arrivalMs: the local time of day it arrived; -1: now.
    void AppendLog(const QByteArray &data, int arrivalMs = -1);
    // The whole log as shown.
    QString LogText() const;
    // Sends the entry's text; raises when the port fails (the entry keeps it).
    void btnSendClick();
    // Enter in the entry does what the button does.
    void cbTxKeyDown(int key);

    // The log's text (with times when they show) to a UTF-8 file; raises TError.
    void SaveLog(const QString &fileName);
    // Starts or stops the capture to a file; raises TError when it cannot start.
    void StartCapture(const QString &fileName);
    void StopCapture();
    bool Capturing() const;
    // Runs a command file's lines as commands; raises TError on the first
    // failure. False when the user stopped it.
    bool RunCommandFile(const QString &fileName);
    bool RunningCommands() const { return m_runningCommands; }
    // A line typed and sent whose answer has not yet ended at the prompt.
    bool CommandOnTheLine() const { return m_commandOnLine; }
    // Interrupts the command typed and sent: Ctrl+C (byte 3) to the
    // controller, whose shell drops the rest of its answer and prompts.
    void InterruptCommand();

    // The sent lines, newest first, kept in the INI file between sessions:
    // loads them from iniPath and saves there from now on.
    void SetHistoryFile(const QString &iniPath);
    static constexpr int HistorySize = 50;

    // Whether the window lets the console start a command file (not while
    // another exchange runs).
    void SetCommandsEnabled(bool enabled);

    enum class TFileRole { SaveLog, Capture, CommandFile };
    // Chooses a file for a role; unset: the file dialogs. Empty: cancelled.
    std::function<QString(TFileRole)> ChooseFile;
    // Runs a command file's work; the window brackets it as busy. Unset: runs it.
    std::function<void(const std::function<void()> &)> RunCommands;
    // Says how a command file ended (the window's status); unset: nothing.
    std::function<void(const QString &)> ShowResult;

    TLogView *mLog;
    THexView *HexView;
    QStackedWidget *Views;
    TFindBar *FindBar;
    QToolBar *ConsoleBar;
    QLabel *lblCapture; // the capture's file, beside its button while it runs
    QAction *acClear, *acSaveLog, *acCapture, *acTimes, *acHex, *acFind, *acFindNext, *acFindPrev, *acRunFile,
        *acStop;
    QWidget *EntryPanel;
    QComboBox *cbTx;
    QPushButton *btnSend;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString chooseFile(TFileRole role);
    void captureToggled(bool on);
    void showCaptureFile(bool shown);
    void hexToggled(bool on);
    void saveLogExecute();
    void runFileExecute();
    void updateRunActions();
    void saveHistory();

    // Up and Down in the entry: the lines sent, newest first, as a shell
    // recalls them; past the newest, the line being typed.
    void stepHistory(int step);

    TTerminal *m_terminal;
    std::unique_ptr<TByteLog> m_bytes;
    std::unique_ptr<TLogCapture> m_capture;
    QString m_iniPath;
    QString m_lastFile[3];
    bool m_runningCommands = false;
    bool m_commandsEnabled = true;
    bool m_commandOnLine = false;
    int m_historyPos = -1;   // the history's line in the entry; -1: the line being typed
    QString m_typedLine;
};
