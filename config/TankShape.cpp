/*
 * Works out how much liquid a tank holds at a given level from its dimensions, and turns that into
 * table rows 10 mm apart. ShapeTable checks the shape, then asks LiquidVolume for each row; closed
 * formulas serve boxes, upright cylinders and untilted horizontal tanks, while a tilt or
 * torispherical ends need numeric integration over slices across the axis. Lengths are in
 * millimetres and volumes in cubic millimetres until ShapeTable divides by the chosen unit. The
 * functions share no state, but the geometry relies on CheckTankShape having accepted the
 * dimensions, since it divides by them without checking. ShapeTableRows finally fills up a table
 * that was cut at the tank's top.
 */
#include "TankShape.h"

#include "Error.h"
#include "TankTable.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
// A tilt above 10 % is not a tank lying on its bed any more.
constexpr double MaxSlope = 100;

// Being noreturn, it lets the checks below run straight on: code after a failed check can rely on
// its condition.
[[noreturn]] void bad(const QString &message)
{
    throw TError(message, {}, TErrorKind::Input);
}

// Ten significant digits without trailing zeros, with a decimal point whatever the user's locale:
// 12.5 gives "12.5". The messages use it for volumes too.
QString mm(double v)
{
    return QLocale::c().toString(v, 'g', 10);
}

// The area of the part of a circle of radius r that lies below a line at
// height y above the circle's lowest point.
double segmentArea(double r, double y)
{
    // These two returns keep u / r strictly between -1 and 1 for acos, and make an empty and a
    // full circle exact.
    if (r <= 0 || y <= 0)
        return 0;
    if (y >= 2 * r)
        return Pi * r * r;
    // u is the distance from the surface up to the centre, negative once the circle is over half
    // full. The sector r² acos(u / r) less the triangle u sqrt(r² - u²) is the segment: at y = r,
    // u is 0 and half the circle remains.
    const double u = r - y;
    return r * r * std::acos(u / r) - u * std::sqrt(std::max(0.0, r * r - u * u));
}

// Profile of a torispherical end, measured along the tank's axis from the tangent line, where
// cylinder and end meet.
struct Torisphere {
    double c = 0;     // the crown's centre lies c behind the tangent line
    double depth = 0; // the end's depth beyond the tangent line
    double joint = 0; // where knuckle and crown meet, from the tangent line
};

Torisphere torisphere(double r, double crown, double knuckle)
{
    Torisphere t;
    // The knuckle's centre lies on the tangent line, r - knuckle from the axis, and crown -
    // knuckle from the crown's centre, because the two arcs touch from inside; Pythagoras gives c.
    // With r = 1000, crown = 2000 and knuckle = 120, c = sqrt(1880² - 880²) = 1661.3, so depth is
    // 338.7 and joint 106.0.
    t.c = std::sqrt(std::max(0.0, (crown - knuckle) * (crown - knuckle) - (r - knuckle) * (r - knuckle)));
    t.depth = crown - t.c;
    t.joint = knuckle * t.c / (crown - knuckle);
    return t;
}

// A zero radius in the shape means "not given" and takes a default from the diameter. Code that
// needs the radii must go through this and knuckleRadius, or it would calculate with 0.
double crownRadius(const TTankShape &s)
{
    return s.CrownRadius > 0 ? s.CrownRadius : s.Diameter;
}

double knuckleRadius(const TTankShape &s)
{
    return s.KnuckleRadius > 0 ? s.KnuckleRadius : 0.06 * s.Diameter;
}

} // namespace

