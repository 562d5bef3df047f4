/*
 * Paints the tool bar's pictures in code, with no image files. ActionIcon prepares a transparent
 * pixmap and a painter, then calls one or two draw functions by index. Coordinates are the
 * pixmap's pixels, y growing downwards, and later shapes cover earlier ones. Each draw function
 * sets the pen and brush it needs and leaves them changed, so a new one must not count on the
 * painter's state.
 */
#include "Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

void drawController(QPainter &p)
{
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(90, 110, 130));
    // Half coordinates keep thin lines sharp: a pen of width 1 centred on 2.5 fills the pixel from
    // 2 to 3, while on 2 antialiasing would smear it over two. The box starts at 13.5 to leave the
    // rows above to the arrow.
    p.drawRoundedRect(QRectF(2.5, 13.5, 19, 9), 1.5, 1.5);
    p.setBrush(QColor(120, 230, 120));
    p.drawRect(QRectF(5.5, 16.5, 3, 3));
    p.setBrush(QColor(230, 200, 60));
    p.drawRect(QRectF(10.5, 16.5, 3, 3));
}

// Both outlines span x 5 to 19 and y 1 to 12, so either one fits above the controller's box. The
// shaft is 6 wide, from 9 to 15; the tip lies on the middle line, x 12.
void drawArrow(QPainter &p, bool down, const QColor &colour)
{
    QPainterPath path;
    if (down) {
        path.moveTo(9, 1); path.lineTo(15, 1); path.lineTo(15, 6); path.lineTo(19, 6);
        path.lineTo(12, 12); path.lineTo(5, 6); path.lineTo(9, 6); path.closeSubpath();
    } else {
        path.moveTo(12, 1); path.lineTo(19, 7); path.lineTo(15, 7); path.lineTo(15, 12);
        path.lineTo(9, 12); path.lineTo(9, 7); path.lineTo(5, 7); path.closeSubpath();
    }
    // The outline follows the fill: darker(160) divides the colour's brightness by 1.6, so 170
    // becomes about 106.
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    p.drawPath(path);
}

void drawPlug(QPainter &p)
{
    p.setPen(QPen(QColor(30, 30, 30), 2));
    // The cables come first, so that the plug's halves cover their inner ends: (8, 13) lies in the
    // left half and (16, 11) in the right.
    p.drawLine(2, 19, 8, 13);
    p.drawLine(22, 5, 16, 11);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(70, 120, 200));
    p.drawRoundedRect(QRectF(6.5, 8.5, 6, 7), 1, 1);
    p.setBrush(QColor(200, 80, 60));
    p.drawRoundedRect(QRectF(12.5, 8.5, 6, 7), 1, 1);
}

void drawDisk(QPainter &p)
{
    p.setPen(QPen(QColor(30, 40, 80), 1));
    p.setBrush(QColor(60, 90, 170));
    p.drawRect(QRectF(3.5, 3.5, 17, 17));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 3.5, 11, 7));
    p.setBrush(QColor(200, 200, 200));
    // Ends at 14.5 + 6 = 20.5, the body's own bottom edge.
    p.drawRect(QRectF(7.5, 14.5, 9, 6));
}

void drawFolder(QPainter &p)
{
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(240, 200, 90));
    QPainterPath back;
    back.moveTo(2.5, 6.5); back.lineTo(9.5, 6.5); back.lineTo(11.5, 8.5); back.lineTo(20.5, 8.5);
    back.lineTo(20.5, 19.5); back.lineTo(2.5, 19.5); back.closeSubpath();
    p.drawPath(back);
    // The front is drawn over the back in a lighter colour; both rest on the same bottom line, y
    // 19.5.
    p.setBrush(QColor(250, 220, 120));
    QPainterPath front;
    front.moveTo(2.5, 19.5); front.lineTo(6.5, 11.5); front.lineTo(23.5, 11.5); front.lineTo(20.5, 19.5);
    front.closeSubpath();
    p.drawPath(front);
}

void drawCheckList(QPainter &p)
{
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 2.5, 15, 19));
    p.setPen(QPen(QColor(150, 150, 150), 1));
    for (double y : {7.5, 11.5, 15.5})
        p.drawLine(QPointF(7.5, y), QPointF(16.5, y));
    p.setPen(QPen(QColor(40, 150, 40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The tick is an open path, and drawPath would fill the area between its ends with the sheet's
    // white.
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(9, 15);
    tick.lineTo(13, 20);
    tick.lineTo(22, 8);
    p.drawPath(tick);
}

// Two sheets side by side with a two-way arrow between them: compare.
void drawCompare(QPainter &p)
{
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 3.5, 8, 12));
    p.drawRect(QRectF(14.5, 8.5, 8, 12));
    p.setPen(QPen(QColor(150, 150, 150), 1));
    for (double y : {6.5, 9.5, 12.5})
        p.drawLine(QPointF(3.5, y), QPointF(7.5, y));
    for (double y : {11.5, 14.5, 17.5})
        p.drawLine(QPointF(16.5, y), QPointF(20.5, y));
    p.setPen(QPen(QColor(40, 90, 180), 1.5));
    p.drawLine(QPointF(7, 19), QPointF(17, 5));
    p.setBrush(QColor(40, 90, 180));
    p.setPen(Qt::NoPen);
    // The heads cover the line's ends: (17, 5) lies inside this one and (7, 19) inside the next,
    // which is the same triangle turned half round about (12, 12).
    p.drawPolygon(QPolygonF({QPointF(18.5, 3), QPointF(18.5, 8.5), QPointF(14, 6)}));
    p.drawPolygon(QPolygonF({QPointF(5.5, 21), QPointF(5.5, 15.5), QPointF(10, 18)}));
}

// A red octagon with a white bar: stop.
void drawStop(QPainter &p)
{
    p.setPen(QPen(QColor(120, 20, 20), 1));
    p.setBrush(QColor(210, 40, 40));
    // A square from 2.5 to 21.5 with 5.5 cut off at each corner.
    p.drawPolygon(QPolygonF({QPointF(8, 2.5), QPointF(16, 2.5), QPointF(21.5, 8), QPointF(21.5, 16),
                             QPointF(16, 21.5), QPointF(8, 21.5), QPointF(2.5, 16), QPointF(2.5, 8)}));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 10.5, 11, 3));
}

} // namespace

QIcon ActionIcon(int index)
{
    QPixmap pixmap(24, 24);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    // The box is shared by reading and writing; the arrow's direction and colour tell them apart.
    case 0: drawController(p); drawArrow(p, false, QColor(60, 170, 60)); break;
    case 1: drawController(p); drawArrow(p, true, QColor(210, 90, 40)); break;
    case 2: drawPlug(p); break;
    case 3: drawDisk(p); break;
    case 4: drawFolder(p); break;
    case 5: drawCheckList(p); break;
    case 6: drawCompare(p); break;
    case 7: drawStop(p); break;
    // An unknown index gives a fully transparent icon of the usual size.
    default: break;
    }
    return QIcon(pixmap);
}
