/*
 * Builds the console's page and ties its parts together: the log and the hex view in one stack, a
 * tool bar, the find bar and the entry line. Received data enters through AppendLog(), which feeds
 * the byte store, then the log, then a running capture. Typed lines leave through btnSendClick(),
 * which also keeps the history, and command files through RunCommandFile(). Three flags (commands
 * allowed, a file running, a typed command unanswered) decide what the user may start, stop or
 * type, so a change to one of them is followed by updateRunActions().
 */
#include "Console.h"

#include "ByteLog.h"
#include "ErrorBox.h"
#include "FileChoice.h"
#include "FindBar.h"
#include "HexView.h"
#include "LogCapture.h"
#include "LogView.h"
#include "ValueBoxes.h"
#include "config/Cp1251.h"
#include "config/Error.h"
#include "terminal/CommandFile.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The byte store is made in the initializer list because HexView is given a pointer to it below.
// The actions come before the bar and the menus that share them, and the signals are connected
// last, when the widgets their handlers use exist.
TConsole::TConsole(TTerminal *terminal, QWidget *parent)
    : QWidget(parent), m_terminal(terminal), m_bytes(std::make_unique<TByteLog>()),
      m_capture(std::make_unique<TLogCapture>())
{
    Views = new QStackedWidget(this);
    Views->setObjectName(QStringLiteral("ConsoleViews"));
    mLog = new TLogView(Views); // named "mLog", Courier 8, both scroll bars
    HexView = new THexView(m_bytes.get(), Views);
    Views->addWidget(mLog);
    Views->addWidget(HexView);
    FindBar = new TFindBar(mLog, this);

    // The console's commands: on its tool bar and in the log's context menu.
    const auto command = [this](const QString &text, const char *name, bool checkable = false) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(checkable);
        // The shortcuts work only while the keyboard is in the console or one of its children, so
        // the same keys stay free in the rest of the window.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A shortcut needs its action to belong to a widget. acFindNext and acFindPrev are on
        // neither the bar nor the menu, so F3 and Shift+F3 work through this line alone.
        addAction(action);
        return action;
    };
    acClear = command(QStringLiteral("Очистить"), "acClear");
    acSaveLog = command(QStringLiteral("Сохранить журнал…"), "acSaveLog");
    acCapture = command(QStringLiteral("Запись в файл…"), "acCapture", true);
    acTimes = command(QStringLiteral("Время"), "acTimes", true);
    acHex = command(QStringLiteral("HEX"), "acHex", true);
    acFind = command(QStringLiteral("Найти"), "acFind");
    acFindNext = command(QStringLiteral("Найти следующее"), "acFindNext");
    acFindPrev = command(QStringLiteral("Найти предыдущее"), "acFindPrev");
    acRunFile = command(QStringLiteral("Выполнить файл команд…"), "acRunFile");
    acStop = command(QStringLiteral("Стоп"), "acStop");
    acClear->setToolTip(QStringLiteral("Очистить журнал"));
    acSaveLog->setToolTip(QStringLiteral("Сохранить журнал в текстовый файл"));
    acRunFile->setToolTip(QStringLiteral("Отправить контроллеру команды из текстового файла, по одной на строку"));
    acCapture->setToolTip(QStringLiteral("Записывать принятое в файл по мере поступления"));
    acTimes->setToolTip(QStringLiteral("Время прихода в начале каждой строки журнала"));
    acHex->setToolTip(QStringLiteral("Принятые байты в шестнадцатеричном виде"));
    acStop->setToolTip(QStringLiteral("Остановить файл команд после текущей команды или прервать набранную "
                                      "команду (Ctrl+C)"));
    acFind->setShortcut(QKeySequence::Find);
    acFind->setToolTip(QStringLiteral("Найти в журнале (%1)").arg(acFind->shortcut().toString(QKeySequence::NativeText)));
    acFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    acFindPrev->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    acStop->setEnabled(false);

    ConsoleBar = new QToolBar(this);
    ConsoleBar->setObjectName(QStringLiteral("ConsoleBar"));
    ConsoleBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ConsoleBar->setIconSize(QSize(16, 16));
    for (QAction *a : {acClear, acSaveLog, acCapture}) {
        ConsoleBar->addAction(a);
    }
    // The file a capture goes to, beside its button while it runs.
    lblCapture = new QLabel(ConsoleBar);
    lblCapture->setObjectName(QStringLiteral("lblCapture"));
    lblCapture->setTextFormat(Qt::PlainText);
    lblCapture->setContentsMargins(4, 0, 8, 0);
    // A widget on a tool bar is shown and hidden through the action addWidget() returns, not by
    // its own setVisible(); showCaptureFile() looks that action up again.
    ConsoleBar->addWidget(lblCapture)->setVisible(false);
    ConsoleBar->addSeparator();
    ConsoleBar->addAction(acTimes);
    ConsoleBar->addAction(acHex);
    ConsoleBar->addAction(acFind);
    ConsoleBar->addSeparator();
    ConsoleBar->addAction(acRunFile);
    ConsoleBar->addAction(acStop);
    // Separators and the capture label have actions too, but no QToolButton behind them, so the
    // cast passes them over. The button of acClear becomes "btn_acClear".
    for (QAction *a : ConsoleBar->actions())
        if (auto *button = qobject_cast<QToolButton *>(ConsoleBar->widgetForAction(a))) {
            button->setObjectName(QStringLiteral("btn_") + a->objectName());
            button->setAccessibleName(a->text());
        }
    const QList<QAction *> menu = {acClear, acSaveLog, acCapture, acTimes, acHex, acFind, acRunFile, acStop};
    mLog->setMenuActions(menu);
    HexView->setMenuActions(menu);

    EntryPanel = new QWidget(this);
    EntryPanel->setObjectName(QStringLiteral("EntryPanel"));
    EntryPanel->setFixedHeight(35);
    cbTx = new QComboBox(EntryPanel);
    cbTx->setObjectName(QStringLiteral("cbTx"));
    cbTx->setAccessibleName(QStringLiteral("cbTx"));
    cbTx->setEditable(true);
    // btnSendClick() puts sent lines into the list itself; with another policy the combo box would
    // add the text on Enter as well.
    cbTx->setInsertPolicy(QComboBox::NoInsert);
    cbTx->setFixedWidth(705);
    btnSend = new QPushButton(QStringLiteral("..."), EntryPanel);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setAccessibleName(QStringLiteral("btnSend"));
    btnSend->setFixedSize(25, 21);
    btnSend->setToolTip(QStringLiteral("Отправить (Enter)"));

    auto *entry = new QHBoxLayout(EntryPanel);
    entry->setContentsMargins(6, 6, 6, 6);
    entry->addWidget(cbTx);
    entry->addWidget(btnSend);
    entry->addStretch();
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(ConsoleBar);
    page->addWidget(Views);
    page->addWidget(FindBar);
    page->addWidget(EntryPanel);

    // What goes out is exactly what was typed: no completion swaps the typed
    // text for a history entry (the drop-down list and the arrow keys offer
    // the history), and the box's own matching is case-sensitive then.
    cbTx->setCompleter(nullptr);
    LimitText(cbTx->lineEdit(), -1); // a character code page 1251 cannot hold is refused as typed

    connect(btnSend, &QPushButton::clicked, this, Guarded([this] { btnSendClick(); }));
    // The combo box holds the keyboard focus and hands keys to its line edit
    // directly, so its own events are the ones to watch.
    cbTx->installEventFilter(this);

    // The text and the bytes go together, so both views start again from the same point. A running
    // capture is not touched.
    connect(acClear, &QAction::triggered, this, [this] {
        mLog->clear();
        m_bytes->clear();
        HexView->bytesChanged();
    });
    connect(acSaveLog, &QAction::triggered, this, Guarded([this] { saveLogExecute(); }));
    // toggled also comes from setChecked() in code, so the methods that set this button to match
    // the capture block its signals first.
    connect(acCapture, &QAction::toggled, this, [this](bool on) { RunGuarded([this, on] { captureToggled(on); }); });
    connect(acTimes, &QAction::toggled, mLog, &TLogView::setShowTimes);
    connect(acHex, &QAction::toggled, this, [this](bool on) { hexToggled(on); });
    connect(acFind, &QAction::triggered, this, [this] {
        acHex->setChecked(false); // the find works on the text
        FindBar->open();
    });
    connect(acFindNext, &QAction::triggered, this, [this] {
        // Unchecking runs hexToggled(false) at once, so the log is in front before the match is
        // looked for.
        acHex->setChecked(false);
        FindBar->findNext(false);
    });
    connect(acFindPrev, &QAction::triggered, this, [this] {
        acHex->setChecked(false);
        FindBar->findNext(true);
    });
    connect(acRunFile, &QAction::triggered, this, Guarded([this] { runFileExecute(); }));
    // One button, two meanings: with a command file running it only asks for a stop, and
    // RunCommandFile() reports it once the work has returned; otherwise it interrupts the typed
    // command.
    connect(acStop, &QAction::triggered, this, [this] {
        if (m_runningCommands)
            m_terminal->RequestStop();
        else
            RunGuarded([this] { InterruptCommand(); });
    });
}

