#include "Console.h"

#include "ErrorBox.h"
#include "LogView.h"
#include "ValueBoxes.h"
#include "config/Cp1251.h"
#include "terminal/Terminal.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TConsole::TConsole(TTerminal *terminal, QWidget *parent)
    : QWidget(parent), m_terminal(terminal)
{
    mLog = new TLogView(this); // named "mLog", Courier 8, both scroll bars

    EntryPanel = new QWidget(this);
    EntryPanel->setObjectName(QStringLiteral("EntryPanel"));
    EntryPanel->setFixedHeight(35);
    cbTx = new QComboBox(EntryPanel);
    cbTx->setObjectName(QStringLiteral("cbTx"));
    cbTx->setAccessibleName(QStringLiteral("cbTx"));
    cbTx->setEditable(true);
    cbTx->setInsertPolicy(QComboBox::NoInsert);
    cbTx->setFixedWidth(705);
    btnSend = new QPushButton(QStringLiteral("..."), EntryPanel);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setAccessibleName(QStringLiteral("btnSend"));
    btnSend->setFixedSize(25, 21);

    auto *entry = new QHBoxLayout(EntryPanel);
    entry->setContentsMargins(6, 6, 6, 6);
    entry->addWidget(cbTx);
    entry->addWidget(btnSend);
    entry->addStretch();
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(mLog);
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
}

bool TConsole::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cbTx && event->type() == QEvent::KeyPress)
        cbTxKeyDown(static_cast<QKeyEvent *>(event)->key());
    return false; // the key goes on unchanged
}

void TConsole::cbTxKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        RunGuarded([this] { btnSendClick(); });
}

void TConsole::AppendLog(const QByteArray &data)
{
    mLog->appendBytes(data);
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
    m_terminal->Send(ToCp1251(text) + '\r');
    const int old = cbTx->findText(text, Qt::MatchFixedString); // case-insensitive
    if (old >= 0)
        cbTx->removeItem(old);
    cbTx->insertItem(0, text);
    cbTx->setCurrentIndex(-1);
    cbTx->clearEditText();
}
