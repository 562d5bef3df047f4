#include "LogView.h"

#include "config/Cp1251.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

TLogView::TLogView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("mLog"));
    setAccessibleName(QStringLiteral("mLog"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    m_blocks.emplace_back();
    m_blocks.back().reserve(kBlock);
    m_lines.push_back(Place{0, 0}); // the empty first line
    QFont f(QStringLiteral("Courier"), 8);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    setFont(f); // changeEvent takes the metrics and sets the scroll ranges
}

bool TLogView::before(const Pos &a, const Pos &b)
{
    return a.line < b.line || (a.line == b.line && a.col < b.col);
}

const char *TLogView::lineData(qsizetype line) const
{
    const Place at = m_lines[size_t(line)];
    return m_blocks[at.block].constData() + at.offset;
}

qsizetype TLogView::lineLength(qsizetype line) const
{
    const Place at = m_lines[size_t(line)];
    if (size_t(line) + 1 < m_lines.size()) {
        const Place next = m_lines[size_t(line) + 1];
        if (next.block == at.block)
            return qsizetype(next.offset) - at.offset;
    }
    return m_blocks[at.block].size() - at.offset; // the last line of its block
}

void TLogView::appendToLastLine(const char *bytes, qsizetype size)
{
    QByteArray *block = &m_blocks.back();
    Place &last = m_lines.back();
    if (block->size() + size > block->capacity() && last.offset > 0) {
        // The block is full: the line so far moves to a new one. A line that
        // has a block to itself just lets it grow.
        const qsizetype partial = block->size() - last.offset;
        QByteArray fresh;
        fresh.reserve(std::max(kBlock, 2 * (partial + size)));
        fresh.append(block->constData() + last.offset, partial);
        block->truncate(last.offset);
        m_blocks.push_back(std::move(fresh));
        last = Place{quint32(m_blocks.size() - 1), 0};
        block = &m_blocks.back();
    }
    block->append(bytes, size);
}

int TLogView::lineCount() const
{
    return int(std::min<size_t>(m_lines.size(), INT_MAX));
}

void TLogView::appendBytes(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    const qsizetype firstChanged = qsizetype(m_lines.size()) - 1;

    const char *p = chunk.constData();
    const char *const end = p + chunk.size();
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        if (q > p)
            appendToLastLine(p, q - p);
        if (q == end)
            break;
        if (*q == '\n') {
            m_longest = std::max(m_longest, lineLength(qsizetype(m_lines.size()) - 1));
            m_lines.push_back(Place{quint32(m_blocks.size() - 1), quint32(m_blocks.back().size())});
        }
        p = q + 1;
    }
    m_longest = std::max(m_longest, lineLength(qsizetype(m_lines.size()) - 1));

    updateScrollBars();
    if (atEnd && bar->value() != bar->maximum())
        bar->setValue(bar->maximum()); // scrollContentsBy repaints
    else if (firstChanged <= bar->value() + visibleLines())
        viewport()->update(); // the changed lines may show
}

QString TLogView::textBetween(Pos from, Pos to) const
{
    QByteArray bytes;
    if (!before(from, to))
        return QString();
    from.col = std::min(from.col, lineLength(from.line));
    to.col = std::min(to.col, lineLength(to.line));
    qsizetype total = to.line - from.line;
    for (qsizetype line = from.line; line <= to.line; ++line)
        total += lineLength(line);
    bytes.reserve(total);
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const qsizetype a = line == from.line ? from.col : 0;
        const qsizetype b = line == to.line ? to.col : lineLength(line);
        bytes.append(lineData(line) + a, b - a);
        if (line != to.line)
            bytes.append('\n');
    }
    return FromCp1251(bytes);
}

QString TLogView::toPlainText() const
{
    const qsizetype last = qsizetype(m_lines.size()) - 1;
    return textBetween(Pos{0, 0}, Pos{last, lineLength(last)});
}

bool TLogView::hasSelection() const
{
    return m_anchor.line != m_cursor.line || m_anchor.col != m_cursor.col;
}