TConsole::~TConsole() = default;

bool TConsole::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != cbTx || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Alt+Down still drops the list down.
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        stepHistory(key->key() == Qt::Key_Up ? 1 : -1);
        return true;
    }
    // Ctrl+C with nothing selected to copy: the interrupt a terminal sends.
    if (key->matches(QKeySequence::Copy) && !cbTx->lineEdit()->hasSelectedText()) {
        RunGuarded([this] { InterruptCommand(); });
        return true;
    }
    cbTxKeyDown(key->key());
    return false; // the key goes on unchanged
}

// The byte goes without a CR, as it is not a line. m_commandOnLine stays set: AppendLog() clears
// it when the prompt comes back, so acStop can be used again until then.
void TConsole::InterruptCommand()
{
    m_terminal->Send(QByteArray(1, '\x03'));
}

// Position -1 is the line being typed, 0 the newest sent line. With three lines, Up goes -1, 0, 1,
// 2 and then stays at 2; with no lines both limits are -1 and nothing happens.
void TConsole::stepHistory(int step)
{
    const int pos = std::clamp(m_historyPos + step, -1, cbTx->count() - 1);
    if (pos == m_historyPos)
        return;
    // The typed line is kept only on leaving position -1, so stepping among older lines cannot
    // overwrite it, and Down from 0 brings it back. Changes made to a recalled line are lost at
    // the next step.
    if (m_historyPos < 0)
        m_typedLine = cbTx->currentText();
    m_historyPos = pos;
    cbTx->setEditText(pos < 0 ? m_typedLine : cbTx->itemText(pos));
}

