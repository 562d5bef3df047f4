/*
 * Shows the bytes it is given in a read-only log and sends typed lines to the terminal. AppendLog
 * collects bytes in m_pending, and a queued FlushLog moves them into the log widget. btnSendClick
 * passes the typed line on and keeps it in the combo box as history.
 */
#include "Console.h"

#include "ErrorBox.h"
#include "config/Cp1251.h"
#include "terminal/Terminal.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

TConsole::TConsole(TTerminal *terminal, QWidget *parent)
    : QWidget(parent), m_terminal(terminal)
{
    mLog = new QPlainTextEdit(this);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setAccessibleName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    mLog->setUndoRedoEnabled(false);
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Courier"), 8);
    font.setStyleHint(QFont::Monospace);
    mLog->setFont(font);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(35);
    cbTx = new QComboBox(Panel2);
    cbTx->setObjectName(QStringLiteral("cbTx"));
    cbTx->setAccessibleName(QStringLiteral("cbTx"));
    cbTx->setEditable(true);
    // btnSendClick maintains the list itself; Qt's default policy would also add the text on
    // Enter.
    cbTx->setInsertPolicy(QComboBox::NoInsert);
    cbTx->setFixedWidth(705);
    btnSend = new QPushButton(QStringLiteral("..."), Panel2);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setAccessibleName(QStringLiteral("btnSend"));
    btnSend->setFixedSize(25, 21);

    auto *entry = new QHBoxLayout(Panel2);
    entry->setContentsMargins(6, 6, 6, 6);
    entry->addWidget(cbTx);
    entry->addWidget(btnSend);
    entry->addStretch();
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(mLog);
    page->addWidget(Panel2);

    connect(btnSend, &QPushButton::clicked, this, Guarded([this] { btnSendClick(); }));
    cbTx->lineEdit()->installEventFilter(this);
}

bool TConsole::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cbTx->lineEdit() && event->type() == QEvent::KeyPress)
        cbTxKeyDown(static_cast<QKeyEvent *>(event)->key());
    return false; // the key goes on unchanged
}

void TConsole::cbTxKeyDown(int key)
{
    // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        RunGuarded([this] { btnSendClick(); });
}

void TConsole::AppendLog(const QByteArray &data)
{
    // Chunks are gathered and shown together once the event loop is idle:
    // a burst of chunks costs one insertion and one layout.
    for (char c : data)
        if (c != '\r')
            m_pending.append(c);
    // While a flush is queued, further chunks just join m_pending. A chunk of '\r' alone adds
    // nothing and queues nothing; "ok\r\n" adds three bytes.
    if (!m_pending.isEmpty() && !m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &TConsole::FlushLog, Qt::QueuedConnection);
    }
}

void TConsole::FlushLog()
{
    // LogText can flush ahead of the queued call, which then finds m_pending empty and returns.
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    QScrollBar *bar = mLog->verticalScrollBar();
    // Read before inserting, since new lines raise the maximum. A user who has scrolled up keeps
    // their place.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(mLog->document());
    cursor.movePosition(QTextCursor::End);
    // CP1251 has one byte per character, so a chunk boundary cannot split one.
    cursor.insertText(FromCp1251(m_pending)); // '\n' starts a new line
    m_pending.clear();
    if (atEnd)
        bar->setValue(bar->maximum());
}

QString TConsole::LogText()
{
    // Brings in chunks still waiting for the event loop, so the returned text is complete.
    FlushLog();
    return mLog->toPlainText();
}

void TConsole::btnSendClick()
{
    const QString text = cbTx->currentText();
    if (text.isEmpty())
        return;
    m_terminal->Send(ToCp1251(text) + '\r');
    // Sending "abc" when "ABC" is listed drops the old entry and leaves "abc" on top.
    const int old = cbTx->findText(text, Qt::MatchFixedString); // case-insensitive
    if (old >= 0)
        cbTx->removeItem(old);
    cbTx->insertItem(0, text);
    cbTx->setCurrentIndex(-1);
    cbTx->clearEditText();
}