QString TLogView::selectedText() const
{
    return before(m_anchor, m_cursor) ? textBetween(m_anchor, m_cursor) : textBetween(m_cursor, m_anchor);
}

void TLogView::selectAll()
{
    const qsizetype last = qsizetype(m_lines.size()) - 1;
    m_anchor = Pos{0, 0};
    m_cursor = Pos{last, lineLength(last)};
    viewport()->update();
}

void TLogView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

QMenu *TLogView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *copyAction = menu->addAction(QStringLiteral("Копировать"), this, [this] { copy(); });
    copyAction->setObjectName(QStringLiteral("actCopy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *allAction = menu->addAction(QStringLiteral("Выделить всё"), this, [this] { selectAll(); });
    allAction->setObjectName(QStringLiteral("actSelectAll"));
    allAction->setShortcut(QKeySequence::SelectAll);
    return menu;
}

void TLogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->exec(event->globalPos());
    delete menu;
}

void TLogView::updateMetrics()
{
    const QFontMetricsF fm(font());
    m_charWidth = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('0')));
    m_lineHeight = std::max(1, int(std::ceil(fm.lineSpacing())));
    m_ascent = int(std::ceil(fm.ascent()));
}

int TLogView::visibleLines() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

void TLogView::updateScrollBars()
{
    // Every rangeChanged posts QAbstractScrollArea a queued request to show or
    // hide the bars (ours always show), and with a chunk coming every few
    // microseconds those requests would cost more than the log itself. So a
    // growing range, which cannot move the value, changes quietly; a
    // shrinking one goes the ordinary way.
    auto set = [](QScrollBar *bar, int maximum, int page, int step) {
        if (bar->minimum() == 0 && maximum > bar->maximum()) {
            const QSignalBlocker quiet(bar);
            bar->setMaximum(maximum);
        } else if (bar->maximum() != maximum || bar->minimum() != 0) {
            bar->setRange(0, maximum);
        }
        if (bar->pageStep() != page)
            bar->setPageStep(page);
        if (bar->singleStep() != step)
            bar->setSingleStep(step);
    };
    const int shown = visibleLines();
    set(verticalScrollBar(), std::max(0, lineCount() - shown), shown, 1);
    const double width = double(m_longest + 1) * m_charWidth + 2 * kMargin; // room for the caret cell
    const int contentWidth = int(std::min<double>(std::ceil(width), INT_MAX / 2));
    const int portWidth = viewport()->width();
    set(horizontalScrollBar(), std::max(0, contentWidth - portWidth), portWidth,
        std::max(1, int(std::lround(m_charWidth * 2))));
}

void TLogView::resizeEvent(QResizeEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TLogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        updateScrollBars();
        viewport()->update();
    }
}

