#pragma once
// A template: the settings a company wants on every station of a group, as a
// UTF-8 text file of KEY = VALUE lines (FieldKeys.h for the keys):
//
//   # the exchange server moved
//   www.server = "exchange.tarn.example"
//   host.timeout = 45
//   fuels.2.name = "АИ-95"
//
// Blank lines and lines starting with '#' are comments, and so is what
// follows a '#' after a blank outside quotes. A value is written as the .cfg
// writes it: a number in decimal, a choice by its code, a text as it reads; a
// text with blanks, a '#' or a quote goes in double quotes, where \" is a
// quote and \\ a backslash. Each key once.
#include "FieldNames.h"
#include "TerminalConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct TTemplateValue {
    TFieldRef Ref;
    QString Key;                 // as FieldKey gives it
    int Line = 0;                // in the file, from 1
    std::optional<qint64> Number; // a numeric field's value
    QString Text;                // a text or a password field's value
};

struct TTemplate {
    QString Name; // the file as the user named it
    QList<TTemplateValue> Values;
};

// Parses and checks a template. Raises TError (kind Input) "Шаблон NAME,
// строка N: ..." for the first line that is not KEY = VALUE, names no field
// (or a table), repeats a key, or holds a value the field cannot take: a
// number out of its range or not a number, a text longer than the field or
// with a character code page 1251 cannot hold, bytes that are not UTF-8. A
// template without any value is refused too.
[[nodiscard]] TTemplate ParseTemplate(const QByteArray &text, const QString &name);

// Sets each of the template's fields in config; the other fields stay.
void ApplyTemplate(const TTemplate &t, TTerminalConfig &config);

// A field that a configuration holds other than the template wants.
struct TTemplateDifference {
    TFieldRef Ref;
    QString Key;
    QString Caption;   // "Хост, Таймаут" (DescribeRef)
    bool Numeric = false;
    // As the template writes them: "45", "АИ-95"; a password only as
    // "пусто", "задан" or "задан (другой)".
    QString Held;
    QString Wanted;
    // As the pages show a coded value ("RS485-1", "да", "ДТ"); empty where it
    // reads as Held and Wanted do.
    QString HeldShown;
    QString WantedShown;
};

// The template's fields that config holds otherwise, in the template's order.
// A text compares by its text (the bytes after it do not count).
[[nodiscard]] QList<TTemplateDifference> TemplateDifferences(const TTemplate &t, const TTerminalConfig &config);

// "Хост, Таймаут [host.timeout]: 30 → 45", "Принтер, Порт [printer.port]: 1 (RS232) → 2 (RS485-1)",
// "WWW, Сервер [www.server]: «a.example» → «b.example»".
QString FormatTemplateDifference(const TTemplateDifference &d);

// A field's value as a template line writes it (a text quoted where it
// must be); nothing for a table.
std::optional<QString> TemplateValueText(const TTerminalConfig &config, const TFieldRef &ref);
