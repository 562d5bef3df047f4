#pragma once
// A calibration table computed from a tank's shape, for stations that have the
// tank's drawing but no strapping table: the volume of liquid at each level of
// a horizontal cylinder with its ends (also tilted along its length), a
// vertical cylinder or a rectangular tank.
#include <QString>
#include <QVector>

#include <cstdint>

enum class TTankKind { Horizontal, Vertical, Rectangular };

// The ends of a horizontal cylinder, each a surface of revolution about the
// cylinder's axis beyond the cylindrical length.
enum class TTankEnds { Flat, Ellipsoidal, Hemispherical, Torispherical };

// The unit the controller of the station counts volumes in.
enum class TVolumeUnit { Litre, Decilitre, Millilitre };

// All lengths in millimetres, inner dimensions.
struct TTankShape {
    TTankKind Kind = TTankKind::Horizontal;
    double Diameter = 0; // horizontal and vertical cylinders
    double Length = 0;   // the cylindrical length (without the ends); the rectangular tank's length
    double Width = 0;    // rectangular
    double Height = 0;   // vertical and rectangular: the height of the top, 0 when it lies above hmax

    TTankEnds Ends = TTankEnds::Flat;
    double HeadDepth = 0;     // ellipsoidal: the depth of each end beyond the cylinder; 0 for 2:1 (D / 4)
    double CrownRadius = 0;   // torispherical: the dish's radius; 0 for D
    double KnuckleRadius = 0; // torispherical: the knuckle's radius; 0 for 0.06 D

    // Tilt along the length, horizontal tanks only: the rise of the bottom in
    // mm per metre of horizontal run (the tangent of the angle times 1000),
    // positive when the second end lies higher.
    double Slope = 0;
    // Where the gauge stands: its distance along the axis from the middle of
    // the cylindrical length, positive toward the second end. The level is the
    // depth of liquid at the gauge, measured across the axis.
    double GaugeOffset = 0;
};

// The slope in mm/m from the heights of the bottom at the first and at the
// second end of the cylindrical length (the ends lying length apart along the
// axis). Throws TError when the difference is not below the length.
[[nodiscard]] double SlopeFromEndHeights(double length, double firstEnd, double secondEnd);

// Checks that the shape can be computed; throws TError (kind Input) saying
// which dimension is wrong and why.
void CheckTankShape(const TTankShape &shape);

// The ends' depth beyond the cylindrical length, each (0 for flat ends).
[[nodiscard]] double HeadDepth(const TTankShape &shape);

// The radius of an end's cross section at distance t beyond the cylindrical
// length (0 outside the end, and for flat ends).
[[nodiscard]] double EndRadius(const TTankShape &shape, double t);

// The volume of liquid, in cubic millimetres, at a level in mm: closed forms
// where they exist (the circular segment times the length, ellipsoidal and
// hemispherical ends, vertical and rectangular tanks); numerical integration
// for torispherical ends and for a tilt. A tilt of 0 is the untilted tank.
[[nodiscard]] double LiquidVolume(const TTankShape &shape, double level);

// A horizontal tank's volume at a level by integrating the liquid's cross
// sections along the whole length, ends and tilt included: the general way,
// which the closed forms must agree with.
[[nodiscard]] double LiquidVolumeIntegrated(const TTankShape &shape, double level);

// The tank's whole volume in cubic millimetres (vertical and rectangular
// tanks without a height have none: 0).
[[nodiscard]] double FullVolume(const TTankShape &shape);

// Cubic millimetres in one unit: 1e6 for litres, 1e5 for decilitres, 1e3 for
// millilitres.
[[nodiscard]] double UnitVolume(TVolumeUnit unit);
// "л", "дл", "мл".
[[nodiscard]] QString UnitName(TVolumeUnit unit);
// "l", "dl", "ml" as the command line writes them; nothing else.
[[nodiscard]] bool ParseVolumeUnit(const QString &text, TVolumeUnit &unit);

struct TShapeTable {
    // The volumes at levels 0, 10, 20, ... in the unit, rounded to whole units
    // (halves away from zero); fewer than the rows of hmax when cut.
    QVector<int32_t> Rows;
    // The rows hmax asks for.
    int RowsWanted = 0;
    // When the table was cut where it stops rising, why (empty otherwise).
    QString Note;
};

// The table every 10 mm from 0 up to hmax (TableRowCount(hmax) rows). Where the
// tank is full below hmax, the table ends at the first row holding the full
// volume, and Note says so. Throws TError (kind Input) when the shape is
// wrong, a volume does not fit 32 bits in the unit, or two rows below the top
// are equal after rounding (a smaller unit is needed).
// gaugeZero: the height of the gauge's zero above the tank's bottom at the
// gauge, so that row r holds the volume at the liquid's depth 10 r + gaugeZero
// there (the rows by the gauge's reading, as the controller uses them).
[[nodiscard]] TShapeTable ShapeTable(const TTankShape &shape, int32_t hmax, TVolumeUnit unit, double gaugeZero = 0);

// The rows as the editor stores them: those of the table, then 0 for each row
// of hmax above a cut (the editor saves an empty row as 0).
[[nodiscard]] QVector<int32_t> ShapeTableRows(const TShapeTable &table);
