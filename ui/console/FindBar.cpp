/*
 * Drives the search in the log from one row of widgets. A change of the text or of the case box
 * runs textChanged(), which hands the text to the log and searches at once; the buttons, Enter and
 * the console's shortcuts run findNext(). Both end in showFound(). The match and its place are the
 * log's, so the bar keeps only its text and the case box.
 */
#include "FindBar.h"

#include "LogView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TFindBar::TFindBar(TLogView *log, QWidget *parent) : QWidget(parent), m_log(log)
{
    setObjectName(QStringLiteral("FindBar"));
    auto *label = new QLabel(QStringLiteral("Найти:"), this);
    eFind = new QLineEdit(this);
    eFind->setObjectName(QStringLiteral("eFind"));
    eFind->setClearButtonEnabled(true);
    eFind->setMinimumWidth(260);
    label->setBuddy(eFind);
    const auto button = [this](const QString &text, const char *name, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setObjectName(QLatin1String(name));
        b->setAccessibleName(tip);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        return b;
    };
    btnPrev = button(QStringLiteral("▲"), "btnFindPrev", QStringLiteral("Найти предыдущее (Shift+F3)"));
    btnNext = button(QStringLiteral("▼"), "btnFindNext", QStringLiteral("Найти следующее (F3)"));
    cbCase = new QCheckBox(QStringLiteral("Учитывать регистр"), this);
    cbCase->setObjectName(QStringLiteral("cbCase"));
    lblFound = new QLabel(this);
    lblFound->setObjectName(QStringLiteral("lblFound"));
    btnCloseFind = button(QStringLiteral("✕"), "btnCloseFind", QStringLiteral("Закрыть поиск (Esc)"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(label);
    row->addWidget(eFind);
    row->addWidget(btnPrev);
    row->addWidget(btnNext);
    row->addWidget(cbCase);
    row->addWidget(lblFound, 1);
    row->addWidget(btnCloseFind);

    connect(eFind, &QLineEdit::textChanged, this, [this] { textChanged(); });
    connect(cbCase, &QCheckBox::toggled, this, [this] { textChanged(); });
    connect(btnNext, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(btnPrev, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(btnCloseFind, &QToolButton::clicked, this, [this] { close(); });
    eFind->installEventFilter(this);
    // Hidden explicitly, so the bar does not appear together with its parent but waits for open()
    // or findNext().
    hide();
}

void TFindBar::open()
{
    const QString selected = m_log->selectedText();
    // A selection over several lines is passed over and the earlier text stays. A new text set
    // here already starts the search through textChanged().
    if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n')))
        eFind->setText(selected);
    show();
    eFind->setFocus(Qt::ShortcutFocusReason);
    eFind->selectAll();
}

void TFindBar::close()
{
    hide();
    // An empty find text ends the search in the log, while eFind keeps its own, so F3 can take it
    // up again.
    m_log->setFindText(QString(), Qt::CaseInsensitive);
    m_log->setFocus(Qt::OtherFocusReason);
}

void TFindBar::textChanged()
{
    const Qt::CaseSensitivity cs = cbCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Handed over before the test for empty, so that clearing the entry ends the search in the log
    // too.
    m_log->setFindText(eFind->text(), cs);
    if (eFind->text().isEmpty()) {
        lblFound->clear();
        return;
    }
    // The text typed so far grows the match the view is on.
    showFound(m_log->findNext(false, true));
}

void TFindBar::findNext(bool backward)
{
    if (eFind->text().isEmpty()) {
        open();
        return;
    }
    // After close() the log has no find text, so it gets it back before the search moves on.
    if (isHidden()) {
        show();
        textChanged(); // the highlight again
    }
    showFound(m_log->findNext(backward));
}

void TFindBar::showFound(bool found)
{
    if (found) {
        const QPoint at = m_log->selectionStart();
        lblFound->setText(QStringLiteral("Строка %1").arg(at.y() + 1));
    } else {
        lblFound->setText(QStringLiteral("Не найдено"));
    }
}

bool TFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == eFind && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Only Shift is tested, because Enter on the keypad carries a modifier of its own and
            // still has to mean next.
            findNext(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