// The radius of the end's cross section at t beyond the tangent line; 0 outside the end and for
// other kinds of tank. The integration calls it for every slice of an end.
double EndRadius(const TTankShape &s, double t)
{
    if (s.Kind != TTankKind::Horizontal || t < 0 || t > HeadDepth(s))
        return 0;
    const double r = s.Diameter / 2;
    switch (s.Ends) {
    case TTankEnds::Flat:
        return 0;
    case TTankEnds::Ellipsoidal:
    case TTankEnds::Hemispherical: {
        // An ellipse with half axes a along the tank and r across it: for a = 500, r = 1000 and t
        // = 300, q is 0.6 and the radius 800. A hemisphere is the case a = r.
        const double a = HeadDepth(s);
        const double q = t / a;
        return r * std::sqrt(std::max(0.0, 1 - q * q));
    }
    case TTankEnds::Torispherical: {
        const double k = knuckleRadius(s);
        const Torisphere ts = torisphere(r, crownRadius(s), k);
        // Up to the joint the knuckle's arc counts, giving the full r at t = 0. Beyond it the
        // crown's sphere counts, whose centre lies c behind the tangent line, hence x = t + c.
        if (t <= ts.joint)
            return (r - k) + std::sqrt(std::max(0.0, k * k - t * t));
        const double x = t + ts.c;
        const double rc = crownRadius(s);
        return std::sqrt(std::max(0.0, rc * rc - x * x));
    }
    }
    return 0;
}

