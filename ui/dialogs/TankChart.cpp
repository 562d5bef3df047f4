/*
 * Builds a volume-against-level chart and scales its axes. The view is the only handle needed: the
 * axes are found again through it by orientation, so the functions that take a view expect one
 * made by MakeTankChart. The axes start without limits of their own; SetTankChartRange gives them
 * theirs and can be called again whenever the table's extent changes.
 */
#include "TankChart.h"

#include <QChartView>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>

namespace {

constexpr int DefaultTicks = 5;

} // namespace

QChartView *MakeTankChart(const QList<QXYSeries *> &series, bool legend, QWidget *parent)
{
    auto *chart = new QChart;
    chart->setMargins(QMargins(4, 4, 4, 4));
    if (legend)
        chart->legend()->setAlignment(Qt::AlignBottom);
    else
        chart->legend()->hide();
    auto *level = new QValueAxis;
    level->setObjectName(QStringLiteral("axisLevel"));
    level->setTitleText(QStringLiteral("Уровень, мм"));
    level->setLabelFormat(QStringLiteral("%d"));
    auto *volume = new QValueAxis;
    volume->setObjectName(QStringLiteral("axisVolume"));
    volume->setTitleText(VolumeAxisTitle({}));
    volume->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(level, Qt::AlignBottom);
    chart->addAxis(volume, Qt::AlignLeft);
    // The chart takes ownership of each series, and a series must be in the chart before it can be
    // attached to an axis.
    for (QXYSeries *s : series) {
        chart->addSeries(s);
        s->attachAxis(level);
        s->attachAxis(volume);
    }
    auto *view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFocusPolicy(Qt::NoFocus);
    return view;
}

QValueAxis *LevelAxis(const QChartView *view)
{
    // Neither constFirst nor the cast is checked: the view must have a horizontal axis, and it
    // must be a QValueAxis.
    return static_cast<QValueAxis *>(view->chart()->axes(Qt::Horizontal).constFirst());
}

QValueAxis *VolumeAxis(const QChartView *view)
{
    return static_cast<QValueAxis *>(view->chart()->axes(Qt::Vertical).constFirst());
}

QString VolumeAxisTitle(const QString &unit)
{
    return unit.isEmpty() ? QStringLiteral("Объём") : QStringLiteral("Объём, %1").arg(unit);
}

void SetVolumeUnit(QChartView *view, const QString &unit)
{
    VolumeAxis(view)->setTitleText(VolumeAxisTitle(unit));
}

void SetTankChartRange(QChartView *view, double top, double low, double high)
{
    QValueAxis *level = LevelAxis(view);
    // applyNiceNumbers changes the tick count as well as the range, so a new range starts again
    // from DefaultTicks, not from the last result.
    level->setTickCount(DefaultTicks);
    level->setRange(0, std::max(10.0, top));
    level->applyNiceNumbers();
    QValueAxis *volume = VolumeAxis(view);
    if (high <= low) {
        // Three ticks: one under the line, the line's value, one above.
        volume->setRange(low - 1, low + 1);
        volume->setTickCount(3);
        return;
    }
    volume->setTickCount(DefaultTicks);
    volume->setRange(low, high);
    volume->applyNiceNumbers();
}
