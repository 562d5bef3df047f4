/*
 * Plots a tank's volumes against level through QPainter, and can render that plot into an image.
 * The axis ranges come from the tick lists, so the outermost ticks are the plot's edges and both
 * coordinate mappings divide by the span between them. Labels are measured before the plot
 * rectangle is fixed, because the rectangle is what they leave free. The grid, frame and text are
 * drawn first and the curve last, on top of them.
 */
#include "TableChart.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Report {

QList<double> NiceTicks(double low, double high, int count)
{
    if (high <= low) { // a flat table: one unit either side of its line
        low -= 1;
        high += 1;
    }
    // For 0 to 1200 with a count of 6, rough is 240 and power 100; steps of 100 and 200 are too
    // small, so the step is 500 and the ticks are 0, 500, 1000 and 1500.
    const double rough = (high - low) / std::max(1, count - 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= rough)
            break;
    }
    QList<double> ticks;
    const double first = std::floor(low / step) * step;
    // The limit, a hair under one step past high, admits the first tick at or above high but no
    // further one. A sum that rounding leaves next to zero becomes exactly 0.
    for (double v = first; v < high + step * 0.999; v += step)
        ticks << (std::abs(v) < step * 1e-9 ? 0.0 : v);
    return ticks;
}

void DrawTableChart(QPainter &painter, const QRectF &rect, const TTankTable &table, int32_t hmax)
{
    const int rows = std::max(1, TableRowCount(hmax));
    double low = table.Volumes[0], high = table.Volumes[0];
    for (int j = 0; j < rows; ++j) {
        low = std::min<double>(low, table.Volumes[j]);
        high = std::max<double>(high, table.Volumes[j]);
    }
    // Row j stands at level 10 * j mm. A single row still gets the range 0 to 10, which keeps
    // NiceTicks from widening a flat range to -1 and 1.
    const QList<double> levels = NiceTicks(0, std::max(10.0, 10.0 * (rows - 1)), 6);
    const QList<double> volumes = NiceTicks(std::min(0.0, low), high, 6);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(std::max(6, int(rect.height() / 26)));
    painter.setFont(font);
    // Measured for the painter's own device, so that the widths match its resolution.
    const QFontMetricsF fm(font, painter.device());
    double labelWidth = 0;
    for (double v : volumes)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(QString::number(qint64(v))));
    const double line = fm.height();
    // The plot: room on the left for the volume labels and title, below for the level labels and title.
    // The last level's label centred under the plot's right edge needs half its width there.
    const double rightRoom = fm.horizontalAdvance(QString::number(qint64(levels.last()))) / 2 + line * 0.3;
    // Of the 3.2 lines taken from the height, 0.6 lie above the plot and 2.6 below it, for the
    // level labels and then the axis title.
    const QRectF plot(rect.left() + labelWidth + line * 1.8, rect.top() + line * 0.6,
                      rect.width() - labelWidth - line * 1.8 - rightRoom, rect.height() - line * 3.2);
    const double x0 = levels.first(), x1 = levels.last(), y0 = volumes.first(), y1 = volumes.last();
    auto px = [&](double level) { return plot.left() + (level - x0) / (x1 - x0) * plot.width(); };
    auto py = [&](double volume) { return plot.bottom() - (volume - y0) / (y1 - y0) * plot.height(); };

    const double pen = std::max(0.5, rect.height() / 400.0);
    painter.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), pen));
    for (double v : levels)
        painter.drawLine(QPointF(px(v), plot.top()), QPointF(px(v), plot.bottom()));
    for (double v : volumes)
        painter.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
    painter.setPen(QPen(Qt::black, pen));
    painter.drawRect(plot);
    for (double v : levels) {
        const QString text = QString::number(qint64(v));
        painter.drawText(QRectF(px(v) - 50 * line, plot.bottom() + line * 0.15, 100 * line, line), Qt::AlignHCenter | Qt::AlignTop,
                         text);
    }
    for (double v : volumes)
        painter.drawText(QRectF(plot.left() - labelWidth - line * 0.4, py(v) - line / 2, labelWidth, line),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(qint64(v)));
    painter.drawText(QRectF(plot.left(), rect.bottom() - line * 1.3, plot.width(), line * 1.2), Qt::AlignHCenter,
                     QStringLiteral("Уровень, мм"));
    painter.save();
    painter.translate(rect.left() + line * 0.1, plot.center().y());
    // After the turn x runs up the page, so the title's box is as wide as the plot is high.
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), line * 1.2), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Объём"));
    painter.restore();

    QPainterPath curve;
    curve.moveTo(px(0), py(table.Volumes[0]));
    for (int j = 1; j < rows; ++j)
        curve.lineTo(px(10.0 * j), py(table.Volumes[j]));
    painter.setClipRect(plot);
    painter.setPen(QPen(QColor(0x20, 0x4a, 0x87), pen * 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);
    painter.restore();
}

QImage TableChartImage(const TTankTable &table, int32_t hmax, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, and DrawTableChart paints no background.
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawTableChart(painter, QRectF(QPointF(0, 0), QSizeF(size)), table, hmax);
    return image;
}

} // namespace Report