namespace {

// Five-point Gauss-Legendre nodes and weights on [-1, 1].
constexpr std::array<double, 5> GaussNodes{0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                           0.9061798459386640};
constexpr std::array<double, 5> GaussWeights{0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                             0.2369268850561891, 0.2369268850561891};

// Applies the five-point rule to each of the equal panels. The weights add up to 2, the length of
// [-1, 1], so the sum is scaled by half a panel's width.
double gauss(const std::function<double(double)> &f, double a, double b, int panels)
{
    const double step = (b - a) / panels;
    double sum = 0;
    for (int p = 0; p < panels; ++p) {
        const double mid = a + (p + 0.5) * step;
        for (size_t i = 0; i < GaussNodes.size(); ++i)
            sum += GaussWeights[i] * f(mid + GaussNodes[i] * step / 2);
    }
    return sum * step / 2;
}

// The liquid in the slices from t0 to t1 across a piece of the tank whose
// cross sections are circles about the axis of radius radius(t), the liquid's
// depth at the slice being depth(t) (measured from the cylinder's bottom
// line). The area is smooth except where the surface touches a circle's
// lowest or highest point: those places split the integral, found where
// radius(t) -/+ (depth(t) - R) changes sign.
double slices(double cylinderRadius, double t0, double t1, const std::function<double(double)> &radius,
              const std::function<double(double)> &depth, std::vector<double> splits)
{
    if (t1 <= t0)
        return 0;
    // A slice's circle spans the heights R - radius(t) to R + radius(t), R being cylinderRadius.
    // touchLow is zero where the surface meets the lower of these, touchHigh where it meets the
    // upper.
    const auto touchLow = [&](double t) { return radius(t) + depth(t) - cylinderRadius; };
    const auto touchHigh = [&](double t) { return radius(t) - depth(t) + cylinderRadius; };
    constexpr int Samples = 256;
    for (const auto &g : {std::function<double(double)>(touchLow), std::function<double(double)>(touchHigh)}) {
        double a = t0;
        double ga = g(a);
        for (int i = 1; i <= Samples; ++i) {
            const double b = t0 + (t1 - t0) * i / Samples;
            const double gb = g(b);
            // A sign change between neighbouring samples encloses a touching point. Sixty halvings
            // then narrow it to about the precision of a double; lo stays on the side that has
            // ga's sign.
            if ((ga < 0) != (gb < 0)) {
                double lo = a;
                double hi = b;
                for (int k = 0; k < 60; ++k) {
                    const double m = (lo + hi) / 2;
                    if ((g(m) < 0) == (ga < 0))
                        lo = m;
                    else
                        hi = m;
                }
                splits.push_back((lo + hi) / 2);
            }
            a = b;
            ga = gb;
        }
    }
    // With both ends added and the list sorted, neighbouring entries cover the whole range without
    // gaps. Duplicates give empty pieces, which the b > a test below skips.
    splits.push_back(t0);
    splits.push_back(t1);
    std::sort(splits.begin(), splits.end());
    // segmentArea wants the height above this circle's own lowest point, which lies R - r above
    // the cylinder's bottom line. With R = 1000, r = 800 and depth 500, that height is 300.
    const auto f = [&](double t) {
        const double r = radius(t);
        return segmentArea(r, depth(t) - cylinderRadius + r);
    };
    double sum = 0;
    for (size_t i = 1; i < splits.size(); ++i) {
        const double a = std::clamp(splits[i - 1], t0, t1);
        const double b = std::clamp(splits[i], t0, t1);
        if (b > a)
            sum += gauss(f, a, b, 24);
    }
    return sum;
}

// One end's liquid when the depth at distance t beyond the tangent line is depth(t).
double endSlices(const TTankShape &s, const std::function<double(double)> &depth)
{
    if (s.Ends == TTankEnds::Flat)
        return 0;
    std::vector<double> splits;
    // The profile's curvature jumps where knuckle meets crown, so the integral is split there as
    // well.
    if (s.Ends == TTankEnds::Torispherical)
        splits.push_back(torisphere(s.Diameter / 2, crownRadius(s), knuckleRadius(s)).joint);
    return slices(s.Diameter / 2, 0, HeadDepth(s), [&s](double t) { return EndRadius(s, t); }, depth, splits);
}

// The volume of one end, full.
double fullEnd(const TTankShape &s)
{
    const double r = s.Diameter / 2;
    switch (s.Ends) {
    case TTankEnds::Flat:
        return 0;
    case TTankEnds::Ellipsoidal:
    case TTankEnds::Hemispherical:
        // Half an ellipsoid with half axes r, r and the end's depth.
        return 2.0 / 3.0 * Pi * HeadDepth(s) * r * r;
    case TTankEnds::Torispherical: {
        // The knuckle, a torus' part: pi * integral of (a + sqrt(k^2 - t^2))^2
        // from 0 to the joint; then the crown, a sphere's cap.
        const double k = knuckleRadius(s);
        const double rc = crownRadius(s);
        const Torisphere ts = torisphere(r, rc, k);
        const double a = r - k;
        const double j = ts.joint;
        // The integral of sqrt(k² - t²) from 0 to the joint. It supplies the mixed term when (a +
        // sqrt(k² - t²))² is multiplied out in the next step; min keeps rounding from pushing
        // asin's argument above 1.
        const double circle = (j * std::sqrt(std::max(0.0, k * k - j * j)) + k * k * std::asin(std::min(1.0, j / k))) / 2;
        const double knuckle = Pi * ((a * a + k * k) * j - j * j * j / 3 + 2 * a * circle);
        // Distances from the crown's centre to the end's tip and to the joint; the cap is pi times
        // the integral of rc² - x² between them.
        const double far = ts.depth + ts.c;
        const double near = j + ts.c;
        const double crown = Pi * (rc * rc * (ts.depth - j) - (far * far * far - near * near * near) / 3);
        return knuckle + crown;
    }
    }
    return 0;
}

// Slope is in millimetres per metre: 10 gives a tangent of 0.01.
double tangentOf(const TTankShape &s)
{
    return s.Slope / 1000;
}

} // namespace

// Positive when the second end is the higher one, the sign LiquidVolumeIntegrated expects. The
// result is not held to MaxSlope here; CheckTankShape does that.
double SlopeFromEndHeights(double length, double firstEnd, double secondEnd)
{
    const double rise = secondEnd - firstEnd;
    // Written as a negated comparison so that NaN is refused too.
    if (!(length > 0))
        bad(QStringLiteral("Длина цилиндрической части должна быть больше нуля"));
    if (!std::isfinite(rise) || std::abs(rise) >= length)
        bad(QStringLiteral("Разница высот концов (%1 мм) должна быть меньше длины (%2 мм)").arg(mm(rise), mm(length)));
    // The ends lie length apart along the axis: the rise is length * sin.
    return 1000 * rise / std::sqrt(length * length - rise * rise);
}

