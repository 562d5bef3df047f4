#pragma once
// The chart of a tank table, volume against level, that the calibration editor
// and the shape dialog both draw: the level in mm along the bottom, the volume
// up the left side in the unit its table is kept in.
#include <QList>
#include <QString>

class QChartView;
class QValueAxis;
class QWidget;
class QXYSeries;

// A chart view with both axes and the series attached to them, in the order
// given (later ones drawn over earlier ones); the legend shows where asked.
QChartView *MakeTankChart(const QList<QXYSeries *> &series, bool legend, QWidget *parent);

QValueAxis *LevelAxis(const QChartView *view);
QValueAxis *VolumeAxis(const QChartView *view);

// "Объём, л" for the unit "л"; "Объём" where the unit is not known.
QString VolumeAxisTitle(const QString &unit);
void SetVolumeUnit(QChartView *view, const QString &unit);

// Levels from 0 to top (at least 10 mm); volumes from low to high, both taken
// out to round numbers. A flat table (low == high, an empty table of zeros)
// gets a unit either side, so that its line runs across the middle of the plot
// instead of hiding under the level axis.
void SetTankChartRange(QChartView *view, double top, double low, double high);