void TConsole::cbTxKeyDown(int key)
{
    // Key_Return is the main Enter key, Key_Enter the one on the keypad.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        RunGuarded([this] { btnSendClick(); });
}

void TConsole::AppendLog(const QByteArray &data, int arrivalMs)
{
    if (data.isEmpty())
        return;
    // Taken once, so the log and the capture give the chunk the same time. 0 is a valid arrival
    // time, midnight; only negative values mean now.
    const int now = arrivalMs >= 0 ? arrivalMs : TLogView::timeOfDayNow();
    m_bytes->append(data);
    mLog->appendBytes(data, now);
    // The prompt at the start of a line, last: the typed command has ended.
    if (m_commandOnLine && data.endsWith('>') && mLog->lastLineText() == QLatin1String(">")) {
        m_commandOnLine = false;
        updateRunActions();
    }
    // A hidden hex view is left behind on purpose; hexToggled() brings it up to date when it is
    // shown.
    if (acHex->isChecked())
        HexView->bytesChanged();
    if (!m_capture->Active())
        return;
    try {
        m_capture->Write(data, now, acTimes->isChecked());
    } catch (const TError &e) {
        // Received data arrives from the port's handler: the box comes after it.
        const QSignalBlocker quiet(acCapture);
        acCapture->setChecked(false);
        showCaptureFile(false);
        // The error is captured by value, since the caught one is gone by the time the box opens.
        QTimer::singleShot(0, this, [e] { ShowErrorBox(e); });
    }
}

QString TConsole::LogText() const
{
    return mLog->toPlainText();
}

void TConsole::btnSendClick()
{
    const QString text = cbTx->currentText();
    if (text.isEmpty())
        return;
    // Sending comes first: when it raises, the flag, the history and the entry all stay as they
    // were, and the user can press Enter again.
    m_terminal->Send(ToCp1251(text) + '\r');
    // From here until AppendLog() sees the prompt, acStop sends the interrupt.
    m_commandOnLine = true;
    updateRunActions();
    // The line that shows the command is the one sent now, and the user sees its answer.
    mLog->stampLastLine(TLogView::timeOfDayNow());
    mLog->scrollToEnd();
    // A line sent again moves to the top instead of appearing twice. Since case is ignored,
    // sending "HELP" after "help" leaves only "HELP", the spelling used last.
    const int old = cbTx->findText(text, Qt::MatchFixedString); // case-insensitive
    if (old >= 0)
        cbTx->removeItem(old);
    cbTx->insertItem(0, text);
    // The oldest lines are at the end, so they go first: with 50 kept, a new line makes 51 and
    // index 50 is dropped.
    while (cbTx->count() > HistorySize)
        cbTx->removeItem(cbTx->count() - 1);
    // Adding to an empty combo box makes the new item current and shows it in the entry, so the
    // selection is dropped before the text is cleared.
    cbTx->setCurrentIndex(-1);
    cbTx->clearEditText();
    m_historyPos = -1; // Up starts again from the newest
    saveHistory();
}