void CheckTankShape(const TTankShape &s)
{
    // Must come first: comparisons with NaN are false, so tests such as v < 0 would let it
    // through.
    for (double v : {s.Diameter, s.Length, s.Width, s.Height, s.HeadDepth, s.CrownRadius, s.KnuckleRadius, s.Slope,
                     s.GaugeOffset}) {
        if (!std::isfinite(v))
            bad(QStringLiteral("Размер задан не числом"));
    }
    // Zero is allowed here: for the head's depth and the radii it selects the default, for Height
    // it means no upper limit.
    for (double v : {s.Height, s.HeadDepth, s.CrownRadius, s.KnuckleRadius}) {
        if (v < 0)
            bad(QStringLiteral("Размеры не могут быть отрицательными"));
    }
    if (s.Kind != TTankKind::Horizontal && (s.Slope != 0 || s.GaugeOffset != 0))
        bad(QStringLiteral("Наклон и положение датчика задаются только для горизонтального резервуара"));
    switch (s.Kind) {
    case TTankKind::Rectangular:
        if (!(s.Length > 0) || !(s.Width > 0))
            bad(QStringLiteral("Длина и ширина прямоугольного резервуара должны быть больше нуля"));
        return;
    case TTankKind::Vertical:
        if (!(s.Diameter > 0))
            bad(QStringLiteral("Диаметр резервуара должен быть больше нуля"));
        return;
    case TTankKind::Horizontal:
        break;
    }
    if (!(s.Diameter > 0))
        bad(QStringLiteral("Диаметр резервуара должен быть больше нуля"));
    if (!(s.Length > 0))
        bad(QStringLiteral("Длина цилиндрической части должна быть больше нуля"));
    const double r = s.Diameter / 2;
    if (s.Ends == TTankEnds::Torispherical) {
        // Tests the radii after defaults are filled in, so a given value is also checked against a
        // default one. crown >= r >= knuckle keeps the root in torisphere from going negative.
        const double rc = crownRadius(s);
        const double k = knuckleRadius(s);
        if (rc < r)
            bad(QStringLiteral("Радиус сферы днища (%1 мм) не может быть меньше радиуса резервуара (%2 мм)")
                    .arg(mm(rc), mm(r)));
        if (k > r)
            bad(QStringLiteral("Радиус отбортовки днища (%1 мм) не может быть больше радиуса резервуара (%2 мм)")
                    .arg(mm(k), mm(r)));
    }
    if (std::abs(s.Slope) > MaxSlope)
        bad(QStringLiteral("Наклон %1 мм/м больше 100 мм/м (10 %)").arg(mm(s.Slope)));
    if (std::abs(s.GaugeOffset) > s.Length / 2)
        bad(QStringLiteral("Датчик (%1 мм от середины) должен стоять на цилиндрической части: не дальше %2 мм от "
                           "середины")
                .arg(mm(s.GaugeOffset), mm(s.Length / 2)));
}

// The depth given in the shape counts for ellipsoidal ends alone, with a quarter of the diameter
// as default (2000 gives 500). For the other ends it follows from the diameter and radii, and a
// given value is ignored.
double HeadDepth(const TTankShape &s)
{
    if (s.Kind != TTankKind::Horizontal)
        return 0;
    switch (s.Ends) {
    case TTankEnds::Flat:
        return 0;
    case TTankEnds::Ellipsoidal:
        return s.HeadDepth > 0 ? s.HeadDepth : s.Diameter / 4;
    case TTankEnds::Hemispherical:
        return s.Diameter / 2;
    case TTankEnds::Torispherical:
        return torisphere(s.Diameter / 2, crownRadius(s), knuckleRadius(s)).depth;
    }
    return 0;
}

