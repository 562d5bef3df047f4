/*
 * Reads a settings template, writes its values into a configuration and reports where a
 * configuration differs from it. ParseTemplate takes the text line by line; parseLine resolves the
 * key, parseValue undoes the quoting, and checkText or checkNumber tests the value against its
 * field. ApplyTemplate relies on those checks and stores the values without repeating them.
 * TemplateDifferences applies the template to a copy and compares the two, and
 * FormatTemplateDifference words each result.
 */
#include "Template.h"

#include "CfgText.h"
#include "Cp1251.h"
#include "Error.h"
#include "FieldKeys.h"

#include <QHash>
#include <QStringDecoder>

#include <cstring>

namespace {

const QString KeysHint = QStringLiteral("Ключи полей, их подписи и пределы: tarn-conf-cli fields");

// What refuse throws while a line is parsed. The helpers don't know the line's number, so
// ParseTemplate catches this and rethrows it as a TError with the template's name and the line.
struct LineProblem {
    QString text;
    QString hint;
};

[[noreturn]] void refuse(const QString &text, const QString &hint = {})
{
    throw LineProblem{text, hint};
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The codes below 0x20 and from 0x7F to 0x9F. All of them fit two hex digits, which the \xHH
// escape in quotedText depends on.
bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u < 0xA0);
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The value after "=": quoted (with its escapes) or bare up to a comment.
QString parseValue(QStringView rest)
{
    qsizetype i = 0;
    while (i < rest.size() && isBlank(rest[i]))
        ++i;
    if (i < rest.size() && rest[i] == QLatin1Char('"')) {
        QString value;
        for (++i; i < rest.size(); ++i) {
            const QChar c = rest[i];
            if (c == QLatin1Char('"')) {
                // After the closing quote a '#' starts a comment even with no blank before it,
                // unlike after a bare value.
                const QStringView after = rest.mid(i + 1).trimmed();
                if (!after.isEmpty() && !after.startsWith(QLatin1Char('#')))
                    refuse(QStringLiteral("после закрывающей кавычки лишний текст «%1»").arg(after.toString()),
                           QStringLiteral("После значения в кавычках можно только примечание: # ..."));
                return value;
            }
            if (c != QLatin1Char('\\')) {
                value += c;
                continue;
            }
            // A backslash that ends the line gives a null QChar, which matches no escape and is
            // refused below.
            const QChar next = i + 1 < rest.size() ? rest[i + 1] : QChar();
            if (next == QLatin1Char('"') || next == QLatin1Char('\\')) {
                value += next;
                ++i;
            } else if (next == QLatin1Char('x') && i + 3 < rest.size() && hexDigit(rest[i + 2]) >= 0
                       && hexDigit(rest[i + 3]) >= 0) {
                // The two digits give a Unicode code, not a byte of code page 1251: \x1B is 1 * 16
                // + 11 = 27. checkText still has to accept the character.
                value += QChar(hexDigit(rest[i + 2]) * 16 + hexDigit(rest[i + 3]));
                // With the loop's own ++i this passes all four characters of the escape.
                i += 3;
            } else {
                refuse(QStringLiteral("в кавычках неизвестная последовательность «\\%1»").arg(next),
                       QStringLiteral("В кавычках \\\" — кавычка, \\\\ — обратная косая черта, \\xHH — знак с кодом HH"));
            }
        }
        refuse(QStringLiteral("нет закрывающей кавычки"));
    }
    qsizetype end = i;
    // A '#' ends a bare value only at its start or after a blank: "a#b" stays whole, while "45 #
    // note" stops at the '#' and is trimmed to "45".
    while (end < rest.size() && !(rest[end] == QLatin1Char('#') && (end == i || isBlank(rest[end - 1]))))
        ++end;
    const QString value = rest.mid(i, end - i).trimmed().toString();
    // Trimming took the outer blanks, so a blank found here lies inside the value. It is refused
    // rather than guessed at, as is a stray quote.
    for (const QChar c : value) {
        if (isBlank(c))
            refuse(QStringLiteral("значение «%1» с пробелом без кавычек").arg(value),
                   QStringLiteral("Значение с пробелами пишется в двойных кавычках: \"%1\"").arg(value));
        if (c == QLatin1Char('"'))
            refuse(QStringLiteral("кавычка внутри значения «%1»").arg(value),
                   QStringLiteral("Значение с кавычками пишется целиком в кавычках, кавычка внутри — \\\""));
    }
    return value;
}

QString fieldName(const TFieldRef &ref)
{
    return QStringLiteral("«%1» (%2)").arg(DescribeRef(ref), FieldKey(ref));
}

// Every character must exist in the single-byte code page before the length is compared: only then
// does the count of characters equal the bytes the field needs. An empty text passes and clears
// the field.
void checkText(const QString &value, const TFieldRef &ref, const TFieldInfo &f)
{
    for (const QChar c : value)
        if (!InCp1251(c))
            refuse(QStringLiteral("знак «%1» (U+%2) не передаётся в кодовой странице контроллера (1251): поле %3")
                       .arg(c)
                       .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')), fieldName(ref)),
                   QStringLiteral("Контроллер хранит текст в кодовой странице 1251: русские и латинские буквы, "
                                  "цифры и обычные знаки"));
    if (value.size() > f.Capacity)
        refuse(QStringLiteral("текст «%1» длиннее поля %2: длина %3, предел %4")
                   .arg(value, fieldName(ref))
                   .arg(value.size())
                   .arg(f.Capacity));
}

qint64 checkNumber(const QString &value, const TFieldRef &ref, const TFieldInfo &f)
{
    if (value.isEmpty())
        refuse(QStringLiteral("нет значения поля %1").arg(fieldName(ref)),
               QStringLiteral("Допустимо: %1").arg(FieldRangeText(f)));
    // Tested before toLatin1, which would replace characters outside Latin-1 and so hide what was
    // typed.
    bool ascii = true;
    for (const QChar c : value)
        ascii = ascii && c.unicode() < 0x80;
    const auto n = ascii ? CfgText::ParseInt(value.toLatin1()) : std::nullopt;
    if (!n)
        refuse(QStringLiteral("«%1» — не целое число, а поле %2 — число").arg(value, fieldName(ref)),
               QStringLiteral("Допустимо: %1").arg(FieldRangeText(f)));
    if (!NumberInRange(f, *n))
        refuse(QStringLiteral("значение %1 вне пределов поля %2: допустимо %3").arg(value, fieldName(ref), FieldRangeText(f)));
    return *n;
}

// Turns one line into a checked value, with Text or Number set according to the field. seen maps
// each key already taken to its line; this only reads it, and ParseTemplate adds the key once the
// line has passed.
TTemplateValue parseLine(QStringView line, QHash<QString, int> &seen)
{
    // The first '=' divides the line, so a value may contain further ones.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        refuse(QStringLiteral("нет знака «=»"), QStringLiteral("Строка шаблона: КЛЮЧ = ЗНАЧЕНИЕ"));
    const QString key = line.left(eq).trimmed().toString();
    if (key.isEmpty())
        refuse(QStringLiteral("нет ключа перед «=»"), QStringLiteral("Строка шаблона: КЛЮЧ = ЗНАЧЕНИЕ"));
    const auto ref = FieldOfKey(key);
    if (!ref)
        refuse(QStringLiteral("неизвестный ключ «%1»").arg(key), KeysHint);
    // f is used without a null check, so FindField has to know every reference that FieldOfKey
    // returns.
    const TFieldInfo *f = FindField(ref->Page, ref->Field);
    TTemplateValue v;
    v.Ref = *ref;
    // The key as FieldKey spells it, not as typed, so that the search for duplicates compares one
    // spelling.
    v.Key = FieldKey(*ref);
    if (f->Kind == TFieldKind::Table)
        refuse(QStringLiteral("градуировочную таблицу (%1) шаблон не задаёт").arg(v.Key),
               QStringLiteral("Таблицы записываются командой table и из окна"));
    // value() gives 0 for a key not in the hash; lines count from 1, so 0 can only mean the key is
    // new.
    if (const int first = seen.value(v.Key))
        refuse(QStringLiteral("ключ %1 уже задан в строке %2").arg(v.Key).arg(first));
    const QString value = parseValue(line.mid(eq + 1));
    // A positive Capacity marks a string field, text or password; the others are numbers.
    if (f->Capacity > 0) {
        checkText(value, *ref, *f);
        v.Text = value;
    } else {
        v.Number = checkNumber(value, *ref, *f);
    }
    return v;
}

// Points into config itself, so writing through it changes the configuration. For a string field
// the first byte is the length, as StrToField expects.
uint8_t *fieldBytes(TTerminalConfig &config, const TFieldRef &ref, const TFieldInfo &f)
{
    // FieldData hands out the record's bytes read-only; config is ours to change here.
    return const_cast<uint8_t *>(FieldData(config, ref.Page, ref.Row, f));
}

// Writes a text with the escapes parseValue reads. An empty text becomes "" so that it shows as a
// value, a"b becomes "a\"b", and a tab becomes \x09, while plain spaces stay as they are inside
// the quotes.
QString quotedText(const QString &text)
{
    bool quote = text.isEmpty();
    for (const QChar c : text)
        quote = quote || isBlank(c) || isControl(c) || c == QLatin1Char('#') || c == QLatin1Char('"')
            || c == QLatin1Char('\\');
    if (!quote)
        return text;
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (isControl(c))
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

TTemplate ParseTemplate(const QByteArray &text, const QString &name)
{
    TTemplate t;
    t.Name = name;
    QHash<QString, int> seen;
    // Splitting the bytes before decoding is sound because a line feed never occurs inside a
    // multi-byte UTF-8 sequence, and it lets an encoding error name its line.
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        try {
            QByteArray bytes = lines.at(i);
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            if (i == 0 && bytes.startsWith("\xEF\xBB\xBF"))
                bytes.remove(0, 3);
            // Stateless makes a sequence cut off at the end of the line an error instead of
            // waiting for more input.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // decode only returns a proxy; converting it to QString does the work, so hasError has
            // to be asked after this line.
            const QString line = utf8.decode(bytes);
            if (utf8.hasError())
                refuse(QStringLiteral("текст не в кодировке UTF-8"), QStringLiteral("Сохраните шаблон в кодировке UTF-8"));
            const QStringView trimmed = QStringView(line).trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
                continue;
            // Gets the untrimmed line, as parseLine trims the key and parseValue handles the
            // blanks around the value.
            TTemplateValue v = parseLine(line, seen);
            v.Line = number;
            seen.insert(v.Key, number);
            t.Values << v;
        } catch (const LineProblem &p) {
            throw TError(QStringLiteral("Шаблон %1, строка %2: %3").arg(name).arg(number).arg(p.text), p.hint,
                         TErrorKind::Input);
        }
    }
    if (t.Values.isEmpty())
        throw TError(QStringLiteral("В шаблоне %1 нет ни одного поля").arg(name),
                     QStringLiteral("Строка шаблона: КЛЮЧ = ЗНАЧЕНИЕ. ") + KeysHint, TErrorKind::Input);
    return t;
}

void ApplyTemplate(const TTemplate &t, TTerminalConfig &config)
{
    for (const TTemplateValue &v : t.Values) {
        const TFieldInfo *f = FindField(v.Ref.Page, v.Ref.Field);
        // A negative Offset means the field has no bytes in the record, so there is nothing to
        // set.
        if (!f || f->Offset < 0)
            continue;
        uint8_t *bytes = fieldBytes(config, v.Ref, *f);
        if (f->Capacity > 0) {
            // Bytes after a shorter new text keep their old content, which is why
            // TemplateDifferences compares strings as text.
            StrToField(v.Text, bytes, f->Capacity);
        } else if (v.Number) {
            // The conversion keeps two's complement: -1 in a one-byte field is stored as FF, and
            // 9600 in a four-byte field as 80 25 00 00. Width must not exceed the 8 bytes of raw.
            const uint64_t raw = uint64_t(*v.Number); // the low bytes, little-endian as the image holds them
            std::memcpy(bytes, &raw, size_t(f->Width));
        }
    }
}

QList<TTemplateDifference> TemplateDifferences(const TTemplate &t, const TTerminalConfig &config)
{
    QList<TTemplateDifference> out;
    // Applying the template to a copy lets FieldNumber read both numbers from their stored form,
    // with the same width and sign, and leaves the caller's config alone.
    TTerminalConfig wanted = config;
    ApplyTemplate(t, wanted);
    for (const TTemplateValue &v : t.Values) {
        const TFieldInfo *f = FindField(v.Ref.Page, v.Ref.Field);
        if (!f || f->Offset < 0)
            continue;
        TTemplateDifference d;
        d.Ref = v.Ref;
        d.Key = v.Key;
        d.Caption = DescribeRef(v.Ref);
        if (f->Capacity > 0) {
            const QString held = FieldToStr(FieldData(config, v.Ref.Page, v.Ref.Row, *f), f->Capacity);
            if (held == v.Text)
                continue;
            d.Held = held;
            d.Wanted = v.Text;
            // Replaces both texts set just above, so that no password reaches the report. The two
            // are known to differ here: an empty one against a set one reads "пусто" and "задан",
            // two set ones "задан" and "задан (другой)".
            if (f->Kind == TFieldKind::Password) {
                d.Held = held.isEmpty() ? QStringLiteral("пусто") : QStringLiteral("задан");
                d.Wanted = v.Text.isEmpty() ? QStringLiteral("пусто")
                    : held.isEmpty()        ? QStringLiteral("задан")
                                            : QStringLiteral("задан (другой)");
            }
        } else {
            const auto held = FieldNumber(config, v.Ref);
            const auto want = FieldNumber(wanted, v.Ref);
            if (held == want)
                continue;
            d.Numeric = true;
            d.Held = QString::number(held.value_or(0));
            d.Wanted = QString::number(want.value_or(0));
            // A plain number reads the same on the pages, so only the other kinds get a shown
            // form.
            if (f->Kind != TFieldKind::Number) {
                d.HeldShown = FieldValueText(config, v.Ref);
                d.WantedShown = FieldValueText(wanted, v.Ref);
            }
        }
        out << d;
    }
    return out;
}

QString FormatTemplateDifference(const TTemplateDifference &d)
{
    const TFieldInfo *f = FindField(d.Ref.Page, d.Ref.Field);
    const bool text = f && f->Kind == TFieldKind::Text;
    // Text goes in «» so that an empty one stays visible; a password's words are not the value
    // itself and go without. A code is followed by its shown form unless that is empty or
    // identical.
    const auto value = [&](const QString &v, const QString &shown) {
        if (text)
            return QStringLiteral("«%1»").arg(v);
        return shown.isEmpty() || shown == v ? v : QStringLiteral("%1 (%2)").arg(v, shown);
    };
    return QStringLiteral("%1 [%2]: %3 → %4")
        .arg(d.Caption, d.Key, value(d.Held, d.HeldShown), value(d.Wanted, d.WantedShown));
}

std::optional<QString> TemplateValueText(const TTerminalConfig &config, const TFieldRef &ref)
{
    const TFieldInfo *f = FindField(ref.Page, ref.Field);
    if (!f || f->Offset < 0)
        return std::nullopt;
    // Passwords take this branch too and come out as stored, not as the words TemplateDifferences
    // uses.
    if (f->Capacity > 0)
        return quotedText(FieldToStr(FieldData(config, ref.Page, ref.Row, *f), f->Capacity));
    return QString::number(FieldNumber(config, ref).value_or(0));
}
