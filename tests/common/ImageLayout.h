/*
 * Builds a flat table that ties each listed configuration member to its place in the image, with
 * accessors that copy the member's raw bytes in and out. ImageLayout() fills the table through
 * TARN_FIELD, which lets the compiler measure the member while offset and width stay literal
 * numbers, so the two sources can disagree and be compared. ExpectedFieldBytes() takes an entry
 * and an image and gives the bytes that the entry's get should return after the image was read.
 */
#pragma once
// The controller's 898-byte "config" image, field by field at its absolute
// offset, written out by hand (not taken from the code's own offsets), so that
// tests can check where each field of TTerminalConfig lands.
#include "config/TerminalConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstring>
#include <functional>

// One row of the table. The accessors work on whichever configuration is passed to them, so a row
// holds no reference to a particular one and can be kept or copied freely.
struct TImageField {
    QString name;
    int offset;  // absolute, in the image
    int width;   // bytes, as the layout gives it
    int size;    // sizeof the member in TTerminalConfig: must equal width
    // Copies sizeof the member and does not look at the array's length, so the array must hold at
    // least size bytes.
    std::function<void(TTerminalConfig &, const QByteArray &)> set; // raw little-endian bytes in
    std::function<QByteArray(const TTerminalConfig &)> get;         // and out
};

// Raw byte copies through void pointers: packed members may be misaligned.
#define TARN_FIELD(expr, label, at, w)                                                                   \
    TImageField{label, at, w, int(sizeof(TTerminalConfig{}.expr)),                                      \
                [=](TTerminalConfig &c, const QByteArray &b) {                                          \
                    std::memcpy(static_cast<void *>(&c.expr), b.constData(), sizeof(c.expr));           \
                },                                                                                      \
                [=](const TTerminalConfig &c) {                                                         \
                    return QByteArray(static_cast<const char *>(static_cast<const void *>(&c.expr)),     \
                                      qsizetype(sizeof(c.expr)));                                       \
                }}

