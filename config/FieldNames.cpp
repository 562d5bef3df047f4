/*
 * Builds the table that describes each field of the configuration, and reads values out of a
 * configuration through it. pageInfo places every page's records twice, in the image and in
 * TTerminalConfig, while buildFields takes each field's offset, width and sign from the record
 * structs. PageFields assembles the descriptions once, on first use, and FindField looks them up
 * for the captions and the value readers. FieldNumber and FieldValueText go from a reference to a
 * value, and FieldAtImageOffset goes from an image byte back to a reference. The tables are not
 * changed after they are built, so pointers into them stay valid.
 */
#include "FieldNames.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <cstring>

namespace {

const QString kUsed = QStringLiteral("Используется");

// Where a page's records lie, in two address spaces: imageOffset and imageStride serve the image,
// memberOffset and recordSize serve the struct in memory. They are kept apart so that rows in the
// image may be spaced wider than the struct's size.
struct TPageInfo {
    QString caption;
    const char *section;  // the .cfg file's element

    // Must agree with the length of the matching array in TTerminalConfig, because recordOf steps
    // through that array by row.
    int rows;             // 0: single controls
    int imageOffset;      // of the first record
    int imageStride;      // between rows
    size_t memberOffset;  // of the first record in TTerminalConfig
    size_t recordSize;
};

// The entries stand in the order of TPage, since the page's number is the index; a page added to
// the enum needs its entry at the same position and a larger PageCount.
const TPageInfo &pageInfo(TPage page)
{
    using namespace ConfigImage;
    static const TPageInfo pages[PageCount] = {
        {QStringLiteral("Регистрационная информация"), "azsinfo", 0, AzsInfo, 0, offsetof(TTerminalConfig, azsinfo),
         sizeof(TStationInfo)},
        {QStringLiteral("Виды топлива"), "fuels", 10, Fuels, FuelStride, offsetof(TTerminalConfig, fuels), sizeof(TFuelRec)},
        {QStringLiteral("Резервуары"), "tanks", 16, Tanks, TankStride, offsetof(TTerminalConfig, tanks), sizeof(TTankRec)},
        {QStringLiteral("ТРК"), "pumps", 8, Pumps, PumpStride, offsetof(TTerminalConfig, pumps), sizeof(TPumpRec)},
        {QStringLiteral("Модем"), "modem", 0, Modem, 0, offsetof(TTerminalConfig, modem), sizeof(TModemRec)},
        {QStringLiteral("Принтер"), "printer", 0, Printer, 0, offsetof(TTerminalConfig, printer), sizeof(TPrinterRec)},
        {QStringLiteral("WWW"), "www", 0, Www, 0, offsetof(TTerminalConfig, www), sizeof(TWwwRec)},
        {QStringLiteral("Хост"), "host", 0, Host, 0, offsetof(TTerminalConfig, host), sizeof(THostRec)},
        {QStringLiteral("Пользователи"), "users", 0, Users, 0, offsetof(TTerminalConfig, users), sizeof(TUsersRec)},
    };
    return pages[int(page)];
}

// Describes an integer member. Offset, width and sign come from the struct itself, so changing a
// member's type also changes the limits FieldRange derives. The member's name serves as both Field
// and Key, so renaming a member renames its key in scripts and templates.
#define NUM(rec, f, cap) TFieldInfo{#f, {}, cap, TFieldKind::Number, nullptr, int(offsetof(rec, f)), \
    int(sizeof(rec::f)), std::is_signed_v<decltype(rec::f)>, 0, #f, {}, {}}
// As NUM, but with a pick list. The macro takes the list function's name, calls it and stores the
// address of the static list it returns; comparisons such as Choices == &BaudRateList() depend on
// that address.
#define CHOICE(rec, f, cap, list) TFieldInfo{#f, {}, cap, TFieldKind::Choice, &list(), int(offsetof(rec, f)), \
    int(sizeof(rec::f)), std::is_signed_v<decltype(rec::f)>, 0, #f, {}, {}}
// Describes a char array. Its last byte is kept out of the capacity, so an array of 32 bytes holds
// a text of 31. The capacity above 0 is also what tells a string field from a number in
// FieldNumber and NumberInRange.
#define TEXT(rec, f, cap) TFieldInfo{#f, {}, cap, TFieldKind::Text, nullptr, int(offsetof(rec, f)), \
    int(sizeof(rec::f)), false, int(sizeof(rec::f)) - 1, #f, {}, {}}

// Puts a shared upper title on the named fields. The array always has five places; unused ones are
// null and are skipped, as strcmp must not be given null.
std::vector<TFieldInfo> withUpper(std::vector<TFieldInfo> fields, const char *const (&names)[5], const QString &upper)
{
    for (TFieldInfo &f : fields)
        for (const char *n : names)
            if (n && std::strcmp(f.Field, n) == 0)
                f.Upper = upper;
    return fields;
}

// The gauge's and the dispenser controller's fields sit in the record's
// `adapter` element of the .cfg, under their own attribute names.
std::vector<TFieldInfo> withAdapterKeys(std::vector<TFieldInfo> fields)
{
    // Only Key changes. Field keeps the controller's name, so FindField still answers to
    // "adapter_type" while the text key reads "tanks.3.adapter.type".
    static const char *const keys[][2] = {{"adapter_type", "adapter.type"},
                                           {"adapter_comport_no", "adapter.port"},
                                           {"adapter_adr", "adapter.adr"},
                                           {"adapter_h0", "adapter.h0"}};
    for (TFieldInfo &f : fields)
        for (const auto &[field, key] : keys)
            if (std::strcmp(f.Field, field) == 0)
                f.Key = key;
    return fields;
}

// Each field's unit and what it is for. Levels (and so a table's rows) are
// counted in millimetres, rates in bits per second, the web exchange's period
// in minutes; the time-outs go to the controller as they are, in its own unit.
std::vector<TFieldInfo> withDescriptions(TPage page, std::vector<TFieldInfo> fields)
{
    struct TText {
        TPage page;
        const char *field;
        const char *unit;
        const char *meaning;
    };
    // Rows are matched by page and field together, because names repeat with different meanings:
    // "port" is a controller port for the modem and a server port on the web page. A field without
    // a matching row is left with no unit and no meaning.
    static const TText texts[] = {
        {TPage::Station, "organization", "", "Организация, которой принадлежит АЗС"},
        {TPage::Station, "name", "", "Название или номер АЗС"},
        {TPage::Station, "address", "", "Адрес АЗС"},
        {TPage::Fuels, "active", "", "Вид топлива используется"},
        {TPage::Fuels, "code", "", "Код вида топлива"},
        {TPage::Fuels, "name", "", "Наименование вида топлива"},
        {TPage::Tanks, "active", "", "Резервуар используется"},
        {TPage::Tanks, "fuel_idx", "", "Вид топлива в резервуаре"},
        {TPage::Tanks, "hmin", "мм", "Наименьший уровень в резервуаре"},
        {TPage::Tanks, "hmax", "мм", "Наибольший уровень в резервуаре; до него идут строки градуировочной таблицы"},
        {TPage::Tanks, "adapter_type", "", "Тип уровнемера резервуара"},
        {TPage::Tanks, "adapter_comport_no", "", "Порт контроллера, к которому подключён уровнемер"},
        {TPage::Tanks, "adapter_adr", "", "Адрес уровнемера на его порту"},
        {TPage::Tanks, "adapter_h0", "мм", "Поправка уровнемера H0"},
        {TPage::Tanks, "tbl", "", "Градуировочная таблица: объём на каждые 10 мм уровня"},
        {TPage::Pumps, "active", "", "ТРК используется"},
        {TPage::Pumps, "adapter_type", "", "Тип контроллера ТРК"},
        {TPage::Pumps, "adapter_comport_no", "", "Порт контроллера, к которому подключена ТРК"},
        {TPage::Pumps, "adapter_adr", "", "Адрес контроллера ТРК на его порту"},
        {TPage::Pumps, "P1", "", "Резервуар, из которого берёт топливо пистолет 1"},
        {TPage::Pumps, "P2", "", "Резервуар, из которого берёт топливо пистолет 2"},
        {TPage::Pumps, "P3", "", "Резервуар, из которого берёт топливо пистолет 3"},
        {TPage::Pumps, "P4", "", "Резервуар, из которого берёт топливо пистолет 4"},
        {TPage::Pumps, "P5", "", "Резервуар, из которого берёт топливо пистолет 5"},
        {TPage::Modem, "active", "", "Модем включён или выключен"},
        {TPage::Modem, "port", "", "Порт контроллера, к которому подключён модем"},
        {TPage::Modem, "apn", "", "Точка доступа GPRS"},
        {TPage::Modem, "cusd", "", "Строка запроса CUSD"},
        {TPage::Modem, "admin_tel", "", "Телефон администратора"},
        {TPage::Printer, "active", "", "Принтер чеков включён или выключен"},
        {TPage::Printer, "port", "", "Порт контроллера, к которому подключён принтер"},
        {TPage::Printer, "baudrate", "бит/с", "Скорость обмена с принтером"},
        {TPage::Printer, "parity", "", "Чётность обмена с принтером"},
        {TPage::Printer, "stopbits", "", "Стоп-биты обмена с принтером"},
        {TPage::Printer, "timeout", "", "Таймаут принтера; контроллер получает число как есть, в своих единицах"},
        {TPage::Printer, "adr", "", "Адрес принтера на его порту"},
        {TPage::Printer, "cut_type", "", "Обрезка бумаги после чека"},
        {TPage::Printer, "copy_doc", "", "Печатать копию чека"},
        {TPage::Www, "active", "", "Обмен с веб-сервером включён или выключен"},
        {TPage::Www, "server", "", "Имя веб-сервера"},
        {TPage::Www, "port", "", "Порт веб-сервера"},
        {TPage::Www, "sync_time", "мин", "Период обмена с веб-сервером"},
        {TPage::Host, "active", "", "Связь с компьютером (хостом) включена или выключена"},
        {TPage::Host, "port", "", "Порт контроллера, к которому подключён хост"},
        {TPage::Host, "baudrate", "бит/с", "Скорость обмена с хостом"},
        {TPage::Host, "parity", "", "Чётность обмена с хостом"},
        {TPage::Host, "stopbits", "", "Стоп-биты обмена с хостом"},
        {TPage::Host, "timeout", "", "Таймаут связи с хостом; контроллер получает число как есть, в своих единицах"},
        {TPage::Host, "adr", "", "Адрес контроллера на линии хоста"},
        {TPage::Users, "admin_psw", "", "Пароль администратора"},
        {TPage::Users, "oper_psw", "", "Пароль оператора"},
    };
    // Compares each field with each row, which is cheap enough because PageFields runs it once per
    // page.
    for (TFieldInfo &f : fields)
        for (const TText &t : texts)
            if (t.page == page && std::strcmp(f.Field, t.field) == 0) {
                // The table holds narrow literals, so they must be compiled as UTF-8 for the
                // Cyrillic to come out right.
                f.Unit = QString::fromUtf8(t.unit);
                f.Meaning = QString::fromUtf8(t.meaning);
            }
    return fields;
}

// Lists a page's fields with their captions and kinds. The order here is the order of PageFields,
// and so that of AllFieldRefs as well.
std::vector<TFieldInfo> buildFields(TPage page)
{
    switch (page) {
    case TPage::Station:
        return {TEXT(TStationInfo, organization, QStringLiteral("Организация")),
                TEXT(TStationInfo, name, QStringLiteral("АЗС")),
                TEXT(TStationInfo, address, QStringLiteral("Адрес"))};
    case TPage::Fuels: {
        auto active = NUM(TFuelRec, active, kUsed);
        // NUM supplies the place and width; the kind is then changed so that the range becomes
        // 0..1 and not all the byte width allows.
        active.Kind = TFieldKind::Check;
        return {active, NUM(TFuelRec, code, QStringLiteral("Код")),
                TEXT(TFuelRec, name, QStringLiteral("Наименование"))};
    }
    case TPage::Tanks: {
        auto active = NUM(TTankRec, active, kUsed);
        active.Kind = TFieldKind::Check;
        auto fuel = NUM(TTankRec, fuel_idx, QStringLiteral("Вид топлива"));
        // The value is a fuel slot, so it is limited to -1..9 and shown as the fuel's name.
        fuel.Kind = TFieldKind::FuelRef;
        const char *const gauge[5] = {"adapter_type", "adapter_comport_no", "adapter_adr", "adapter_h0", nullptr};
        // The table entry closes the list with Offset -1 and Width 0, as it has no bytes in the
        // record. FieldNumber and FieldAtImageOffset test for the negative offset and pass it
        // over.
        return withUpper({active, fuel, NUM(TTankRec, hmin, QStringLiteral("Hmin")),
                          NUM(TTankRec, hmax, QStringLiteral("Hmax")),
                          CHOICE(TTankRec, adapter_type, QStringLiteral("Тип"), GaugeTypeList),
                          CHOICE(TTankRec, adapter_comport_no, QStringLiteral("Порт"), PortList),
                          NUM(TTankRec, adapter_adr, QStringLiteral("Адрес")),
                          NUM(TTankRec, adapter_h0, QStringLiteral("H0")),
                          TFieldInfo{"tbl", {}, QStringLiteral("Град. табл."), TFieldKind::Table, nullptr, -1, 0,
                                     false, 0, "tbl", {}, {}}},
                         gauge, QStringLiteral("Уровнемер"));
    }
    case TPage::Pumps: {
        auto active = NUM(TPumpRec, active, kUsed);
        active.Kind = TFieldKind::Check;
        std::vector<TFieldInfo> fields{active, CHOICE(TPumpRec, adapter_type, QStringLiteral("Тип"), PumpTypeList),
                                       CHOICE(TPumpRec, adapter_comport_no, QStringLiteral("Порт"), PortList),
                                       NUM(TPumpRec, adapter_adr, QStringLiteral("Адрес"))};
        // Three names are used here against the gauge's four, so two places stay null.
        const char *const controller[5] = {"adapter_type", "adapter_comport_no", "adapter_adr", nullptr, nullptr};
        fields = withUpper(std::move(fields), controller, QStringLiteral("Контроллер"));
        std::vector<TFieldInfo> nozzles{NUM(TPumpRec, P1, QStringLiteral("1")), NUM(TPumpRec, P2, QStringLiteral("2")),
                                        NUM(TPumpRec, P3, QStringLiteral("3")), NUM(TPumpRec, P4, QStringLiteral("4")),
                                        NUM(TPumpRec, P5, QStringLiteral("5"))};
        // The nozzles are appended after withUpper has run and get their own upper title. Their
        // captions are bare digits, which makes sense only together with that title.
        for (TFieldInfo &n : nozzles) {
            n.Kind = TFieldKind::TankRef;
            n.Upper = QStringLiteral("Пистолет->Резервуар");
            fields.push_back(n);
        }
        return fields;
    }
    case TPage::Modem:
        // The state is a pick list here, not a check as in the grids, so it reads "вкл" or "выкл"
        // where a grid's reads "да" or "нет".
        return {CHOICE(TModemRec, active, QStringLiteral("Состояние"), OnOffList),
                CHOICE(TModemRec, port, QStringLiteral("Порт"), PortList), TEXT(TModemRec, apn, QStringLiteral("APN")),
                TEXT(TModemRec, cusd, QStringLiteral("CUSD")),
                TEXT(TModemRec, admin_tel, QStringLiteral("Админ. тел"))};
    case TPage::Printer:
        return {CHOICE(TPrinterRec, active, QStringLiteral("Состояние"), OnOffList),
                CHOICE(TPrinterRec, port, QStringLiteral("Порт"), PortList),
                CHOICE(TPrinterRec, baudrate, QStringLiteral("Скорость"), BaudRateList),
                CHOICE(TPrinterRec, parity, QStringLiteral("Четность"), ParityList),
                CHOICE(TPrinterRec, stopbits, QStringLiteral("Стоп-бит"), StopBitsList),
                NUM(TPrinterRec, timeout, QStringLiteral("Таймаут")), NUM(TPrinterRec, adr, QStringLiteral("Адрес")),
                CHOICE(TPrinterRec, cut_type, QStringLiteral("Обрезка"), CutTypeList),
                CHOICE(TPrinterRec, copy_doc, QStringLiteral("Копия чека"), YesNoList)};
    case TPage::Www:
        // The server's port is a plain number limited by its width, unlike the port fields on
        // other pages, which choose from PortList.
        return {CHOICE(TWwwRec, active, QStringLiteral("Состояние"), OnOffList),
                TEXT(TWwwRec, server, QStringLiteral("Сервер")), NUM(TWwwRec, port, QStringLiteral("Порт")),
                NUM(TWwwRec, sync_time, QStringLiteral("Период обмена"))};
    case TPage::Host:
        return {CHOICE(THostRec, active, QStringLiteral("Состояние"), OnOffList),
                CHOICE(THostRec, port, QStringLiteral("Порт"), PortList),
                CHOICE(THostRec, baudrate, QStringLiteral("Скорость"), BaudRateList),
                CHOICE(THostRec, parity, QStringLiteral("Четность"), ParityList),
                CHOICE(THostRec, stopbits, QStringLiteral("Стоп-бит"), StopBitsList),
                NUM(THostRec, timeout, QStringLiteral("Таймаут")), NUM(THostRec, adr, QStringLiteral("Адрес"))};
    case TPage::Users: {
        auto admin = TEXT(TUsersRec, admin_psw, QStringLiteral("Администратор"));
        auto oper = TEXT(TUsersRec, oper_psw, QStringLiteral("Оператор"));
        // The capacity set by TEXT stays, so the length limit is that of a text; the kind is what
        // makes FieldValueText hide the contents.
        admin.Kind = oper.Kind = TFieldKind::Password;
        return {admin, oper};
    }
    }
    // Reached only for a value outside the enum, since each page returns from its own case.
    return {};
}

#undef NUM
#undef CHOICE
#undef TEXT

std::vector<TFieldInfo> pageFields(TPage page)
{
    // Adapter keys are given only to tanks and pumps, the pages whose records have such fields.
    // Descriptions are matched by Field, which withAdapterKeys leaves alone, so these two steps do
    // not depend on each other's order.
    std::vector<TFieldInfo> fields = buildFields(page);
    if (page == TPage::Tanks || page == TPage::Pumps)
        fields = withAdapterKeys(std::move(fields));
    return withDescriptions(page, std::move(fields));
}

// Finds a record's first byte inside config: tank row 3 lies at the tanks' member offset plus
// three times sizeof(TTankRec). Row -1 counts as 0, which suits single-control pages. There is no
// upper check, so callers test the row first, and the pointer lives only as long as config.
const uint8_t *recordOf(const TTerminalConfig &config, TPage page, int row)
{
    const TPageInfo &p = pageInfo(page);
    return reinterpret_cast<const uint8_t *>(&config) + p.memberOffset + size_t(std::max(row, 0)) * p.recordSize;
}

// A single-control page accepts only a negative row, so 0 is refused there, although
// RecordImageOffset and recordOf would treat it like -1.
bool validRow(TPage page, int row)
{
    const int rows = PageRows(page);
    return rows == 0 ? row < 0 : row >= 0 && row < rows;
}

} // namespace

