/*
 * Moves the configuration between its packed struct and the controller's image, and reads and
 * writes the string fields inside it. The struct has no gaps between records while the image has
 * spare bytes, so neither can be copied whole. ConfigToImage and ConfigFromImage both walk
 * forEachSection, which keeps the two directions in step.
 */
#include "TerminalConfig.h"

#include "Cp1251.h"

#include <algorithm>
#include <cstring>

namespace {

// Calls f with the offset in the image, the offset in the struct and the length of each record.
// Fuel 1 is at 100 + 13 = 113 in the struct but at 100 + 17 = 117 in the image.
template <typename F>
void forEachSection(F &&f)
{
    using namespace ConfigImage;
    f(AzsInfo, offsetof(TTerminalConfig, azsinfo), sizeof(TStationInfo));
    for (int i = 0; i < 10; ++i)
        f(Fuels + FuelStride * i, offsetof(TTerminalConfig, fuels) + i * sizeof(TFuelRec), sizeof(TFuelRec));
    for (int i = 0; i < 16; ++i)
        f(Tanks + TankStride * i, offsetof(TTerminalConfig, tanks) + i * sizeof(TTankRec), sizeof(TTankRec));
    for (int i = 0; i < 8; ++i)
        f(Pumps + PumpStride * i, offsetof(TTerminalConfig, pumps) + i * sizeof(TPumpRec), sizeof(TPumpRec));
    f(Modem, offsetof(TTerminalConfig, modem), sizeof(TModemRec));
    f(Printer, offsetof(TTerminalConfig, printer), sizeof(TPrinterRec));
    f(Www, offsetof(TTerminalConfig, www), sizeof(TWwwRec));
    f(Host, offsetof(TTerminalConfig, host), sizeof(THostRec));
    f(Users, offsetof(TTerminalConfig, users), sizeof(TUsersRec));
}

} // namespace

TTerminalConfig EmptyConfig()
{
    TTerminalConfig c;
    std::memset(&c, 0, sizeof c);
    return c;
}

void ResetConfig(TTerminalConfig &config)
{
    std::memset(config.fuels, 0, sizeof config.fuels);
    std::memset(config.tanks, 0, sizeof config.tanks);
    // Has to follow the memset, which would otherwise turn the -1 back into index 0.
    for (auto &t : config.tanks)
        t.fuel_idx = -1;
    std::memset(config.pumps, 0, sizeof config.pumps);
    for (auto &p : config.pumps)
        p.P1 = p.P2 = p.P3 = p.P4 = p.P5 = -1;
    std::memset(&config.modem, 0, sizeof config.modem);
    std::memset(&config.www, 0, sizeof config.www);
    std::memset(&config.host, 0, sizeof config.host);
    std::memset(&config.users, 0, sizeof config.users);
}

void StrToField(const QString &text, uint8_t *field, int capacity)
{
    const QByteArray bytes = ToCp1251(text);
    const int len = std::min<int>(bytes.size(), capacity);
    field[0] = uint8_t(len);
    std::memcpy(field + 1, bytes.constData(), size_t(len));
}

QString FieldToStr(const uint8_t *field, int capacity)
{
    // A length byte of 200 in a 10-character field reads as 10; unclamped, the copy would run into
    // the fields behind it.
    const int len = std::min<int>(field[0], capacity);
    return FromCp1251(QByteArray(reinterpret_cast<const char *>(field + 1), len));
}

QByteArray ConfigToImage(const TTerminalConfig &config)
{
    // Zero-filled first, because the sections never touch the spare bytes, such as the 4 after
    // each fuel.
    QByteArray image(ConfigImage::Size, '\0');
    const auto *src = reinterpret_cast<const char *>(&config);
    forEachSection([&](int at, size_t member, size_t len) {
        std::memcpy(image.data() + at, src + member, len);
    });
    return image;
}

TTerminalConfig ConfigFromImage(const QByteArray &image)
{
    TTerminalConfig config = EmptyConfig();
    auto *dst = reinterpret_cast<char *>(&config);
    forEachSection([&](int at, size_t member, size_t len) {
        // How much of this section the image holds. With a 110-byte image fuel 0, at 100, gets 10
        // of its 13 bytes, and later sections get none and stay zero.
        const qsizetype avail = std::clamp<qsizetype>(image.size() - at, 0, qsizetype(len));
        if (avail > 0)
            std::memcpy(dst + member, image.constData() + at, size_t(avail));
    });
    return config;
}