// The level is the depth at the gauge, and with a tilt the depth changes along the axis. For a
// slope of 10 mm/m, a central gauge and level 0, the depth 2000 mm toward the first end is 20 mm,
// so the volume is not zero there.
double LiquidVolumeIntegrated(const TTankShape &s, double level)
{
    const double r = s.Diameter / 2;
    const double half = s.Length / 2;
    const double tan = tangentOf(s);
    // The depth at a point x of the axis (from the middle, toward the second end).
    const auto depthAt = [&](double x) { return level - (x - s.GaugeOffset) * tan; };
    const double body = slices(r, -half, half, [r](double) { return r; }, depthAt, {});
    // t runs outward from each tangent line, so it is added for the second end and subtracted for
    // the first.
    const double second = endSlices(s, [&](double t) { return depthAt(half + t); });
    const double first = endSlices(s, [&](double t) { return depthAt(-half - t); });
    return body + first + second;
}

double LiquidVolume(const TTankShape &s, double level)
{
    switch (s.Kind) {
    case TTankKind::Rectangular:
    case TTankKind::Vertical: {
        // A level below the bottom counts as empty and one above a given Height as full; with
        // Height 0 the volume goes on growing.
        double h = std::max(0.0, level);
        if (s.Height > 0)
            h = std::min(h, s.Height);
        const double base = s.Kind == TTankKind::Rectangular ? s.Length * s.Width : Pi * s.Diameter * s.Diameter / 4;
        return base * h;
    }
    case TTankKind::Horizontal:
        break;
    }
    // The closed formulas below hold for one depth along the whole axis, so any tilt goes to the
    // integration.
    if (tangentOf(s) != 0)
        return LiquidVolumeIntegrated(s, level);
    const double r = s.Diameter / 2;
    const double h = std::clamp(level, 0.0, s.Diameter);
    const double body = s.Length * segmentArea(r, h);
    switch (s.Ends) {
    case TTankEnds::Flat:
        return body;
    case TTankEnds::Ellipsoidal:
    case TTankEnds::Hemispherical:
        // The two ends make one ellipsoid: a sphere's cap, stretched along the axis by depth / r.
        return body + Pi * HeadDepth(s) * h * h * (3 * r - h) / (3 * r);
    case TTankEnds::Torispherical:
        // Without a tilt both ends hold the same amount, so one is integrated and doubled.
        return body + 2 * endSlices(s, [h](double) { return h; });
    }
    return body;
}

// The volume at the brim, whatever the tilt. It is 0 for a box or upright cylinder without a
// Height, which is why ShapeTable looks at hasTop before using it.
double FullVolume(const TTankShape &s)
{
    switch (s.Kind) {
    case TTankKind::Rectangular:
        return s.Length * s.Width * s.Height;
    case TTankKind::Vertical:
        return Pi * s.Diameter * s.Diameter / 4 * s.Height;
    case TTankKind::Horizontal:
        break;
    }
    return Pi * s.Diameter * s.Diameter / 4 * s.Length + 2 * fullEnd(s);
}

// Cubic millimetres in one unit: a litre is a cube of 100 mm, 1e6.
double UnitVolume(TVolumeUnit unit)
{
    switch (unit) {
    case TVolumeUnit::Litre:
        return 1e6;
    case TVolumeUnit::Decilitre:
        return 1e5;
    case TVolumeUnit::Millilitre:
        return 1e3;
    }
    return 1e6;
}

QString UnitName(TVolumeUnit unit)
{
    switch (unit) {
    case TVolumeUnit::Litre:
        return QStringLiteral("л");
    case TVolumeUnit::Decilitre:
        return QStringLiteral("дл");
    case TVolumeUnit::Millilitre:
        return QStringLiteral("мл");
    }
    return {};
}

