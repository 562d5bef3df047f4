#pragma once
// A tank's calibration table drawn as the calibration editor's chart shows
// it: the level in mm along the bottom, the volume up the left side, with
// round-numbered ticks and a grid. Drawn with QPainter alone, so a page of
// the report (or any paint device) takes it.
#include "config/TankTable.h"

#include <QImage>
#include <QRectF>
#include <QSize>

class QPainter;

namespace Report {

// Draws table's levels 0..hmax into rect (axes, labels and the curve).
void DrawTableChart(QPainter &painter, const QRectF &rect, const TTankTable &table, int32_t hmax);
// The same as an image of size pixels on white.
QImage TableChartImage(const TTankTable &table, int32_t hmax, const QSize &size);

// Round tick values from low to high, about count of them: steps of 1, 2 or
// 5 times a power of ten, the first at or below low, the last at or above high.
QList<double> NiceTicks(double low, double high, int count);

} // namespace Report