void TConsole::SetHistoryFile(const QString &iniPath)
{
    // The path also goes to the file dialogs through chooseFile(). While it is empty,
    // saveHistory() writes nothing.
    m_iniPath = iniPath;
    QStringList history = Settings::LoadConsoleHistory(iniPath);
    // The list is newest first, so the cut loses the oldest lines.
    if (history.size() > HistorySize)
        history = history.mid(0, HistorySize);
    cbTx->clear();
    cbTx->addItems(history);
    // Filling the box selects its first item; the entry has to start empty, with Up leading to the
    // newest line.
    cbTx->setCurrentIndex(-1);
    cbTx->clearEditText();
    m_historyPos = -1;
}

void TConsole::saveHistory()
{
    if (m_iniPath.isEmpty())
        return;
    QStringList history;
    for (int i = 0; i < cbTx->count(); ++i)
        history << cbTx->itemText(i);
    try {
        Settings::SaveConsoleHistory(m_iniPath, history);
    } catch (const TError &) {
        // The line went out; a history that cannot be kept is no reason to
        // stop the user at every command. The port setting's save reports
        // an unwritable INI file.
    }
}

// A ChooseFile that is set replaces the dialogs altogether, and m_lastFile is then neither read
// nor written.
QString TConsole::chooseFile(TFileRole role)
{
    if (ChooseFile)
        return ChooseFile(role);
    // The role's number is the index, so m_lastFile needs a place for each value of TFileRole.
    QString &last = m_lastFile[int(role)];
    const QStringList logFilters{QStringLiteral("Журнал (*.log *.txt)"), QStringLiteral("Все файлы (*)")};
    const QDateTime now = QDateTime::currentDateTime();
    TFileChoice choice;
    choice.Save = role != TFileRole::CommandFile;
    switch (role) {
    case TFileRole::SaveLog:
        choice.Kind = FileHistory::TKind::ConsoleLog;
        choice.Title = QStringLiteral("Сохранить журнал");
        choice.ObjectName = QStringLiteral("SaveLogDialog");
        choice.Filters = logFilters;
        choice.DefaultSuffix = QStringLiteral("log");
        // The two saving roles are offered a new name built from the current time; a command file
        // starts from the one chosen last.
        choice.Selected = FileHistory::SuggestedName(QStringLiteral("terminal"), now, true, QStringLiteral("log"));
        break;
    case TFileRole::Capture:
        choice.Kind = FileHistory::TKind::Capture;
        choice.Title = QStringLiteral("Записывать журнал в файл");
        choice.ObjectName = QStringLiteral("CaptureDialog");
        choice.Filters = logFilters;
        choice.DefaultSuffix = QStringLiteral("log");
        choice.Selected = FileHistory::SuggestedName(QStringLiteral("capture"), now, true, QStringLiteral("log"));
        choice.ConfirmOverwrite = false; // an existing file is added to
        break;
    case TFileRole::CommandFile:
        choice.Kind = FileHistory::TKind::CommandFile;
        choice.Title = QStringLiteral("Выполнить файл команд");
        choice.ObjectName = QStringLiteral("CommandFileDialog");
        choice.Filters = {QStringLiteral("Команды (*.txt *.cmd)"), QStringLiteral("Все файлы (*)")};
        choice.Selected = last;
        break;
    }
    const QString name = ChooseFileInDialog(this, m_iniPath, choice);
    // A cancelled dialog returns an empty name and leaves the remembered one alone.
    if (!name.isEmpty())
        last = name;
    return name;
}