void TLogView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TLogView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setFont(font());
    const QPalette &pal = palette();
    const QColor text = pal.color(QPalette::Text);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor highlightedText = pal.color(QPalette::HighlightedText);

    const qsizetype top = verticalScrollBar()->value();
    const int shift = horizontalScrollBar()->value();
    const int width = viewport()->width();
    const qsizetype lines = qsizetype(m_lines.size());
    const qsizetype bottom = std::min(lines, top + visibleLines() + 1); // a partial line too
    // Only the columns that can show are decoded.
    const qsizetype firstCol = std::max<qsizetype>(0, qsizetype(std::floor((shift - kMargin) / m_charWidth)));
    const qsizetype lastCol = qsizetype(std::ceil((shift - kMargin + width) / m_charWidth)) + 1;
    auto xOf = [&](qsizetype col) { return kMargin + double(col) * m_charWidth - shift; };

    const Pos selFrom = before(m_anchor, m_cursor) ? m_anchor : m_cursor;
    const Pos selTo = before(m_anchor, m_cursor) ? m_cursor : m_anchor;
    const bool selecting = hasSelection();

    for (qsizetype line = top; line < bottom; ++line) {
        const int y = int(line - top) * m_lineHeight;
        const qsizetype len = lineLength(line);
        const qsizetype c0 = std::min(firstCol, len);
        const qsizetype c1 = std::min(lastCol, len);

        // The selected columns on this line; the line break counts as one cell.
        qsizetype s0 = 0, s1 = 0;
        bool breakSelected = false;
        if (selecting && line >= selFrom.line && line <= selTo.line) {
            s0 = line == selFrom.line ? std::min(selFrom.col, len) : 0;
            s1 = line == selTo.line ? std::min(selTo.col, len) : len;
            breakSelected = line < selTo.line;
            const qsizetype cells = s1 + (breakSelected ? 1 : 0);
            if (cells > s0) {
                const QRectF band(xOf(s0), y, double(cells - s0) * m_charWidth, m_lineHeight);
                p.fillRect(band, highlight);
            }
        }
        if (c1 <= c0)
            continue;
        QString shown = FromCp1251(QByteArray::fromRawData(lineData(line) + c0, c1 - c0));
        for (QChar &ch : shown)
            if (ch.unicode() < 0x20)
                ch = QLatin1Char(' ');
        auto draw = [&](qsizetype a, qsizetype b, const QColor &colour) {
            a = std::max(a, c0);
            b = std::min(b, c1);
            if (b <= a)
                return;
            p.setPen(colour);
            p.drawText(QPointF(xOf(a), y + m_ascent), shown.mid(a - c0, b - a));
        };
        if (s1 > s0) {
            draw(c0, s0, text);
            draw(s0, s1, highlightedText);
            draw(s1, c1, text);
        } else {
            draw(c0, c1, text);
        }
    }
}

TLogView::Pos TLogView::posAt(const QPoint &point) const
{
    const qsizetype lines = qsizetype(m_lines.size());
    const qsizetype row = verticalScrollBar()->value() + qsizetype(std::floor(double(point.y()) / m_lineHeight));
    if (row < 0)
        return Pos{0, 0};
    if (row >= lines)
        return Pos{lines - 1, lineLength(lines - 1)};
    const double x = point.x() + horizontalScrollBar()->value() - kMargin;
    const qsizetype col = qsizetype(std::lround(x / m_charWidth)); // the nearest cell boundary
    return Pos{row, std::clamp<qsizetype>(col, 0, lineLength(row))};
}

void TLogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Pos at = posAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = at;
    m_cursor = at;
    m_dragging = true;
    viewport()->update();
}

void TLogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls that way.
    QScrollBar *v = verticalScrollBar();
    if (point.y() < 0)
        v->setValue(v->value() - 1);
    else if (point.y() >= viewport()->height())
        v->setValue(v->value() + 1);
    QScrollBar *h = horizontalScrollBar();
    if (point.x() < 0)
        h->setValue(h->value() - h->singleStep());
    else if (point.x() >= viewport()->width())
        h->setValue(h->value() + h->singleStep());
    m_cursor = posAt(point);
    viewport()->update();
}

void TLogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TLogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A word: the run of non-blank characters under the pointer.
    const Pos at = posAt(event->position().toPoint());
    const char *line = lineData(at.line);
    const qsizetype len = lineLength(at.line);
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    qsizetype a = std::min(at.col, len);
    qsizetype b = a;
    if (a < len && blank(line[a]) && a > 0 && !blank(line[a - 1]))
        --a, --b; // just past a word's end
    while (a > 0 && !blank(line[a - 1]))
        --a;
    while (b < len && !blank(line[b]))
        ++b;
    m_anchor = Pos{at.line, a};
    m_cursor = Pos{at.line, b};
    m_dragging = false;
    viewport()->update();
}

void TLogView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        v->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Left:
        h->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Home:
        if (ctrl)
            v->triggerAction(QAbstractSlider::SliderToMinimum);
        h->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        if (ctrl) {
            v->triggerAction(QAbstractSlider::SliderToMaximum);
            h->triggerAction(QAbstractSlider::SliderToMinimum);
        } else {
            h->triggerAction(QAbstractSlider::SliderToMaximum);
        }
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}
