/*
 * Draws a horizontal header in which neighbouring sections can share a title above their own.
 * Titles and units are read from the model on each call, and none are kept here. For a section
 * with an upper title, painting finds the run of equal neighbours through upperSpan, then draws
 * the upper and lower halves as separate cells in the widget's style.
 */
#include "TwoRowHeader.h"

#include "GridModels.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

TTwoRowHeader::TTwoRowHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    setSectionResizeMode(QHeaderView::Interactive);
    setMinimumSectionSize(16);
}

QString TTwoRowHeader::upperTitle(int logical) const
{
    return model() ? model()->headerData(logical, Qt::Horizontal, TGridModel::UpperTitleRole).toString()
                   : QString();
}

std::pair<int, int> TTwoRowHeader::upperSpan(int logical) const
{
    const int visual = visualIndex(logical);
    const QString upper = upperTitle(logical);
    // Without the empty check, neighbours that have no upper title would compare equal and be
    // grouped. A section with no visual position gives {-1, -1}.
    if (visual < 0 || upper.isEmpty())
        return {visual, visual};
    int first = visual, last = visual;
    // The walk goes by visual position, so moved sections group as they stand on screen. With
    // upper titles "", "A", "A", "B" in that order, either "A" gives {1, 2}.
    while (first > 0 && upperTitle(logicalIndex(first - 1)) == upper)
        --first;
    while (last + 1 < count() && upperTitle(logicalIndex(last + 1)) == upper)
        ++last;
    return {first, last};
}

QSize TTwoRowHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(2 * (fontMetrics().height() + 6));
    return size;
}

QString TTwoRowHeader::shownTitle(int logical) const
{
    const QString title = model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    const QString unit = model() ? model()->headerData(logical, Qt::Horizontal, TGridModel::UnitRole).toString()
                                 : QString();
    if (unit.isEmpty())
        return title;
    return title + (upperTitle(logical).isEmpty() ? QStringLiteral("\n") : QStringLiteral(", ")) + unit;
}

QSize TTwoRowHeader::sectionSizeFromContents(int logical) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logical);
    const QString shown = shownTitle(logical);
    const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    // A title over its unit needs the width of its longer line, not of both together; the base
    // class's width is kept when larger.
    for (const QString &line : shown.split(QLatin1Char('\n')))
        size.setWidth(qMax(size.width(), fontMetrics().horizontalAdvance(line) + margin));
    return size;
}

void TTwoRowHeader::paintCell(QPainter *painter, const QRect &rect, int logical, const QString &text) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logical;
    opt.text = text;
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::Middle;
    opt.state |= QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
}

void TTwoRowHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    const QString lower = shownTitle(logical);
    const QString upper = upperTitle(logical);
    if (upper.isEmpty()) {
        paintCell(painter, rect, logical, lower);
        return;
    }
    const int upperHeight = rect.height() / 2;
    const auto [first, last] = upperSpan(logical);
    // upperSpan answers in visual positions, while the section calls take logical indexes. Two
    // sections 60 wide, the first at 100, give left 100 and right 220.
    const int left = sectionViewportPosition(logicalIndex(first));
    const int right = sectionViewportPosition(logicalIndex(last)) + sectionSize(logicalIndex(last));
    // Each section paints its slice of the shared title; together they show it once, centred.
    const QRect span(left, rect.top(), right - left, upperHeight);
    painter->save();
    painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), upperHeight));
    paintCell(painter, span, logical, upper);
    // The clip covers the upper half only, so it has to go before the lower cell is drawn.
    painter->restore();
    paintCell(painter, QRect(rect.left(), rect.top() + upperHeight, rect.width(), rect.height() - upperHeight),
              logical, lower);
}