void TConsole::SaveLog(const QString &fileName)
{
    // QSaveFile writes to a temporary file, and only commit() puts it in place of the target. A
    // failure to open, write or commit ends in the same error and leaves an earlier file of that
    // name as it was.
    QSaveFile file(fileName);
    const QByteArray bytes = mLog->logText(acTimes->isChecked()).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TError(QStringLiteral("Не удалось сохранить журнал в %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString(), TErrorKind::File);
}

void TConsole::saveLogExecute()
{
    const QString name = chooseFile(TFileRole::SaveLog);
    if (!name.isEmpty())
        SaveLog(name);
}

// Start() comes first, so when it raises, the button, the tool tip and the label do not claim a
// capture that is not running.
void TConsole::StartCapture(const QString &fileName)
{
    m_capture->Start(fileName);
    // The check mark only follows the capture here; a toggled signal would enter captureToggled()
    // and ask for a file again.
    const QSignalBlocker quiet(acCapture);
    acCapture->setChecked(true);
    const QString shown = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    acCapture->setToolTip(QStringLiteral("Запись журнала в %1").arg(shown));
    lblCapture->setText(QStringLiteral("→ %1").arg(QFileInfo(fileName).fileName()));
    lblCapture->setToolTip(shown);
    showCaptureFile(true);
}

void TConsole::showCaptureFile(bool shown)
{
    for (QAction *a : ConsoleBar->actions())
        if (ConsoleBar->widgetForAction(a) == lblCapture)
            a->setVisible(shown);
}

// Reached both from the button and by a direct call, so it sets the check mark itself, silently,
// or the direct call would come back here through captureToggled().
void TConsole::StopCapture()
{
    m_capture->Stop();
    const QSignalBlocker quiet(acCapture);
    acCapture->setChecked(false);
    acCapture->setToolTip(QStringLiteral("Записывать принятое в файл по мере поступления"));
    lblCapture->clear();
    lblCapture->setToolTip({});
    showCaptureFile(false);
}

bool TConsole::Capturing() const
{
    return m_capture->Active();
}

// The button is already checked when this runs. It is unchecked again before the dialog, and only
// StartCapture() checks it, so a cancelled choice or a failed start leaves it off with nothing to
// undo.
void TConsole::captureToggled(bool on)
{
    if (!on) {
        StopCapture();
        return;
    }
    {
        const QSignalBlocker quiet(acCapture);
        acCapture->setChecked(false); // until the file is open
    }
    const QString name = chooseFile(TFileRole::Capture);
    if (!name.isEmpty())
        StartCapture(name);
}

void TConsole::hexToggled(bool on)
{
    if (on) {
        FindBar->hide();
        // AppendLog() skips the hex view while it is hidden, so its scroll range has to catch up
        // before it is shown.
        HexView->bytesChanged();
    }
    Views->setCurrentWidget(on ? static_cast<QWidget *>(HexView) : mLog);
}

void TConsole::SetCommandsEnabled(bool enabled)
{
    m_commandsEnabled = enabled;
    updateRunActions();
}

void TConsole::updateRunActions()
{
    acRunFile->setEnabled(m_commandsEnabled && !m_runningCommands);
    // The two cases match the two branches of the acStop handler: a running file to stop, or a
    // typed command to interrupt.
    acStop->setEnabled(m_runningCommands || m_commandOnLine);
    // What the user types would break into the commands' exchange.
    EntryPanel->setEnabled(!m_runningCommands);
}

void TConsole::runFileExecute()
{
    const QString name = chooseFile(TFileRole::CommandFile);
    if (!name.isEmpty())
        RunCommandFile(name);
}

// The file is read before any flag changes, so a file that cannot be read raises with the console
// still as it was.
bool TConsole::RunCommandFile(const QString &fileName)
{
    const QList<TCommandLine> commands = ReadCommandFile(fileName);
    const QString shown = QFileInfo(fileName).fileName();
    TCommandFileResult result;
    m_runningCommands = true;
    updateRunActions();
    // Run on success and on error alike, before the outcome is shown, so the entry and the buttons
    // are usable again by then.
    const auto done = [this] {
        m_runningCommands = false;
        updateRunActions();
    };
    try {
        // The leading :: picks the free function that does the work; the plain name would mean
        // this method. The result is written by reference and read below, so RunCommands has to
        // finish the work before it returns.
        const auto work = [&] { result = ::RunCommandFile(*m_terminal, commands); };
        if (RunCommands)
            RunCommands(work);
        else
            work();
    } catch (const TError &e) {
        done();
        if (ShowResult)
            ShowResult(QStringLiteral("Файл команд %1 не выполнен").arg(shown));
        // Raised again with the file's name put before the message; the reason, the kind and the
        // details pass through unchanged.
        throw TError(QStringLiteral("Файл команд %1 остановлен на ошибке. %2").arg(shown, e.Message()), e.Reason(),
                     e.Kind(), e.Details());
    }
    done();
    // A stop by the user is not an error: it gives the line the run stopped before and the number
    // of commands done, and returns false.
    if (result.Stopped) {
        if (ShowResult)
            ShowResult(QStringLiteral("Файл команд %1 остановлен перед строкой %2 (выполнено команд: %3)")
                           .arg(shown)
                           .arg(result.StoppedBefore)
                           .arg(result.Done));
        return false;
    }
    if (ShowResult)
        ShowResult(QStringLiteral("Файл команд %1 выполнен (команд: %2)").arg(shown).arg(result.Done));
    return true;
}
