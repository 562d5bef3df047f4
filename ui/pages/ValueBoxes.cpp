/*
 * Checks what is typed into edit boxes and keeps the values behind number and choice boxes.
 * Validators judge the text at each edit and report through ShowNotice. A number box repeats the
 * range check when it loses focus or Enter is pressed, and commit then turns the remaining text
 * into the value. Number and choice boxes hold their value apart from what they display, and their
 * showValue brings the display back to it.
 */
#include "ValueBoxes.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QToolTip>

#include "config/Cp1251.h"

#include <cmath>

QString RangeMessage(const QString &shown, const QString &field, qint64 min, qint64 max)
{
    return QStringLiteral("Значение %1 вне диапазона поля «%2»: допустимо %3–%4")
        .arg(shown, field).arg(min).arg(max);
}

void ShowRefusal(QWidget *over, const QString &message)
{
    QMessageBox::critical(over ? over->window() : nullptr,
                          QGuiApplication::applicationDisplayName(), message);
}

// --- TRangeValidator --------------------------------------------------------

TRangeValidator::TRangeValidator(const QString &field, qint64 min, qint64 max, bool decimals, QObject *parent)
    : QValidator(parent), m_field(field), m_min(min), m_max(max), m_decimals(decimals)
{
    // The pattern also matches unfinished text such as "-" or "12,", so passing it does not prove
    // that the text is a number; commit checks that again.
    if (decimals)
        m_syntax = new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral(R"(-?\d{0,12}([.,]\d{0,2})?)")), this);
}

QString TRangeValidator::refusal(const QString &input) const
{
    QString plain = input.trimmed();
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    double rounded = 0;
    if (m_decimals) {
        bool ok = false;
        const double v = QLocale::c().toDouble(plain, &ok);
        if (!ok)
            return {};
        // The range is tested on the rounded number: with a maximum of 255, "255,4" becomes 255
        // and fits, while "255,5" becomes 256 and is refused.
        rounded = TNumberBox::roundEven(v);
    } else {
        static const QRegularExpression integer(QStringLiteral(R"(^[-+]?\d+$)"));
        if (!integer.match(plain).hasMatch())
            return {};
        bool ok = false;
        const qint64 n = plain.toLongLong(&ok);
        // Digits beyond 64 bits lie beyond any range.
        rounded = ok ? double(n) : plain.startsWith(QLatin1Char('-')) ? -1e300 : 1e300;
    }
    if (rounded >= double(m_min) && rounded <= double(m_max))
        return {};
    return RangeMessage(input.trimmed(), m_field, m_min, m_max);
}

QValidator::State TRangeValidator::validate(QString &input, int &pos) const
{
    const State syntax = m_syntax ? m_syntax->validate(input, pos) : Acceptable;
    if (syntax == Invalid)
        return Invalid;
    const QString out = refusal(input);
    if (out.isEmpty())
        return syntax;
    if (auto *box = qobject_cast<QWidget *>(parent()))
        ShowNotice(box, out);
    // Invalid would make the line edit reject the keystroke. Intermediate leaves the text for
    // correction, yet keeps editingFinished from being emitted for it, which is why TNumberBox
    // handles focus loss and Enter itself.
    return Intermediate;
}

QString RangeRefusal(const QLineEdit *box)
{
    const auto *range = box ? qobject_cast<const TRangeValidator *>(box->validator()) : nullptr;
    return range ? range->refusal(box->text()) : QString();
}

// --- TTextLimit -------------------------------------------------------------

TTextLimit::TTextLimit(int capacity, QObject *parent)
    : QValidator(parent), m_capacity(capacity)
{
}

QValidator::State TTextLimit::validate(QString &input, int &pos) const
{
    auto *box = qobject_cast<QWidget *>(parent());
    for (const QChar c : input) {
        if (!InCp1251(c)) {
            if (box)
                ShowNotice(box, QStringLiteral("Знак «%1» не входит в кодировку Windows-1251: контроллер его не "
                                               "примет").arg(c));
            // One such character refuses the whole edit, so a pasted text containing it is not
            // taken even in part.
            return Invalid;
        }
    }
    // The text and cursor are changed in place: with a capacity of 8, a pasted text of 11
    // characters keeps its first 8, and a cursor at 11 moves to 8.
    if (m_capacity >= 0 && input.size() > m_capacity) {
        input.truncate(m_capacity);
        pos = qMin(pos, int(m_capacity));
        if (box)
            ShowNotice(box, QStringLiteral("Текст обрезан до %1 знаков: больше поле контроллера не вмещает")
                                .arg(m_capacity));
    }
    return Acceptable;
}

void LimitText(QLineEdit *box, int capacity)
{
    // As its parent, the box both owns the validator and is the widget its notices appear under.
    box->setValidator(new TTextLimit(capacity, box));
}

