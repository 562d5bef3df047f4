#pragma once
// Two configurations (image and calibration tables) compared field by field
// into the differences a user reads: each named as the pages name it, with
// the old and the new value in the pages' form.
#include "FieldNames.h"
#include "TankTable.h"
#include "TerminalConfig.h"

#include <QList>
#include <QString>

struct TDifference {
    TFieldRef Ref;  // where the window goes: page, grid row, field ("tbl" for a table)
    QString Page;   // "Резервуары"
    QString Row;    // "3" (the grid's "#"); empty on a page of single controls
    QString Column; // "Hmax", "Уровнемер Тип", "Град. табл., уровни 100–150"
    QString Old;    // "2000", "RS485-1", "ДТ"; a password "задан"/"пусто"
    QString New;
};

// Every field of the image in page order (pages in the tree's order, grid
// rows in order, fields as the page lays them out), then the tables.
//
// Values read as the page shows them (FieldValueText). A password is never
// shown: "пусто", "задан", and "задан (другой)" for a changed one. Where two
// different codes read the same (two fuels of one name), the codes follow in
// brackets. The bytes after a text that the image holds but no page shows
// are named by the field's name: "apn (байты после текста)", in hexadecimal.
// Spare bytes between records are not configuration and are not compared.
//
// Tables: table i is compared only when it is Loaded on both sides (a table
// not loaded is not known, and saying "0 → 1500" for 400 levels would be
// untrue); the safe write reads the controller's table for every table it is
// about to send, so each table a write sends is compared. Changed levels are
// grouped into runs of consecutive levels: "Град. табл., уровень 120" or
// "Град. табл., уровни 100–150" (levels are 10 × entry), with the volumes of
// the run ("1200, 1300"; a run of more than five as "first, second, …, last
// (N значений)").
QList<TDifference> CompareConfigs(const TTerminalConfig &before, const TTankTables &beforeTables,
                                  const TTerminalConfig &after, const TTankTables &afterTables);

// One line: "Резервуары, 3, Hmax: 2000 мм → 2500 мм" (a value with its field's unit); texts in «»:
// "Модем, APN: «internet» → «www.kyivstar.net»". withKey puts the field's key
// (FieldKeys.h) beside its caption: "Резервуары, 3, Hmax [tanks.2.hmax]: 2000 мм → 2500 мм".
QString FormatDifference(const TDifference &d, bool withKey = false);
