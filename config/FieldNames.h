#pragma once
// The names the configuration pages give to the image's fields: page
// captions, row and column captions, and the captions of coded values. One
// copy, shared by the window's pages, the difference list and the checks of a
// whole configuration.
#include "TerminalConfig.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// A pick list: items shown to the user and the key stored for each.
struct TPickList {
    QStringList keys;
    QStringList items;
};

// The coded values' captions, in the order the pages offer them.
const TPickList &PortList();      // 1 "RS232", 2 "RS485-1", 3 "RS485-2", 4 "UART"
const TPickList &GaugeTypeList(); // a tank's level gauge type
const TPickList &PumpTypeList();  // a dispenser's controller type
const TPickList &OnOffList();     // 1 "вкл", 0 "выкл"
const TPickList &BaudRateList();  // the nine rates, each its own key
const TPickList &ParityList();    // 0 "NO", 1 "ODD", 2 "EVEN"
const TPickList &StopBitsList();  // 0 "1", 1 "2"
const TPickList &CutTypeList();   // 0 "нет", 1 "частичная", 2 "полная"
const TPickList &YesNoList();     // 0 "нет", 1 "да"
// The item whose key is value, or nothing when no key matches.
std::optional<QString> PickCaption(const TPickList &list, qint64 value);

// The configuration pages, in the order of the window's page tree.
enum class TPage { Station, Fuels, Tanks, Pumps, Modem, Printer, Www, Host, Users };
constexpr int PageCount = 9;

// "Регистрационная информация", "Виды топлива", "Резервуары", "ТРК", "Модем",
// "Принтер", "WWW", "Хост", "Пользователи".
QString PageCaption(TPage page);
// The page's section as the .cfg file names its element: "azsinfo", "fuels",
// "tanks", "pumps", "modem", "printer", "www", "host", "users".
QString PageSection(TPage page);
// Rows of a grid page (10 fuels, 16 tanks, 8 dispensers); 0 for a page of single controls.
int PageRows(TPage page);
// A grid row as its "#" column shows it ("3" for row 2); empty for a page of single controls.
QString RowCaption(TPage page, int row);

// A place on a page: the page, the grid row (-1 on a page of single
// controls) and the controller's field name ("fuel_idx", "apn"; "tbl" for a
// tank's calibration table). The window goes to that page and cell.
struct TFieldRef {
    TPage Page = TPage::Station;
    int Row = -1;
    QString Field;

    friend bool operator==(const TFieldRef &a, const TFieldRef &b)
    {
        return a.Page == b.Page && a.Row == b.Row && a.Field == b.Field;
    }
};

enum class TFieldKind {
    Check,    // a grid's check box: 1 ticked, 0 clear
    Number,   // an integer cell or number box
    Choice,   // a fixed pick list (Choices)
    Text,     // a text box or cell over a string field
    Password, // a password box: never shown in the clear
    FuelRef,  // a tank's fuel: a fuel slot, -1 none
    TankRef,  // a nozzle's tank: a tank slot, -1 none
    Table,    // a tank's calibration table (not in the image)
};

// One field as a page shows it and as the image holds it.
struct TFieldInfo {
    const char *Field;    // the controller's name
    QString Upper;        // a grid's shared upper title, empty when the title stands alone
    QString Caption;      // column title or label, without the label's colon
    TFieldKind Kind;
    const TPickList *Choices; // for Choice
    int Offset;           // within the record; -1 for the table
    int Width;            // bytes; a string field's whole N + 1
    bool Signed;
    int Capacity;         // a string field's N, 0 otherwise
    // Within the record's key (FieldKeys.h): the .cfg attribute ("hmax"),
    // "adapter.type" for an attribute of the record's `adapter` element.
    const char *Key;
    // What the value is counted in ("мм", "мин", "бит/с"); empty where the
    // controller takes the number as it is and no unit is known.
    QString Unit = {};
    // What the field is for, in a sentence: the field's tool tip begins with it.
    QString Meaning = {};
};

// The fields of a page in the page's order (grid columns left to right,
// controls top to bottom). Every field of the image is on a page.
const std::vector<TFieldInfo> &PageFields(TPage page);
const TFieldInfo *FindField(TPage page, QStringView field);
// "Hmax", "Уровнемер Тип", "Пистолет->Резервуар 2", "Состояние"; the grids'
// untitled check column is "Используется". The field name when the page has no such field.
QString FieldCaption(TPage page, QStringView field);
// "Резервуары, 3, Hmax" or "Модем, APN".
QString DescribeRef(const TFieldRef &ref);
// A value with the field's unit after it: "2000 мм"; the value alone when
// the field has no unit or the value is empty.
QString WithUnit(const TFieldInfo &field, const QString &value);

// Where a page's record (of grid row `row`) starts in the 898-byte image.
int RecordImageOffset(TPage page, int row = 0);
// The field that holds image byte `offset`; Field is empty for a spare byte
// (Page and Row then name the record the spare bytes follow).
TFieldRef FieldAtImageOffset(int offset);

// The field's bytes inside config (its record's row `row`; -1 or 0 on a page of single controls).
const uint8_t *FieldData(const TTerminalConfig &config, TPage page, int row, const TFieldInfo &field);
// A numeric field's value (sign as the image holds it); nothing for text and table.
std::optional<qint64> FieldNumber(const TTerminalConfig &config, const TFieldRef &ref);
// A field's value as the page shows it: a choice's caption (a code no list
// holds as its number), a check as "да"/"нет", a text as it reads, a password
// as "задан" or "пусто", a tank's fuel as the fuel's name ("-" for none), a
// nozzle's tank as "3 [ДТ]" ("-" for none).
QString FieldValueText(const TTerminalConfig &config, const TFieldRef &ref);
