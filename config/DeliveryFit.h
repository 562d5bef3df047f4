#pragma once
// Calibration from metered fills: each delivery of fuel gives the gauge's
// level before and after it and the volume the tanker's meter counted. The
// fit finds the tank's tilt, the height of the gauge's zero and its size that
// best explain them, and the table those give.
#include "TankShape.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

struct TDelivery {
    int Line = 0;       // the file's line, counting from 1
    double Before = 0;  // the gauge's reading before, mm
    double After = 0;   // and after, mm
    double Volume = 0;  // the meter's volume, litres
    std::optional<double> Temperature; // the fuel's, °C, where the file gives it
    QString Date;       // as the file writes it, where it does
};

// Reads deliveries, one a line: level before (mm), level after (mm), the
// metered volume, then in any order a unit ("л", "l", "дл", "dl", "мл", "ml",
// "м3", "m3"), the fuel's temperature (°C) and a date ("18.12.2026",
// "2026-12-18", with a time or without). The volume is in litres unless the
// line's unit or the volume column's title ("Объём, м3") names another. An
// optional header, separators, decimal commas and encodings as a table's text
// takes them. Lines that cannot be read are refused all together, each by its
// number; throws TError (kind Input).
[[nodiscard]] QVector<TDelivery> ReadDeliveries(const QByteArray &text);

// The parameters a fit may leave free.
enum class TFitParam {
    Tilt,     // the slope along the axis, mm/m, as TTankShape::Slope
    Zero,     // the gauge's zero above the tank's bottom at the gauge, mm: the gauge reads the depth minus it
    Diameter, // mm
    Length,   // the cylindrical length, mm (the rectangular tank's length)
};

// "tilt", "zero", "diameter", "length".
[[nodiscard]] QString FitParamName(TFitParam p);
// "наклон, мм/м", "ноль датчика, мм", ...
[[nodiscard]] QString FitParamTitle(TFitParam p);
// A list such as "tilt,zero" into params; false with why in words when a
// name is unknown or repeated, or the list is empty.
[[nodiscard]] bool ParseFitParams(const QString &list, QVector<TFitParam> &params, QString *why);
// The parameters free unless told: tilt and zero for a horizontal tank; the
// diameter of a vertical one, the length of a rectangular one (their volume
// rises evenly with the level, so a gauge's zero changes no delivery).
[[nodiscard]] QVector<TFitParam> DefaultFitParams(TTankKind kind);

struct TFitOptions {
    QVector<TFitParam> Free{TFitParam::Tilt, TFitParam::Zero};
    // The uncertainties a delivery's weight comes from: the meter's, relative
    // to its volume, and the gauge's reading, mm.
    double MeterUncertainty = 0.0025;
    double GaugeUncertainty = 0.5;
};

struct TFittedParam {
    TFitParam Param = TFitParam::Tilt;
    double Start = 0;
    // False when the deliveries do not fix it: then Value is the start's value,
    // which the table keeps, and Sigma means nothing.
    bool Determined = false;
    double Value = 0;
    double Sigma = 0; // the standard uncertainty
};

struct TDeliveryResidual {
    int Line = 0;
    double Metered = 0;  // litres
    double Fitted = 0;   // the volume between the two levels in the fitted tank, litres
    double Litres = 0;   // metered minus fitted
    double Percent = 0;  // of the metered volume
    bool Outlier = false;
};

struct TDeliveryFit {
    TTankShape Shape; // the fitted tank
    double Zero = 0;  // the fitted gauge's zero, mm
    QVector<TFittedParam> Params;         // as options.Free lists them
    QVector<TDeliveryResidual> Residuals; // one for each delivery, in order
    QVector<int> Outliers;                // the lines of the deliveries the fit distrusts
    QVector<TFitParam> Undetermined;      // the free parameters the deliveries do not fix
    // With the gauge in the middle of a symmetric tank a tilt either way
    // gives the same volumes: only its size is found (given with the start's
    // sign, or positive). False when the tilt is not free or not fixed.
    bool TiltSignUnknown = false;
};

// Fits the free parameters, starting from shape and the gauge's zero start.
// Weighted least squares (Levenberg-Marquardt): a delivery weighs by the
// uncertainty of its metered volume and of the volume its two readings
// bound; first with a robust loss, after which the deliveries whose residual
// lies far beyond the others' are named outliers and left out of the final
// fit. Each parameter's uncertainty comes from the Jacobian at the solution;
// one the deliveries do not fix is held at its start and named. Throws
// TError (kind Input) when the shape is wrong, a parameter cannot be free for
// its kind, or there are fewer deliveries than parameters plus one.
[[nodiscard]] TDeliveryFit FitDeliveries(const TTankShape &shape, double zero, const QVector<TDelivery> &deliveries,
                                         const TFitOptions &options = {});

// The volume between two readings of the gauge in a tank, litres.
[[nodiscard]] double VolumeBetween(const TTankShape &shape, double zero, double before, double after);

struct TTableDifference {
    double Percent = 0; // of the full volume, the largest
    int Level = 0;      // at which, mm
    double Units = 0;   // in the table's unit, signed: fitted minus current
};
// The largest difference between two tables' rows (the shorter's count),
// relative to fullUnits; nothing when they share no row.
[[nodiscard]] std::optional<TTableDifference> LargestDifference(const QVector<int32_t> &fitted,
                                                                const QVector<int32_t> &current, double fullUnits);