// Built on first use and never copied, so its address identifies it; FieldRange uses that to add
// the code 0. As 0 is not a key here, PickCaption finds nothing for it and FieldValueText shows a
// plain "0".
const TPickList &PortList()
{
    static const TPickList list{{"1", "2", "3", "4"}, {"RS232", "RS485-1", "RS485-2", "UART"}};
    return list;
}

// The codes are not in numeric order: 6 stands before 4, so code 6 is item 4 and code 4 is item 5.
// Look a caption up by key, never by using the code as an index, and insert new types at the same
// position in both lists.
const TPickList &GaugeTypeList()
{
    static const TPickList list{{"0", "1", "2", "3", "6", "4", "7", "8"},
                                {"-", "Start Italiano", "Гамма", "Сенсор (SENS)", "Сенсор (Modbus)", "PetroVend",
                                 "Piusi OCIO", "ОВЕН МВ110"}};
    return list;
}

// The item "-" for code 0 is what FieldRangeText words as "нет".
const TPickList &PumpTypeList()
{
    static const TPickList list{{"0", "1"}, {"-", "Slavutich"}};
    return list;
}

// The first item has code 1, so a position in this list is the opposite of its code.
const TPickList &OnOffList()
{
    static const TPickList list{{"1", "0"}, {"вкл", "выкл"}};
    return list;
}

