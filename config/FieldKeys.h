#pragma once
// Every field's stable key, made of the .cfg file's own element and attribute
// names, and the values it may take. Scripts, templates and the keyed
// listings name fields by these keys:
//
//   azsinfo.name   www.server   host.timeout   users.admin_psw
//   fuels.2.name   tanks.3.hmax   tanks.3.adapter.type   pumps.7.P1
//
// A grid row's number in a key is the record's `index` as the file writes it
// (from 0: fuels.2 is the third fuel, row "3" of its page); a gauge's or a
// dispenser controller's field is an attribute of the record's `adapter`
// element. The printer's cut_type and copy_doc, which the file does not
// carry, go by the controller's names; a tank's calibration table is
// tanks.N.tbl. The keys come from the one field table (FieldNames.h).
#include "FieldNames.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// "tanks.3.adapter.type" for tank 3's gauge type; empty for a field no page has.
QString FieldKey(const TFieldRef &ref);
// The field of a key: the case of its letters does not matter; nothing
// when no field has that key (a row past the page's rows included).
std::optional<TFieldRef> FieldOfKey(QStringView key);
// Every field's place in the order the pages list them (pages in the tree's
// order, grid rows in order, fields as the page lays them out); tables too.
QList<TFieldRef> AllFieldRefs();

// The values a field may take.
struct TFieldRange {
    qint64 Min = 0;       // a number's least and greatest
    qint64 Max = 0;
    QStringList Allowed;  // a choice's codes; empty when any number from Min to Max goes
    int Capacity = 0;     // a text's most characters (code page 1251); 0 for a number
};
// Numbers by the width of their bytes, a check 0 or 1, a choice its codes
// (a port also 0, "none"; a baud rate any rate from 0), a tank's fuel -1..9, a nozzle's tank -1..15; a
// text and a password by their capacity. Nothing for a table.
std::optional<TFieldRange> FieldRange(const TFieldInfo &field);
// Whether a number is one the field may take (false for a text or a table).
bool NumberInRange(const TFieldInfo &field, qint64 value);
// As a user reads it: "0–65535", "0 — нет, 1 — RS232, 2 — RS485-1, ...",
// "-1–9 (-1 — нет)", "текст до 31 знака"; for a table "градуировочная таблица".
QString FieldRangeText(const TFieldInfo &field);

// A field's tool tip: what it is for, its unit, the values it may take and
// its key, a line each ("Ключ: tanks.N.hmax" for a grid's column, row < 0).
QString FieldToolTip(TPage page, const TFieldInfo &field, int row = -1);
