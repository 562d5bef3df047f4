#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "records are held in their little-endian image form");

// Every record is held exactly as the controller's "config" image lays it out:
// packed, little-endian, strings as one length byte and up to N characters.
#pragma pack(push, 1)

struct TStationInfo {
    uint8_t organization[40];
    uint8_t name[20];
    uint8_t address[40];
};

struct TFuelRec {
    uint8_t active;
    uint16_t code;
    uint8_t name[10];
};

struct TTankRec {
    uint8_t active;
    int8_t fuel_idx;
    uint8_t adapter_type;
    uint8_t adapter_comport_no;
    uint8_t adapter_adr;
    int16_t adapter_h0;
    int16_t hmin;
    int16_t hmax;
};

struct TPumpRec {
    uint8_t active;
    uint8_t adapter_type;
    uint8_t adapter_comport_no;
    uint8_t adapter_adr;
    int8_t P1;
    int8_t P2;
    int8_t P3;
    int8_t P4;
    int8_t P5;
};

struct TModemRec {
    uint8_t active;
    uint8_t port;
    uint8_t apn[32];
    uint8_t cusd[10];
    uint8_t admin_tel[16];
};

struct TPrinterRec {
    uint8_t active;
    uint8_t adr;
    uint8_t port;
    int32_t baudrate;
    uint8_t parity;
    uint8_t stopbits;
    uint16_t timeout;
    uint8_t cut_type;
    uint8_t copy_doc;
};

struct TWwwRec {
    uint8_t active;
    uint8_t server[32];
    uint16_t port;
    uint16_t sync_time;
};

struct THostRec {
    uint8_t active;
    uint8_t adr;
    uint8_t port;
    int32_t baudrate;
    uint8_t parity;
    uint8_t stopbits;
    uint16_t timeout;
};

struct TUsersRec {
    uint8_t admin_psw[10];
    uint8_t oper_psw[10];
};

struct TTerminalConfig {
    TStationInfo azsinfo;
    TFuelRec fuels[10];
    TTankRec tanks[16];
    TPumpRec pumps[8];
    TModemRec modem;
    TPrinterRec printer;
    TWwwRec www;
    THostRec host;
    TUsersRec users;
};

#pragma pack(pop)

static_assert(sizeof(TStationInfo) == 100);
static_assert(sizeof(TFuelRec) == 13);
static_assert(sizeof(TTankRec) == 11);
static_assert(sizeof(TPumpRec) == 9);
static_assert(sizeof(TModemRec) == 60);
static_assert(sizeof(TPrinterRec) == 13);
static_assert(sizeof(TWwwRec) == 37);
static_assert(sizeof(THostRec) == 11);
static_assert(sizeof(TUsersRec) == 20);
static_assert(offsetof(TPrinterRec, baudrate) == 3 && offsetof(TPrinterRec, timeout) == 9);
static_assert(offsetof(TWwwRec, port) == 33);

// Where each section sits in the 898-byte image.
namespace ConfigImage {
constexpr int Size = 898;
constexpr int AzsInfo = 0;
constexpr int Fuels = 100, FuelStride = 17;
constexpr int Tanks = 270, TankStride = 16;
constexpr int Pumps = 526, PumpStride = 17;
constexpr int Modem = 662;
constexpr int Printer = 742;
constexpr int Www = 760;
constexpr int Host = 860;
constexpr int Users = 878;
static_assert(Fuels + 10 * FuelStride == Tanks);
static_assert(Tanks + 16 * TankStride == Pumps);
static_assert(Pumps + 8 * PumpStride == Modem);
static_assert(Users + sizeof(TUsersRec) == Size);
} // namespace ConfigImage

// A configuration with every byte zero, as the window creates it.
TTerminalConfig EmptyConfig();

// Defaults: fuels, tanks, pumps, modem, www, host and users cleared, every
// fuel_idx and P1..P5 set to -1; azsinfo and printer left as they are.
void ResetConfig(TTerminalConfig &config);

// Text into a string field of capacity N (N+1 bytes): at most N characters in
// code page 1251; the bytes after them are left as they were.
void StrToField(const QString &text, uint8_t *field, int capacity);
// The field's text; a length byte above N reads as N characters.
QString FieldToStr(const uint8_t *field, int capacity);

// The image that a write sends: 898 bytes, zero in every spare byte.
QByteArray ConfigToImage(const TTerminalConfig &config);
// Copies an image read from the controller over a zeroed configuration: bytes
// the image does not cover read as zero, bytes past 897 are ignored.
TTerminalConfig ConfigFromImage(const QByteArray &image);