void ShowNotice(QWidget *box, const QString &text, const QRect &area)
{
    // After the edit that caused it has finished; the box may be a cell's editor that goes away.
    QPointer<QWidget> guard(box);
    // With the box as context, the queued call is dropped if the box is destroyed first.
    QMetaObject::invokeMethod(
        box,
        [guard, text, area] {
            const QPoint under = area.isValid() ? area.bottomLeft() + QPoint(0, 1) : QPoint(0, guard ? guard->height() : 0);
            if (guard && guard->isVisible())
                QToolTip::showText(guard->mapToGlobal(under), text, guard, {}, 5000);
        },
        Qt::QueuedConnection);
}

// --- TChoiceBox -------------------------------------------------------------

TChoiceBox::TChoiceBox(const TPickList &list, QWidget *parent)
    : QComboBox(parent)
{
    setList(list);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_showing || i < 0 || i >= m_list.keys.size())
            return;
        bool ok = false;
        const qint64 key = m_list.keys.at(i).toLongLong(&ok);
        if (!ok || m_value == key)
            return;
        m_value = key;
        emit valueEdited();
    });
}

void TChoiceBox::setList(const TPickList &list)
{
    m_list = list;
    // Refilling changes the current index, and without the flag the handler would take the first
    // item as the user's pick and overwrite the value. showValue then selects the item for the
    // kept value again.
    m_showing = true;
    clear();
    addItems(list.items);
    m_showing = false;
    showValue();
}

void TChoiceBox::setValue(std::optional<qint64> value)
{
    m_value = value;
    showValue();
}

void TChoiceBox::showValue()
{
    // Keys are matched as decimal text, so the value 7 finds "7" but not "07". No value or no
    // match gives -1, which clears the selection.
    const int at = m_value ? int(m_list.keys.indexOf(QString::number(*m_value))) : -1;
    m_showing = true;
    setCurrentIndex(at < count() ? at : -1);
    m_showing = false;
}

// --- TNumberBox -------------------------------------------------------------

TNumberBox::TNumberBox(const QString &field, qint64 min, qint64 max, QWidget *parent)
    : QLineEdit(parent), m_field(field), m_min(min), m_max(max)
{
    setValidator(new TRangeValidator(field, min, max, true, this));
    // Only modified text is committed. A value of 1.234 is shown as "1.23", and passing through
    // the box without typing must not reduce it to that.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // The focus went to another window: the typed text waits.
        if (!isActiveWindow() || !isModified())
            return;
        // Left with text that is no number: the box goes back to its value, and says why.
        const QString refusal = commit();
        if (!refusal.isEmpty()) {
            showValue();
            ShowNotice(this, refusal);
        }
    });
}

bool TNumberBox::refuseOutOfRange()
{
    const QString refusal = RangeRefusal(this);
    if (refusal.isEmpty())
        return false;
    showValue();
    ShowNotice(this, refusal);
    return true;
}

void TNumberBox::focusOutEvent(QFocusEvent *event)
{
    // Not when another window takes the focus: the text waits for the user's return.
    if (isActiveWindow())
        refuseOutOfRange();
    // The base class may emit editingFinished here, so the range check has to come first: once the
    // value is shown again, the text is unmodified and the handler leaves it alone.
    QLineEdit::focusOutEvent(event);
}

void TNumberBox::keyPressEvent(QKeyEvent *event)
{
    // Accepting the event ends it here, so the Enter that puts the value back does not also reach
    // a dialog's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && refuseOutOfRange()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TNumberBox::setValue(std::optional<double> value)
{
    m_value = value;
    showValue();
}

QString TNumberBox::valueText() const
{
    // Two decimals are written first, so only zeros after the point are cut: "10.00" becomes "10"
    // and "1.50" becomes "1.5".
    return m_value ? QLocale::c().toString(*m_value, 'f', 2).remove(QRegularExpression(QStringLiteral(R"(\.?0+$)")))
                   : QString();
}

void TNumberBox::showValue()
{
    setText(valueText());
    setModified(false);
}

bool TNumberBox::hasTypedText() const
{
    return isModified() && text() != valueText();
}

double TNumberBox::roundEven(double v)
{
    return std::nearbyint(v); // the default rounding mode sends halves to the even neighbour
}

QString TNumberBox::commit()
{
    // A nested call returns empty, just as success does, but takes no text and emits nothing.
    if (m_committing)
        return {};
    m_committing = true;
    QString refusal;
    const QString typed = text().trimmed();
    if (typed.isEmpty()) {
        m_value.reset();
    } else {
        QString plain = typed;
        plain.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = QLocale::c().toDouble(plain, &ok);
        // Rounding serves the range test alone; the value keeps its decimals, so "12,5" is stored
        // as 12.5.
        const double rounded = ok ? roundEven(v) : 0;
        if (!ok)
            refusal = QStringLiteral("«%1» не число: поле «%2» принимает число").arg(typed, m_field);
        else if (rounded < double(m_min) || rounded > double(m_max))
            refusal = RangeMessage(typed, m_field, m_min, m_max);
        else
            m_value = v;
    }
    // A refused text stays, for the user to correct; the value is unchanged.
    if (refusal.isEmpty())
        showValue();
    // Cleared before committed is emitted, so that a slot may call commit again.
    m_committing = false;
    if (refusal.isEmpty())
        emit committed();
    return refusal;
}
