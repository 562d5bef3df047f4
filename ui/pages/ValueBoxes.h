#pragma once
#include "config/FieldNames.h" // TPickList and the pages' pick lists

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QValidator>

#include <optional>


// The refusal of a value that does not fit its field, worded for the user.
QString RangeMessage(const QString &shown, const QString &field, qint64 min, qint64 max);
// Shows a refusal as an error box over the given widget's window.
void ShowRefusal(QWidget *over, const QString &message);

// Says, as it is typed or pasted, that a number whose value (rounded half to
// even, with decimals) lies outside [min, max] does not fit, with a notice
// under the box that names the range; such text is not acceptable, so the
// box does not take it: when it is left, it goes back to its value. Text
// that is no number yet ("-") or not a number at all is left to the box's
// own check (syntax, when given, or the cell's commit).
class TRangeValidator : public QValidator {
    Q_OBJECT
public:
    TRangeValidator(const QString &field, qint64 min, qint64 max, bool decimals, QObject *parent);
    State validate(QString &input, int &pos) const override;
    // The notice for a number out of the range ("Значение 300 вне диапазона
    // поля «Адрес»: допустимо 0–255"); empty for any other text.
    QString refusal(const QString &input) const;
    qint64 minimum() const { return m_min; }
    qint64 maximum() const { return m_max; }

private:
    QString m_field;
    qint64 m_min, m_max;
    bool m_decimals;
    QValidator *m_syntax = nullptr;
};

// What a text box or a text cell accepts: characters of code page 1251
// only (another one is refused as it is typed, with a notice naming it) and,
// with a capacity, at most that many of them, one byte each in the
// controller's field. A longer text (pasted) is cut to the capacity where the
// user sees it, with a short notice. capacity < 0: no limit of length.
class TTextLimit : public QValidator {
    Q_OBJECT
public:
    explicit TTextLimit(int capacity, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    int capacity() const { return m_capacity; }

private:
    int m_capacity;
};
// Puts a TTextLimit on the box.
void LimitText(QLineEdit *box, int capacity);
// Shows a short notice under a box, for a few seconds (a tool tip).
// Within box, under area when given (a grid's cell).
void ShowNotice(QWidget *box, const QString &text, const QRect &area = {});
// The refusal of the box's validator (a TRangeValidator) for its text; empty when none.
QString RangeRefusal(const QLineEdit *box);

// A combo box over a key list. It holds a value of its own: it shows the
// item whose key equals the value, nothing when no key matches (keeping the
// value), and picking an item makes that item's key the value.
class TChoiceBox : public QComboBox {
    Q_OBJECT
public:
    explicit TChoiceBox(const TPickList &list = {}, QWidget *parent = nullptr);

    void setList(const TPickList &list);
    const TPickList &list() const { return m_list; }

    [[nodiscard]] std::optional<qint64> value() const { return m_value; }
    void setValue(std::optional<qint64> value);

signals:
    // The user picked an item whose key differs from the value held.
    void valueEdited();

private:
    void showValue();

    TPickList m_list;
    std::optional<qint64> m_value;
    bool m_showing = false;
};

// A line edit for a decimal number with up to two decimal places, or no
// value when empty. Typed text becomes the value when editing finishes.
// A number whose rounded value lies outside [min, max] is refused as it is
// typed (TRangeValidator); text that is no number when the box is left goes
// back to the value, with a notice under the box.
class TNumberBox : public QLineEdit {
    Q_OBJECT
public:
    TNumberBox(const QString &field, qint64 min, qint64 max, QWidget *parent = nullptr);

    [[nodiscard]] std::optional<double> value() const { return m_value; }
    void setValue(std::optional<double> value);

    // Takes the typed text as the value. Returns the refusal text (the value
    // unchanged, the text kept) when the text does not fit; empty otherwise.
    QString commit();
    // Typed text that commit has not taken yet and that differs from the
    // value's own text.
    bool hasTypedText() const;

    // Round half to even, as a store does.
    static double roundEven(double v);
    qint64 minimum() const { return m_min; }
    qint64 maximum() const { return m_max; }

protected:
    // Left, or Enter pressed, with a number out of range: back to the value, with a notice.
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

signals:
    // commit took the typed text (the value may be the same).
    void committed();

private:
    void showValue();
    QString valueText() const;
    bool refuseOutOfRange();

    QString m_field;
    qint64 m_min, m_max;
    std::optional<double> m_value;
    bool m_committing = false;
};