// Keys and items are the same strings. A rate outside the list, such as 4800, has no caption, but
// FieldValueText falls back to the number, so it reads just like a listed one.
const TPickList &BaudRateList()
{
    static const QStringList rates{"9600", "14400", "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
    static const TPickList list{rates, rates};
    return list;
}

const TPickList &ParityList()
{
    static const TPickList list{{"0", "1", "2"}, {"NO", "ODD", "EVEN"}};
    return list;
}

// The caption is one more than the code: a stored 0 means one stop bit, a stored 1 means two.
const TPickList &StopBitsList()
{
    static const TPickList list{{"0", "1"}, {"1", "2"}};
    return list;
}

const TPickList &CutTypeList()
{
    static const TPickList list{{"0", "1", "2"}, {"нет", "частичная", "полная"}};
    return list;
}

// Here position and code agree, unlike OnOffList, which starts with 1.
const TPickList &YesNoList()
{
    static const TPickList list{{"0", "1"}, {"нет", "да"}};
    return list;
}

// Keys are text, so the value is compared in its plain decimal form, and a key written "01" would
// never match.
std::optional<QString> PickCaption(const TPickList &list, qint64 value)
{
    const qsizetype at = list.keys.indexOf(QString::number(value));
    // The second test covers a list with fewer items than keys, where the code exists but has no
    // caption.
    if (at < 0 || at >= list.items.size())
        return std::nullopt;
    return list.items.at(at);
}

QString PageCaption(TPage page)
{
    return pageInfo(page).caption;
}

QString PageSection(TPage page)
{
    return QLatin1String(pageInfo(page).section);
}

int PageRows(TPage page)
{
    return pageInfo(page).rows;
}

// Counts from 1 for the user, while FieldKey counts from 0: row 2 is shown as "3" but its key is
// fuels.2.
QString RowCaption(TPage page, int row)
{
    return PageRows(page) > 0 && row >= 0 ? QString::number(row + 1) : QString();
}

// All pages are built together at the first call and kept until the program ends, so the pointers
// FindField returns may be held. The initialisers must follow the order of TPage, because the
// page's number is the index.
const std::vector<TFieldInfo> &PageFields(TPage page)
{
    static const std::vector<TFieldInfo> fields[PageCount] = {
        pageFields(TPage::Station), pageFields(TPage::Fuels), pageFields(TPage::Tanks),
        pageFields(TPage::Pumps),   pageFields(TPage::Modem), pageFields(TPage::Printer),
        pageFields(TPage::Www),     pageFields(TPage::Host),  pageFields(TPage::Users),
    };
    return fields[int(page)];
}

// Matches the controller's name exactly, case included, whereas FieldOfKey ignores case and
// compares the Key. The result is null when the page has no such field.
const TFieldInfo *FindField(TPage page, QStringView field)
{
    for (const TFieldInfo &f : PageFields(page))
        if (field == QLatin1String(f.Field))
            return &f;
    return nullptr;
}

QString FieldCaption(TPage page, QStringView field)
{
    const TFieldInfo *f = FindField(page, field);
    if (!f)
        return field.toString();
    return f->Upper.isEmpty() ? f->Caption : f->Upper + QLatin1Char(' ') + f->Caption;
}

// An empty Field leaves only page and row, which is how a spare byte found by FieldAtImageOffset
// is described: "Резервуары, 3" for tank row 2.
QString DescribeRef(const TFieldRef &ref)
{
    QStringList parts{PageCaption(ref.Page)};
    const QString row = RowCaption(ref.Page, ref.Row);
    if (!row.isEmpty())
        parts << row;
    if (!ref.Field.isEmpty())
        parts << FieldCaption(ref.Page, ref.Field);
    return parts.join(QStringLiteral(", "));
}

QString WithUnit(const TFieldInfo &field, const QString &value)
{
    return field.Unit.isEmpty() || value.isEmpty() ? value : value + QLatin1Char(' ') + field.Unit;
}

// Row -1 gives the first record, and single-control pages have stride 0. The row is not checked
// against the page's count, so a larger one gives an offset beyond that page's records.
int RecordImageOffset(TPage page, int row)
{
    const TPageInfo &p = pageInfo(page);
    return p.imageOffset + std::max(row, 0) * p.imageStride;
}

TFieldRef FieldAtImageOffset(int offset)
{
    // The last record starting at or before offset.
    TFieldRef found;
    // Starting below 0 lets a record that begins at offset 0 win the comparison.
    int foundStart = -1;
    for (int pg = 0; pg < PageCount; ++pg) {
        const TPage page = TPage(pg);
        // A page of single controls still has one record to look at.
        const int rows = std::max(PageRows(page), 1);
        for (int r = 0; r < rows; ++r) {
            const int start = RecordImageOffset(page, r);
            // The greatest start not past offset wins, so the pages need not stand in the image in
            // the order of TPage.
            if (start <= offset && start > foundStart) {
                foundStart = start;
                found = TFieldRef{page, PageRows(page) > 0 ? r : -1, {}};
            }
        }
    }
    // No record starts at or before this offset, so the default reference goes back with an empty
    // Field.
    if (foundStart < 0)
        return found;
    const int within = offset - foundStart;
    // A field of width 2 at offset 4 owns bytes 4 and 5. A byte no field owns leaves Field empty.
    // The offsets come from offsetof, so the structs must be laid out byte for byte as the records
    // in the image.
    for (const TFieldInfo &f : PageFields(found.Page))
        if (f.Offset >= 0 && within >= f.Offset && within < f.Offset + f.Width)
            found.Field = QLatin1String(f.Field);
    return found;
}

// Checks nothing: the row must exist on the page, and the field must not be the calibration table,
// whose offset of -1 would point before the record.
const uint8_t *FieldData(const TTerminalConfig &config, TPage page, int row, const TFieldInfo &field)
{
    return recordOf(config, page, row) + field.Offset;
}

std::optional<qint64> FieldNumber(const TTerminalConfig &config, const TFieldRef &ref)
{
    const TFieldInfo *f = FindField(ref.Page, ref.Field);
    // The row is tested before any memory is touched. Offset below 0 rules out the table, a
    // capacity above 0 rules out texts and passwords.
    if (!f || !validRow(ref.Page, ref.Row) || f->Offset < 0 || f->Capacity > 0)
        return std::nullopt;
    // Must start at zero, since only Width bytes are copied and the upper ones remain as they are;
    // Width may not exceed 8.
    uint64_t raw = 0;
    std::memcpy(&raw, recordOf(config, ref.Page, ref.Row) + f->Offset, size_t(f->Width)); // little-endian
    const int bits = f->Width * 8;
    // Extends the sign: one signed byte 0xFF has bit 7 set, all bits from 8 up are filled, and the
    // result is -1. At 64 bits there is nothing to fill, and a shift by 64 would be undefined.
    if (f->Signed && bits < 64 && (raw >> (bits - 1)) & 1)
        return qint64(raw | (~uint64_t(0) << bits));
    return qint64(raw);
}

namespace {

// Meant for string fields with a row already checked, as FieldValueText does before it calls this.
QString fieldText(const TTerminalConfig &config, const TFieldRef &ref, const TFieldInfo &f)
{
    return FieldToStr(recordOf(config, ref.Page, ref.Row) + f.Offset, f.Capacity);
}

QString fuelName(const TTerminalConfig &config, qint64 idx)
{
    // Only -1 means no fuel. Other values outside 0..9 are shown as numbers, and this test must
    // come before the name is read, as idx indexes the fuels array.
    if (idx == -1)
        return QStringLiteral("-");
    if (idx < 0 || idx >= 10)
        return QString::number(idx);
    const QString name = FieldToStr(config.fuels[idx].name, 9);
    // An unnamed fuel is called by its row number as the page shows it: slot 2 becomes "вид 3".
    return name.isEmpty() ? QStringLiteral("вид %1").arg(idx + 1) : name;
}

} // namespace

QString FieldValueText(const TTerminalConfig &config, const TFieldRef &ref)
{
    const TFieldInfo *f = FindField(ref.Page, ref.Field);
    if (!f || !validRow(ref.Page, ref.Row))
        return {};
    // Kinds that are not numbers are answered here, so that the second switch can work on a number
    // alone.
    switch (f->Kind) {
    case TFieldKind::Text:
        return fieldText(config, ref, *f);
    case TFieldKind::Password:
        // Tells only whether a password is set; its text never leaves this function.
        return fieldText(config, ref, *f).isEmpty() ? QStringLiteral("пусто") : QStringLiteral("задан");
    case TFieldKind::Table:
        return {};
    default:
        break;
    }
    // Field and row have been checked and the remaining kinds all have bytes in the record, so the
    // fallback to 0 is not expected to be used.
    const qint64 v = FieldNumber(config, ref).value_or(0);
    switch (f->Kind) {
    case TFieldKind::Check:
        // A value other than 0 or 1 is shown as it stands, so that odd contents remain visible.
        return v == 1 ? QStringLiteral("да") : v == 0 ? QStringLiteral("нет") : QString::number(v);
    case TFieldKind::Choice:
        return PickCaption(*f->Choices, v).value_or(QString::number(v));
    case TFieldKind::FuelRef:
        return fuelName(config, v);
    case TFieldKind::TankRef:
        if (v == -1)
            return QStringLiteral("-");
        // Guards the index into the tanks array below; a number past the 16 tanks is shown as it
        // is.
        if (v < 0 || v >= 16)
            return QString::number(v);
    {
        // As the nozzle lists show a tank: its number and its fuel's name.
        const int fuel = config.tanks[v].fuel_idx;
        // The tank's fuel slot is checked too before it is used as an index. Without a valid fuel
        // the brackets stay empty, so tank slot 2 reads "3 []"; the "вид 3" style of fuelName is
        // not used here.
        const QString name = fuel >= 0 && fuel < 10 ? FieldToStr(config.fuels[fuel].name, 9) : QString();
        return QStringLiteral("%1 [%2]").arg(v + 1).arg(name);
    }
    default:
        return QString::number(v);
    }
}
