#pragma once
// Deliveries computed from a known tank: a metered calibration fill in steps,
// each step's gauge readings before and after and its metered volume, with
// the meter's and the gauge's noise from a fixed seed, written as a CSV with
// a header, decimal commas and separators ';'.
#include "config/TankShape.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cmath>
#include <cstdint>
#include <random>

struct TSyntheticFill {
    TTankShape Tank;     // the true tank
    double Zero = 0;     // the true gauge's zero above the bottom at the gauge, mm
    double From = 0;     // the depth at the gauge before the first step, mm
    double To = 0;       // and after the last
    int Steps = 36;
    double MeterNoise = 0.0025; // the meter's standard deviation, relative
    double GaugeNoise = 0.5;    // the gauge's reading off by up to this, mm (uniform)
    uint32_t Seed = 42;
    int WrongStep = -1;         // a step whose metered volume is off by WrongBy, relative
    double WrongBy = 0.10;
};

// The true tank of the fill tests: a horizontal cylinder 2400 mm × 8000 mm
// with ellipsoidal ends, tilted 20 mm/m, the gauge at the middle with its zero
// 15 mm above the bottom, filled from near empty to near full.
inline TSyntheticFill StandardFill()
{
    TSyntheticFill f;
    f.Tank.Kind = TTankKind::Horizontal;
    f.Tank.Diameter = 2400;
    f.Tank.Length = 8000;
    f.Tank.Ends = TTankEnds::Ellipsoidal;
    f.Tank.Slope = 20;
    f.Zero = 15;
    f.From = 60;
    f.To = 2340;
    return f;
}

// The line of the file that holds step k (from 0): the header is line 1.
inline int SyntheticLine(int step)
{
    return step + 2;
}

inline QByteArray SyntheticDeliveries(const TSyntheticFill &f)
{
    std::mt19937 random(f.Seed);
    // From the generator's own numbers, the same with every standard library.
    const auto uniform = [&random] { return (double(random()) + 0.5) / 4294967296.0; };
    const auto normal = [&] { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform()); };
    const auto reading = [&](double depth) { return depth - f.Zero + f.GaugeNoise * (2 * uniform() - 1); };
    QByteArray csv = "Уровень до, мм;Уровень после, мм;Объём, л;Температура, °C;Дата\r\n";
    double depth = f.From;
    double before = reading(depth);
    for (int k = 0; k < f.Steps; ++k) {
        const double next = f.From + (f.To - f.From) * (k + 1) / f.Steps;
        const double after = reading(next);
        double litres = (LiquidVolume(f.Tank, next) - LiquidVolume(f.Tank, depth)) / 1e6;
        litres *= 1 + f.MeterNoise * normal();
        if (k == f.WrongStep)
            litres *= 1 + f.WrongBy;
        csv += QStringLiteral("%1;%2;%3;%4;%5.12.2026 10:%6\r\n")
                   .arg(QString::number(before, 'f', 1).replace(u'.', u','))
                   .arg(QString::number(after, 'f', 1).replace(u'.', u','))
                   .arg(QString::number(litres, 'f', 2).replace(u'.', u','))
                   .arg(QString::number(12.5 + k * 0.1, 'f', 1).replace(u'.', u','))
                   .arg(1 + k % 28, 2, 10, QLatin1Char('0'))
                   .arg(k % 60, 2, 10, QLatin1Char('0'))
                   .toUtf8();
        depth = next;
        before = after;
    }
    return csv;
}
