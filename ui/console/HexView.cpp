/*
 * Paints the stored bytes as rows of hex digits and characters, making the text of a row only when
 * it is drawn. The vertical bar counts rows, the horizontal one pixels, and paintEvent() works out
 * from both what is in sight. The view does not notice new bytes by itself: whoever changes the
 * store calls bytesChanged().
 */
#include "HexView.h"

#include "ByteLog.h"
#include "config/Cp1251.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// "00000000  " + 16 x "XX " + one more blank + 16 characters.
constexpr int kRowColumns = 10 + 3 * THexView::kPerRow + 1 + THexView::kPerRow;

} // namespace

THexView::THexView(const TByteLog *bytes, QWidget *parent) : QAbstractScrollArea(parent), m_bytes(bytes)
{
    setObjectName(QStringLiteral("HexView"));
    setAccessibleName(QStringLiteral("HexView"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    QFont f(QStringLiteral("Courier"), 8);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    // Setting the font leads to changeEvent(), which measures the characters and lines that
    // scrolling and painting use.
    setFont(f);
}

qint64 THexView::rowCount() const
{
    // Rounded up, so a short last row counts: at 16 a row, 17 bytes make 2 rows and 0 bytes none.
    return (m_bytes->size() + kPerRow - 1) / kPerRow;
}

QString THexView::rowText(qint64 row) const
{
    const QByteArray bytes = m_bytes->mid(row * kPerRow, kPerRow);
    QString text = QStringLiteral("%1  ").arg(row * kPerRow, 8, 16, QLatin1Char('0')).toUpper();
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < kPerRow; ++i) {
        if (i < bytes.size()) {
            // A plain char may be negative, and so would be the index into digits. 0xAF gives 10
            // and 15, "AF".
            const auto b = static_cast<unsigned char>(bytes[i]);
            text += QLatin1Char(digits[b >> 4]);
            text += QLatin1Char(digits[b & 15]);
            text += QLatin1Char(' ');
        } else {
            // Blanks in place of missing bytes keep the characters of a short last row in their
            // column.
            text += QStringLiteral("   ");
        }
    }
    text += QLatin1Char(' ');
    QString chars = FromCp1251(bytes);
    // Control characters and 0x98, which code page 1251 leaves unassigned, show as dots, one
    // column for each.
    for (QChar &c : chars)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x98)
            c = QLatin1Char('.');
    return text + chars;
}

QString THexView::dumpText() const
{
    QStringList rows;
    for (qint64 row = 0; row < rowCount(); ++row)
        rows << rowText(row);
    return rows.join(QLatin1Char('\n'));
}

int THexView::visibleRows() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

void THexView::updateScrollBars()
{
    const int shown = visibleRows();
    // Scroll bars count in int, so the number of rows is capped to fit.
    const qint64 rows = std::min<qint64>(rowCount(), INT_MAX);
    // The bar's value is the top row: with 100 rows and 30 shown it ends at 70.
    verticalScrollBar()->setRange(0, int(std::max<qint64>(0, rows - shown)));
    verticalScrollBar()->setPageStep(shown);
    const int width = int(std::ceil(kRowColumns * m_charWidth)) + 4;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void THexView::bytesChanged()
{
    QScrollBar *bar = verticalScrollBar();
    // Read before the range changes. A view at the end follows new bytes; one scrolled up stays
    // where it is.
    const bool atEnd = bar->value() == bar->maximum();
    updateScrollBars();
    if (atEnd)
        bar->setValue(bar->maximum());
    viewport()->update();
}

void THexView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    bytesChanged();
}

void THexView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const QFontMetricsF fm(font());
        // The lower limits of 1 here and below keep visibleRows() from dividing by zero.
        m_charWidth = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('0')));
        m_lineHeight = std::max(1, int(std::ceil(fm.lineSpacing())));
        m_ascent = int(std::ceil(fm.ascent()));
        updateScrollBars();
    }
}

void THexView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void THexView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setFont(font());
    p.setPen(palette().color(QPalette::Text));
    const qint64 top = verticalScrollBar()->value();
    // One row more than fits, for the one cut off at the bottom edge.
    const qint64 bottom = std::min(rowCount(), top + visibleRows() + 1);
    const double x = 2 - horizontalScrollBar()->value();
    for (qint64 row = top; row < bottom; ++row)
        p.drawText(QPointF(x, int(row - top) * m_lineHeight + m_ascent), rowText(row));
}

void THexView::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_menuActions.isEmpty())
        return;
    QMenu menu(this);
    menu.addActions(m_menuActions);
    menu.exec(event->globalPos());
}