// Takes exactly "l", "dl" or "ml" in lower case; for other text it returns false and leaves unit
// as it was.
bool ParseVolumeUnit(const QString &text, TVolumeUnit &unit)
{
    if (text == QLatin1String("l"))
        unit = TVolumeUnit::Litre;
    else if (text == QLatin1String("dl"))
        unit = TVolumeUnit::Decilitre;
    else if (text == QLatin1String("ml"))
        unit = TVolumeUnit::Millilitre;
    else
        return false;
    return true;
}

// gaugeZero is added to each row's level: with 20, row 0 holds the volume at 20 mm. Errors are
// thrown, while a tank that is full below hmax gives fewer rows and a Note.
TShapeTable ShapeTable(const TTankShape &s, int32_t hmax, TVolumeUnit unit, double gaugeZero)
{
    CheckTankShape(s);
    TShapeTable t;
    t.RowsWanted = TableRowCount(hmax);
    if (t.RowsWanted <= 0)
        bad(QStringLiteral("У резервуара hmax = %1: в таблице нет ни одной строки").arg(hmax));
    const double per = UnitVolume(unit);
    const QString name = UnitName(unit);
    // A horizontal tank is closed by its diameter; the other kinds have a top when Height is
    // given. Without one, a volume that stops rising is an error.
    const bool hasTop = s.Kind == TTankKind::Horizontal || s.Height > 0;
    const double full = std::llround(FullVolume(s) / per);
    for (int r = 0; r < t.RowsWanted; ++r) {
        const int level = r * 10;
        const double v = std::round(LiquidVolume(s, level + gaugeZero) / per); // halves away from zero
        // Tested while still a double, before the conversion to int32_t below.
        if (v > std::numeric_limits<int32_t>::max())
            bad(QStringLiteral("Объём на уровне %1 мм (%2 %3) не помещается в таблицу: выберите единицу крупнее")
                    .arg(level)
                    .arg(mm(v), name));
        // Rows must rise strictly. A flat tank end to end 5000 long and 2000 across holds 15708 l
        // at 2000 mm and again at 2010, so the loop stops with 201 rows. The tolerance is one unit
        // or 0.01 % of the full volume, whichever is larger; a standstill further below full means
        // the unit is too coarse.
        if (r > 0 && v <= t.Rows.last()) {
            // Full, up to the rounding of the integration: the top is reached.
            if (hasTop && t.Rows.last() >= full - std::max(1.0, full * 1e-4))
                break;
            bad(QStringLiteral("После округления до целых (%1) объём на уровне %2 мм (%3) не больше, чем на уровне %4 мм: "
                               "таблица должна расти; выберите единицу мельче")
                    .arg(name)
                    .arg(level)
                    .arg(mm(v))
                    .arg(level - 10));
        }
        t.Rows << int32_t(v);
    }
    if (t.Rows.size() < t.RowsWanted) {
        // Rows start at level 0, so the last one's level is (count - 1) * 10: 201 rows end at 2000
        // mm.
        const int top = (int(t.Rows.size()) - 1) * 10;
        t.Note = QStringLiteral("Резервуар полон на уровне %1 мм (%2 %3): выше объём не растёт, и таблица обрезана на "
                                "этом уровне; строки выше остаются пустыми (сохраняются нулями). hmax резервуара (%4 мм) можно уменьшить до %1 мм.")
                     .arg(top)
                     .arg(t.Rows.last())
                     .arg(name)
                     .arg(hmax);
    }
    return t;
}

// Works on a copy and adds zeros for the rows above the tank's top, up to the wanted count but not
// beyond the entries a table has.
QVector<int32_t> ShapeTableRows(const TShapeTable &table)
{
    QVector<int32_t> rows = table.Rows;
    while (rows.size() < std::min(table.RowsWanted, TTankTable::Entries))
        rows << 0;
    return rows;
}
