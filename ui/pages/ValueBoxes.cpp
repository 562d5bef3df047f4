#include "ValueBoxes.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpressionValidator>

#include <cmath>

QString RangeMessage(const QString &shown, const QString &field, qint64 min, qint64 max)
{
    return QStringLiteral("Значение %1 вне диапазона поля «%2» (%3..%4)")
        .arg(shown, field).arg(min).arg(max);
}

void ShowRefusal(QWidget *over, const QString &message)
{
    QMessageBox::critical(over ? over->window() : nullptr,
                          QGuiApplication::applicationDisplayName(), message);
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
    const int at = m_value ? int(m_list.keys.indexOf(QString::number(*m_value))) : -1;
    m_showing = true;
    setCurrentIndex(at < count() ? at : -1);
    m_showing = false;
}

// --- TNumberBox -------------------------------------------------------------

TNumberBox::TNumberBox(const QString &field, qint64 min, qint64 max, QWidget *parent)
    : QLineEdit(parent), m_field(field), m_min(min), m_max(max)
{
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral(R"(-?\d{0,12}([.,]\d{0,2})?)")), this));
    connect(this, &QLineEdit::editingFinished, this, [this] {
        const QString refusal = commit();
        if (!refusal.isEmpty())
            ShowRefusal(this, refusal);
    });
}

void TNumberBox::setValue(std::optional<double> value)
{
    m_value = value;
    showValue();
}

void TNumberBox::showValue()
{
    setText(m_value ? QLocale::c().toString(*m_value, 'f', 2).remove(QRegularExpression(
                          QStringLiteral(R"(\.?0+$)")))
                    : QString());
    setModified(false);
}

double TNumberBox::roundEven(double v)
{
    return std::nearbyint(v); // the default rounding mode sends halves to the even neighbour
}

QString TNumberBox::commit()
{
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
        const double rounded = ok ? roundEven(v) : 0;
        if (!ok)
            refusal = QStringLiteral("'%1' is not a valid value for field '%2'").arg(typed, m_field);
        else if (rounded < double(m_min) || rounded > double(m_max))
            refusal = RangeMessage(typed, m_field, m_min, m_max);
        else
            m_value = v;
    }
    showValue();
    m_committing = false;
    return refusal;
}