// Lists the fields in ascending offset order without overlap, 260 rows covering 619 of the 898
// bytes. The remaining 279 are the spare bytes, which have no row, so a check that walks the table
// says nothing about them.
inline QList<TImageField> ImageLayout()
{
    QList<TImageField> f;
    f << TARN_FIELD(azsinfo.organization, "azsinfo.organization", 0, 40)
      << TARN_FIELD(azsinfo.name, "azsinfo.name", 40, 20)
      << TARN_FIELD(azsinfo.address, "azsinfo.address", 60, 40);
    for (int i = 0; i < 10; ++i) {
        // The stride is 17, so fuels[9] starts at 253 and its slot ends at 269, just before the
        // tanks.
        const int at = 100 + 17 * i; // 13 bytes, then 4 spare
        const QString r = QStringLiteral("fuels[%1].").arg(i);
        // The accessors capture i by value, so each row keeps its own index after the loop has
        // ended.
        f << TARN_FIELD(fuels[i].active, r + "active", at, 1)
          << TARN_FIELD(fuels[i].code, r + "code", at + 1, 2)
          << TARN_FIELD(fuels[i].name, r + "name", at + 3, 10);
    }
    for (int i = 0; i < 16; ++i) {
        // tanks[15] starts at 270 + 240 = 510 and its slot ends at 525; the pumps follow at 526.
        // The two-byte members begin at odd or even addresses depending on their place, such as
        // adapter_h0 at 275 for the first tank.
        const int at = 270 + 16 * i; // 11 bytes, then 5 spare
        const QString r = QStringLiteral("tanks[%1].").arg(i);
        f << TARN_FIELD(tanks[i].active, r + "active", at, 1)
          << TARN_FIELD(tanks[i].fuel_idx, r + "fuel_idx", at + 1, 1)
          << TARN_FIELD(tanks[i].adapter_type, r + "adapter_type", at + 2, 1)
          << TARN_FIELD(tanks[i].adapter_comport_no, r + "adapter_comport_no", at + 3, 1)
          << TARN_FIELD(tanks[i].adapter_adr, r + "adapter_adr", at + 4, 1)
          << TARN_FIELD(tanks[i].adapter_h0, r + "adapter_h0", at + 5, 2)
          << TARN_FIELD(tanks[i].hmin, r + "hmin", at + 7, 2)
          << TARN_FIELD(tanks[i].hmax, r + "hmax", at + 9, 2);
    }
    for (int i = 0; i < 8; ++i) {
        // The last of the eight slots starts at 526 + 119 = 645 and ends at 661, which puts the
        // modem at 662.
        const int at = 526 + 17 * i; // 9 bytes, then 8 spare
        const QString r = QStringLiteral("pumps[%1].").arg(i);
        f << TARN_FIELD(pumps[i].active, r + "active", at, 1)
          << TARN_FIELD(pumps[i].adapter_type, r + "adapter_type", at + 1, 1)
          << TARN_FIELD(pumps[i].adapter_comport_no, r + "adapter_comport_no", at + 2, 1)
          << TARN_FIELD(pumps[i].adapter_adr, r + "adapter_adr", at + 3, 1)
          << TARN_FIELD(pumps[i].P1, r + "P1", at + 4, 1)
          << TARN_FIELD(pumps[i].P2, r + "P2", at + 5, 1)
          << TARN_FIELD(pumps[i].P3, r + "P3", at + 6, 1)
          << TARN_FIELD(pumps[i].P4, r + "P4", at + 7, 1)
          << TARN_FIELD(pumps[i].P5, r + "P5", at + 8, 1);
    }
    // From here the offsets are absolute literals, so moving one field does not shift those after
    // it: each later number has to be changed by hand. The last field ends at 888 + 10 = 898, the
    // size of the image.
    f << TARN_FIELD(modem.active, "modem.active", 662, 1)
      << TARN_FIELD(modem.port, "modem.port", 663, 1)
      << TARN_FIELD(modem.apn, "modem.apn", 664, 32)
      << TARN_FIELD(modem.cusd, "modem.cusd", 696, 10)
      << TARN_FIELD(modem.admin_tel, "modem.admin_tel", 706, 16)
      // 722..741 spare
      << TARN_FIELD(printer.active, "printer.active", 742, 1)
      << TARN_FIELD(printer.adr, "printer.adr", 743, 1)
      << TARN_FIELD(printer.port, "printer.port", 744, 1)
      << TARN_FIELD(printer.baudrate, "printer.baudrate", 745, 4)
      << TARN_FIELD(printer.parity, "printer.parity", 749, 1)
      << TARN_FIELD(printer.stopbits, "printer.stopbits", 750, 1)
      << TARN_FIELD(printer.timeout, "printer.timeout", 751, 2)
      << TARN_FIELD(printer.cut_type, "printer.cut_type", 753, 1)
      << TARN_FIELD(printer.copy_doc, "printer.copy_doc", 754, 1)
      // 755..759 spare
      << TARN_FIELD(www.active, "www.active", 760, 1)
      << TARN_FIELD(www.server, "www.server", 761, 32)
      << TARN_FIELD(www.port, "www.port", 793, 2)
      << TARN_FIELD(www.sync_time, "www.sync_time", 795, 2)
      // 797..859 spare
      << TARN_FIELD(host.active, "host.active", 860, 1)
      << TARN_FIELD(host.adr, "host.adr", 861, 1)
      << TARN_FIELD(host.port, "host.port", 862, 1)
      << TARN_FIELD(host.baudrate, "host.baudrate", 863, 4)
      << TARN_FIELD(host.parity, "host.parity", 867, 1)
      << TARN_FIELD(host.stopbits, "host.stopbits", 868, 1)
      << TARN_FIELD(host.timeout, "host.timeout", 869, 2)
      // 871..877 spare
      << TARN_FIELD(users.admin_psw, "users.admin_psw", 878, 10)
      << TARN_FIELD(users.oper_psw, "users.oper_psw", 888, 10);
    return f;
}

#undef TARN_FIELD

// What a configuration read from `image` must hold in `field`: the image's
// bytes where it reaches, zero past its end.
inline QByteArray ExpectedFieldBytes(const TImageField &field, const QByteArray &image)
{
    // mid() returns only what exists: with an 880-byte image, the field at 878 of width 10 gets 2
    // bytes, and the one at 888 gets none.
    QByteArray out = image.mid(field.offset, field.width);
    // Fills up to the full width, 8 and 10 zeros in those two cases; a field wholly inside the
    // image gets nothing added.
    out.append(QByteArray(field.width - out.size(), '\0'));
    return out;
}
