/*
 * Keeps a growing log of code page 1251 bytes and shows it in a scroll area with selection, search
 * and an optional time column. appendBytes splits each chunk at LF and packs the lines end to end
 * into large blocks; m_lines holds where each line starts and m_times when it began, and the two
 * grow in step. After a change to the text or the metrics, updateScrollBars sets the ranges, and
 * the scroll values then tell paintEvent which lines and columns to decode. Mouse, keys and search
 * move m_anchor and m_cursor, the two ends of the selection, in either order.
 */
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
#include <QDateTime>
#include <QTime>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Each code page 1251 byte and its lower-case letter (the byte itself for
// anything else), taken from the code page's own table.
const std::array<unsigned char, 256> &lowerCaseTable()
{
    // Built once, on the first call; later calls only hand out the reference, which stays valid
    // for the program's life.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[size_t(b)] = static_cast<unsigned char>(b);
            const QString lower = FromCp1251(QByteArray(1, char(b))).toLower();
            // A letter whose lower case is several characters, or lies outside the code page,
            // cannot be folded to one byte and keeps its own value.
            if (lower.size() == 1 && InCp1251(lower[0]))
                t[size_t(b)] = static_cast<unsigned char>(ToCp1251(lower).at(0));
        }
        return t;
    }();
    return table;
}

// Maps each byte to itself, so that a search that minds case runs through the same loop in
// TFinder, with no test of the mode for each byte.
const std::array<unsigned char, 256> &sameTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = static_cast<unsigned char>(b);
        return t;
    }();
    return table;
}

// Horspool's search for one needle, comparing bytes through a folding table
// (the lower-case one for a search that ignores case): a line of n bytes
// costs about n / needle length steps.
class TFinder {
public:
    // The needle is folded here once, so find only has to fold the bytes of the line. m_fold is a
    // reference, which is sound because both tables are static and outlive any finder.
    TFinder(const QByteArray &needle, Qt::CaseSensitivity cs)
        : m_fold(cs == Qt::CaseInsensitive ? lowerCaseTable() : sameTable()), m_size(needle.size())
    {
        m_needle.resize(size_t(m_size));
        for (qsizetype i = 0; i < m_size; ++i)
            m_needle[size_t(i)] = m_fold[static_cast<unsigned char>(needle[i])];
        // A byte that is not in the needle lets it jump its whole length. The loop leaves out the
        // needle's last byte, which would otherwise get a skip of 0 and stop find from advancing.
        // For "abcb" the skips are a: 3, b: 2 (from its earlier place), c: 1, and 4 for the rest.
        m_skip.fill(m_size);
        for (qsizetype i = 0; i + 1 < m_size; ++i)
            m_skip[m_needle[size_t(i)]] = m_size - 1 - i;
    }
    qsizetype size() const { return m_size; }
    // The first match starting at or after from, within hay[0, n); -1: none.
    qsizetype find(const char *hay, qsizetype n, qsizetype from) const
    {
        // An empty needle would otherwise match at every position.
        if (m_size == 0)
            return -1;
        const auto *h = reinterpret_cast<const unsigned char *>(hay);
        // from may be negative: paintEvent steps back from the first visible column by the
        // needle's length less one.
        qsizetype i = std::max<qsizetype>(0, from);
        while (i + m_size <= n) {
            qsizetype j = m_size - 1;
            while (j >= 0 && m_fold[h[i + j]] == m_needle[size_t(j)])
                --j;
            if (j < 0)
                return i;
            // The jump depends only on the byte under the needle's last cell, wherever the
            // mismatch was. It is at least 1, so the loop ends, and it never passes over a match.
            i += m_skip[m_fold[h[i + m_size - 1]]];
        }
        return -1;
    }
    // The last match starting before limit; -1: none.
    qsizetype findLast(const char *hay, qsizetype n, qsizetype limit) const
    {
        // Walks the matches from the line's start and keeps the last one before limit, so limit
        // itself is excluded. Stepping by one lets matches overlap: for "aa" in "aaaa" with limit
        // 2 the matches at 0, 1 and 2 are found and 1 is returned.
        qsizetype found = -1;
        for (qsizetype at = find(hay, n, 0); at >= 0 && at < limit; at = find(hay, n, at + 1))
            found = at;
        return found;
    }

private:
    const std::array<unsigned char, 256> &m_fold;
    qsizetype m_size;
    std::vector<unsigned char> m_needle;
    std::array<qsizetype, 256> m_skip{};
};

} // namespace

int TLogView::timeOfDayNow()
{
    // The local time costs a look at the time zone's file on every call; the
    // zone's offset is taken again once a minute instead, which a change of
    // summer time (on a full hour) never falls between.
    static qint64 offsetMs = 0;
    // Lies before any present time, so the first call takes the offset.
    static qint64 validUntil = -1;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The second test catches a clock set back to before the minute the offset was taken in. With
    // now = 90000 the offset is kept for times from 60000 up to 119999.
    if (now >= validUntil || now < validUntil - 60000) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
        validUntil = (now / 60000 + 1) * 60000;
    }
    constexpr qint64 day = 24 * 60 * 60 * 1000;
    // The remainder of a negative sum is negative in C++; adding a day and taking it again brings
    // the result into 0 to day - 1. One hour after the epoch at an offset of -5 hours gives -4,
    // then 20 hours.
    return int(((now + offsetMs) % day + day) % day);
}

TLogView::TLogView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("mLog"));
    setAccessibleName(QStringLiteral("mLog"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // There is at least one block and one line from here on, and clear() restores the same state,
    // so the calls of back() and the index of the last line need no test for an empty log.
    m_blocks.emplace_back();
    m_blocks.back().reserve(kBlock);
    m_lines.push_back(Place{0, 0}); // the empty first line
    // -1 marks a line for which nothing has arrived yet; appendBytes replaces it with the time of
    // the first byte or LF.
    m_times.push_back(-1);
    m_marker = new QToolButton(this);
    m_marker->setObjectName(QStringLiteral("btnNewLines"));
    m_marker->setCursor(Qt::ArrowCursor);
    m_marker->setFont(QApplication::font()); // a control, not log text
    m_marker->setFocusPolicy(Qt::NoFocus);
    m_marker->hide();
    connect(m_marker, &QToolButton::clicked, this, [this] { scrollToEnd(); });
    // However the view reaches the end, by the marker, keys, wheel or a dragged bar, the new lines
    // count as seen and the marker goes.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_newLines > 0 && value == verticalScrollBar()->maximum()) {
            m_newLines = 0;
            updateMarker();
        }
    });
    QFont f(QStringLiteral("Courier"), 8);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    setFont(f); // changeEvent takes the metrics and sets the scroll ranges
}

// A strict order: for equal positions it is false both ways, which textBetween takes as an empty
// range.
bool TLogView::before(const Pos &a, const Pos &b)
{
    return a.line < b.line || (a.line == b.line && a.col < b.col);
}

// The bytes are not ended by a zero, so use them with lineLength. The pointer is good only until
// the next append or clear, since the block may grow or go.
const char *TLogView::lineData(qsizetype line) const
{
    const Place at = m_lines[size_t(line)];
    return m_blocks[at.block].constData() + at.offset;
}

// No length is stored: a line ends where the next one in its block starts, or at the block's end.
// That works because LF and CR are never stored. Two lines with offsets 0 and 5 in one block make
// the first 5 bytes long, and equal offsets mean an empty line.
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

// Keeps every line within a single block, so that lineData can return one pointer for the whole
// line. Only the last line can grow, and it lies at the end of the last block.
void TLogView::appendToLastLine(const char *bytes, qsizetype size)
{
    QByteArray *block = &m_blocks.back();
    Place &last = m_lines.back();
    if (block->size() + size > block->capacity() && last.offset > 0) {
        // The block is full: the line so far moves to a new one. A line that
        // has a block to itself just lets it grow.
        const qsizetype partial = block->size() - last.offset;
        // The partial line is copied out before the old block is cut. Room for twice its new size
        // keeps a long line that arrives in small pieces from being moved for each piece.
        QByteArray fresh;
        fresh.reserve(std::max(kBlock, 2 * (partial + size)));
        fresh.append(block->constData() + last.offset, partial);
        // Without this cut the line before would seem to run on over the moved bytes, as
        // lineLength takes the block's end for the end of its last line.
        block->truncate(last.offset);
        m_blocks.push_back(std::move(fresh));
        // last still refers to the same entry, since m_lines has not changed, but block must be
        // fetched again because push_back may have moved the blocks.
        last = Place{quint32(m_blocks.size() - 1), 0};
        block = &m_blocks.back();
    }
    block->append(bytes, size);
}

// Capped at INT_MAX because the scroll bars count in int.
int TLogView::lineCount() const
{
    return int(std::min<size_t>(m_lines.size(), INT_MAX));
}

// Adds a chunk that may begin or end anywhere in a line: the last line stays open, and the next
// chunk goes on with it. "ab\r\ncd" puts "ab" on the open line, drops the CR, starts a line at the
// LF and leaves "cd" open. A negative arrivalMs means now.
void TLogView::appendBytes(const QByteArray &chunk, int arrivalMs)
{
    if (chunk.isEmpty())
        return;
    const int now = arrivalMs >= 0 ? arrivalMs : timeOfDayNow();
    const qsizetype linesBefore = qsizetype(m_lines.size());
    QScrollBar *bar = verticalScrollBar();
    // Must be read before the range grows, as the old end is no longer the maximum afterwards.
    const bool atEnd = bar->value() == bar->maximum();
    // The open last line may get more bytes, so the change starts there and not at the first new
    // line.
    const qsizetype firstChanged = qsizetype(m_lines.size()) - 1;

    const char *p = chunk.constData();
    const char *const end = p + chunk.size();
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        if (q > p) {
            // Only a line without a time is stamped, so one that arrives in several chunks keeps
            // the time of its first byte.
            if (m_times.back() < 0)
                m_times.back() = now;
            appendToLastLine(p, q - p);
        }
        if (q == end)
            break;
        if (*q == '\n') {
            // An empty line has no byte to take its time from and gets that of its LF.
            if (m_times.back() < 0)
                m_times.back() = now;
            // Measured once when the line ends, and below for the line still open. m_longest only
            // grows until clear(), so the horizontal range needs no pass over all lines.
            m_longest = std::max(m_longest, lineLength(qsizetype(m_lines.size()) - 1));
            m_lines.push_back(Place{quint32(m_blocks.size() - 1), quint32(m_blocks.back().size())});
            m_times.push_back(-1);
        }
        // Steps over the LF or CR. A CR alone starts no line: "a\rb" becomes "ab".
        p = q + 1;
    }
    m_longest = std::max(m_longest, lineLength(qsizetype(m_lines.size()) - 1));

    updateScrollBars();
    // updateScrollBars widened the range but left the value, so a view that stood at the end is
    // moved to the new end here; one scrolled back stays where the reader left it.
    if (atEnd && bar->value() != bar->maximum()) {
        bar->setValue(bar->maximum()); // scrollContentsBy repaints
    } else {
        if (firstChanged <= bar->value() + visibleLines())
            viewport()->update(); // the changed lines may show
        if (!atEnd && qsizetype(m_lines.size()) > linesBefore) {
            // The sum is made in qsizetype and capped before it goes back into an int.
            m_newLines = int(std::min<qsizetype>(INT_MAX, m_newLines + qsizetype(m_lines.size()) - linesBefore));
            updateMarker();
        }
    }
}

// Replaces whatever time the last line had. appendBytes stamps only lines without a time, so bytes
// that follow on this line do not change it.
void TLogView::stampLastLine(int msOfDay)
{
    m_times.back() = msOfDay;
    if (m_showTimes)
        viewport()->update();
}

void TLogView::clear()
{
    m_blocks.clear();
    m_blocks.emplace_back();
    m_blocks.back().reserve(kBlock);
    m_lines.clear();
    m_lines.push_back(Place{0, 0});
    m_times.clear();
    m_times.push_back(-1);
    m_longest = 0;
    // The old positions name lines that are gone, and selectedText or paintEvent would use them as
    // indexes.
    m_anchor = m_cursor = Pos{};
    m_dragging = false;
    m_newLines = 0;
    updateMarker();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

// The count of new lines is not reset here: the handler of valueChanged does it when the bar
// arrives at its maximum.
void TLogView::scrollToEnd()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    horizontalScrollBar()->setValue(0);
}

void TLogView::updateMarker()
{
    if (m_newLines <= 0) {
        m_marker->hide();
        return;
    }
    m_marker->setText(QStringLiteral("▼ Новые строки: %1").arg(m_newLines));
    // The size must follow the new text before placeMarker, which works back from the marker's
    // width and height.
    m_marker->adjustSize();
    placeMarker();
    m_marker->show();
    m_marker->raise();
}

void TLogView::placeMarker()
{
    // The marker is a child of the widget, not of the viewport, so it is placed by the viewport's
    // geometry in the widget's coordinates.
    const QRect port = viewport()->geometry();
    m_marker->move(port.right() - m_marker->width() - 8, port.bottom() - m_marker->height() - 6);
}

void TLogView::setShowTimes(bool on)
{
    if (m_showTimes == on)
        return;
    m_showTimes = on;
    // The time column is part of the content's width, so the horizontal range changes with it.
    updateScrollBars();
    viewport()->update();
}

// Expects milliseconds since midnight, 0 to 86399999: 3723004 gives "01:02:03.004".
QString TLogView::timeText(int msOfDay)
{
    return QTime::fromMSecsSinceStartOfDay(msOfDay).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString TLogView::logText(bool withTimes) const
{
    if (!withTimes)
        return toPlainText();
    QString text;
    const qsizetype lines = qsizetype(m_lines.size());
    for (qsizetype line = 0; line < lines; ++line) {
        const int t = m_times[size_t(line)];
        // A line nothing has arrived for, such as the empty one after a final LF, gets no time, so
        // the text then ends with that LF.
        if (t >= 0)
            text += timeText(t) + QLatin1Char(' ');
        // fromRawData wraps the block's bytes without copying them; the wrapper lives only for
        // this conversion.
        text += FromCp1251(QByteArray::fromRawData(lineData(line), lineLength(line)));
        if (line + 1 < lines)
            text += QLatin1Char('\n');
    }
    return text;
}

// The x of column 0 before any sideways scroll. Painting, hit testing, showPos and the horizontal
// range all start from it, so they agree with and without times.
double TLogView::textLeft() const
{
    return kMargin + (m_showTimes ? kTimeColumns * m_charWidth : 0.0);
}

void TLogView::setFindText(const QString &text, Qt::CaseSensitivity cs)
{
    // Encoded once into the log's own code page, so searches compare stored bytes and need not
    // decode the lines.
    m_find = ToCp1251(text);
    m_findCase = cs;
    viewport()->update();
}

// x is the column and y the line of whichever end of the selection comes first.
QPoint TLogView::selectionStart() const
{
    const Pos from = before(m_anchor, m_cursor) ? m_anchor : m_cursor;
    return QPoint(int(from.col), int(from.line));
}

// Selects the next match and wraps round the log once. Lines are searched one at a time, so a
// match cannot span a line break. fromSelectionStart counts only forwards and lets the match
// already selected be found again.
bool TLogView::findNext(bool backward, bool fromSelectionStart)
{
    if (m_find.isEmpty())
        return false;
    const TFinder finder(m_find, m_findCase);
    const Pos selFrom = before(m_anchor, m_cursor) ? m_anchor : m_cursor;
    const Pos selTo = before(m_anchor, m_cursor) ? m_cursor : m_anchor;
    const qsizetype lines = qsizetype(m_lines.size());
    auto select = [&](qsizetype line, qsizetype col) {
        m_anchor = Pos{line, col};
        m_cursor = Pos{line, col + finder.size()};
        // The end is shown first and the start last, so that the start wins if both do not fit.
        showPos(m_cursor);
        showPos(m_anchor);
        viewport()->update();
        return true;
    };
    if (!backward) {
        // One column past the selection's start leaves the current match but still finds one that
        // overlaps it: in "aaa" with "aa" selected at 0, the search goes on from 1 and selects 1
        // to 3.
        const Pos start = fromSelectionStart ? selFrom : (hasSelection() ? Pos{selFrom.line, selFrom.col + 1} : selTo);
        // From the start to the log's end, then from the top round to the start.
        for (qsizetype line = start.line; line < lines; ++line) {
            const qsizetype at = finder.find(lineData(line), lineLength(line), line == start.line ? start.col : 0);
            if (at >= 0)
                return select(line, at);
        }
        // The start line is searched again, now from column 0, to cover the part before the start;
        // a sole match that is already selected is thus found again.
        for (qsizetype line = 0; line <= start.line && line < lines; ++line) {
            const qsizetype at = finder.find(lineData(line), lineLength(line), 0);
            if (at >= 0)
                return select(line, at);
        }
        return false;
    }
    const Pos start = selFrom;
    for (qsizetype line = start.line; line >= 0; --line) {
        const qsizetype len = lineLength(line);
        // On the start line only matches before the selection count. A limit of len + 1 on the
        // other lines lets every match through.
        const qsizetype at = finder.findLast(lineData(line), len, line == start.line ? start.col : len + 1);
        if (at >= 0)
            return select(line, at);
    }
    for (qsizetype line = lines - 1; line >= start.line; --line) {
        const qsizetype len = lineLength(line);
        const qsizetype at = finder.findLast(lineData(line), len, len + 1);
        if (at >= 0)
            return select(line, at);
    }
    return false;
}

void TLogView::showPos(const Pos &pos)
{
    QScrollBar *v = verticalScrollBar();
    const int shown = visibleLines();
    if (pos.line < v->value() || pos.line >= v->value() + shown)
        v->setValue(int(std::max<qsizetype>(0, pos.line - shown / 2)));
    QScrollBar *h = horizontalScrollBar();
    const double x = textLeft() + double(pos.col) * m_charWidth;
    const int width = viewport()->width();
    // The left limit includes textLeft() because the time column covers text that scrolls under
    // it.
    if (x < h->value() + textLeft() || x > h->value() + width - m_charWidth)
        h->setValue(int(std::max(0.0, x - width / 2.0)));
}

// Both lines must exist and from must come before to, else the result is empty; columns past a
// line's end are cut to it. With lines "hello" and "world", {0, 2} to {1, 3} gives "llo\nwor".
QString TLogView::textBetween(Pos from, Pos to) const
{
    QByteArray bytes;
    if (!before(from, to))
        return QString();
    from.col = std::min(from.col, lineLength(from.line));
    to.col = std::min(to.col, lineLength(to.line));
    // One byte for each line break, plus the full lines below: enough room to join everything
    // without growing again.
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

QString TLogView::lastLineText() const
{
    const qsizetype last = qsizetype(m_lines.size()) - 1;
    return textBetween(Pos{last, 0}, Pos{last, lineLength(last)});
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
    // The selection holds positions, not text, so bytes that arrive later are not part of it.
    const qsizetype last = qsizetype(m_lines.size()) - 1;
    m_anchor = Pos{0, 0};
    m_cursor = Pos{last, lineLength(last)};
    viewport()->update();
}

void TLogView::copy() const
{
    // With nothing selected the clipboard keeps what it had.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// The caller gets a new menu and has to delete it or leave that to parent. Whether copying is
// enabled is settled now, while the text copied is the selection at the time of the click.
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
    if (!m_menuActions.isEmpty()) {
        menu->addSeparator();
        // The menu does not take ownership of these actions, so they outlive it and can go into
        // the next one.
        menu->addActions(m_menuActions);
    }
    return menu;
}

void TLogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    // Blocks in an event loop of its own until the menu closes, so it can be deleted right after.
    menu->exec(event->globalPos());
    delete menu;
}

void TLogView::updateMetrics()
{
    const QFontMetricsF fm(font());
    // One width serves for every column, which holds for a fixed-pitch font. The lower bounds of 1
    // here and below keep the divisions by these values valid.
    m_charWidth = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('0')));
    m_lineHeight = std::max(1, int(std::ceil(fm.lineSpacing())));
    m_ascent = int(std::ceil(fm.ascent()));
}

// Counts whole lines only: 105 pixels at 20 a line give 5, and paintEvent adds one for the part
// line below.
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
    // The value is the top line's index, so 100 lines with 20 shown give a range of 0 to 80.
    const int shown = visibleLines();
    set(verticalScrollBar(), std::max(0, lineCount() - shown), shown, 1);
    const double width = double(m_longest + 1) * m_charWidth + textLeft() + kMargin; // room for the caret cell
    // Limited as a double before the cast, since a very long line could exceed int; half of
    // INT_MAX leaves room for sums such as value plus width.
    const int contentWidth = int(std::min<double>(std::ceil(width), INT_MAX / 2));
    const int portWidth = viewport()->width();
    set(horizontalScrollBar(), std::max(0, contentWidth - portWidth), portWidth,
        std::max(1, int(std::lround(m_charWidth * 2))));
}

void TLogView::resizeEvent(QResizeEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    // Read before the new height changes the maximum, so a view at the end stays there.
    const bool atEnd = bar->value() == bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (atEnd)
        bar->setValue(bar->maximum());
    placeMarker();
}

void TLogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // Every position is worked out from the character width and line height, so they are taken
    // again first and the ranges follow from them.
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        updateScrollBars();
        viewport()->update();
    }
}

void TLogView::scrollContentsBy(int, int)
{
    // The time column must stay in place, so the whole viewport is painted anew from the scroll
    // values instead of having its pixels shifted.
    viewport()->update();
}

// Paints in layers, each over the one before: matches, selection band, text, and last the time
// column.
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
    const double left = textLeft();
    // With cells 8 wide, left 100, shift 260 and width 400, the columns run from 160 / 8 = 20 to
    // 560 / 8 + 1 = 71. Short lines cut both ends to their length below.
    const qsizetype firstCol = std::max<qsizetype>(0, qsizetype(std::floor((shift - left) / m_charWidth)));
    const qsizetype lastCol = qsizetype(std::ceil((shift - left + width) / m_charWidth)) + 1;
    auto xOf = [&](qsizetype col) { return left + double(col) * m_charWidth - shift; };
    const QColor found(255, 222, 80);
    std::optional<TFinder> finder;
    if (!m_find.isEmpty())
        finder.emplace(m_find, m_findCase);

    const Pos selFrom = before(m_anchor, m_cursor) ? m_anchor : m_cursor;
    const Pos selTo = before(m_anchor, m_cursor) ? m_cursor : m_anchor;
    const bool selecting = hasSelection();

    for (qsizetype line = top; line < bottom; ++line) {
        const int y = int(line - top) * m_lineHeight;
        const qsizetype len = lineLength(line);

        const qsizetype c0 = std::min(firstCol, len);
        const qsizetype c1 = std::min(lastCol, len);

        if (finder) {
            // The matches that show on this line, under the selection (the
            // current match), which may overlap one.
            const char *data = lineData(line);
            // Starts a needle's length less one before c0, so a match that begins left of the view
            // and reaches into it is still marked: with c0 = 20 and 5 bytes, from column 16.
            for (qsizetype at = finder->find(data, len, c0 - finder->size() + 1); at >= 0 && at < c1;
                 at = finder->find(data, len, at + 1))
                p.fillRect(QRectF(xOf(at), y, double(finder->size()) * m_charWidth, m_lineHeight), found);
        }
        // The selected columns on this line; the line break counts as one cell.
        qsizetype s0 = 0, s1 = 0;
        bool breakSelected = false;
        if (selecting && line >= selFrom.line && line <= selTo.line) {
            s0 = line == selFrom.line ? std::min(selFrom.col, len) : 0;
            s1 = line == selTo.line ? std::min(selTo.col, len) : len;
            breakSelected = line < selTo.line;
            // The extra cell makes a selected empty line visible as a band one cell wide.
            const qsizetype cells = s1 + (breakSelected ? 1 : 0);
            if (cells > s0) {
                const QRectF band(xOf(s0), y, double(cells - s0) * m_charWidth, m_lineHeight);
                p.fillRect(band, highlight);
            }
        }
        // Tested only now because a line with no visible text can still show its selected line
        // break.
        if (c1 <= c0)
            continue;
        QString shown = FromCp1251(QByteArray::fromRawData(lineData(line) + c0, c1 - c0));
        // Control characters become blanks so that each, a tab included, still fills one cell and
        // the columns after it stay aligned.
        for (QChar &ch : shown)
            if (ch.unicode() < 0x20)
                ch = QLatin1Char(' ');
        // Draws columns a to b, cut to the visible ones. shown starts at column c0, hence a - c0;
        // this relies on one character for each byte.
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
    // The time column stays put when the text scrolls sideways: drawn over
    // whatever text scrolled under it.
    if (m_showTimes) {
        p.fillRect(QRectF(0, 0, left, double(bottom - top) * m_lineHeight), pal.color(QPalette::AlternateBase));
        p.setPen(pal.color(QPalette::PlaceholderText));
        for (qsizetype line = top; line < bottom; ++line)
            if (m_times[size_t(line)] >= 0)
                p.drawText(QPointF(kMargin, int(line - top) * m_lineHeight + m_ascent), timeText(m_times[size_t(line)]));
    }
}

TLogView::Pos TLogView::posAt(const QPoint &point) const
{
    const qsizetype lines = qsizetype(m_lines.size());
    // floor, not a cast, so that a point just above the viewport falls in the row before the top
    // one and not in the top row.
    const qsizetype row = verticalScrollBar()->value() + qsizetype(std::floor(double(point.y()) / m_lineHeight));
    if (row < 0)
        return Pos{0, 0};
    if (row >= lines)
        return Pos{lines - 1, lineLength(lines - 1)};
    const double x = point.x() + horizontalScrollBar()->value() - textLeft();
    // With cells 8 wide, x = 11 gives column 1 and x = 13 gives column 2.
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
    // Without Shift both ends fall together, which drops the old selection; with Shift the anchor
    // stays and the selection stretches to the click.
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
    // One line for each move event; the bar itself stops at its ends.
    if (point.y() < 0)
        v->setValue(v->value() - 1);
    else if (point.y() >= viewport()->height())
        v->setValue(v->value() + 1);
    QScrollBar *h = horizontalScrollBar();
    if (point.x() < 0)
        h->setValue(h->value() - h->singleStep());
    else if (point.x() >= viewport()->width())
        h->setValue(h->value() + h->singleStep());
    // Taken after the scrolling, as posAt reads the scroll values; the selection then reaches the
    // line now under the pointer.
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
    // Only on platforms with a separate mouse selection, such as X11; the ordinary clipboard is
    // left to copy().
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
    // The cast matters where char is signed: Cyrillic bytes from 0x80 up would be negative and
    // count as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    qsizetype a = std::min(at.col, len);
    qsizetype b = a;
    // In "ab cd" a double click at column 2, the blank, steps back to 1 and selects "ab", columns
    // 0 to 2. Between two blanks nothing is selected.
    if (a < len && blank(line[a]) && a > 0 && !blank(line[a - 1]))
        --a, --b; // just past a word's end
    while (a > 0 && !blank(line[a - 1]))
        --a;
    while (b < len && !blank(line[b]))
        ++b;
    m_anchor = Pos{at.line, a};
    m_cursor = Pos{at.line, b};
    // Moves with the button still held then leave the word selected.
    m_dragging = false;
    viewport()->update();
}

// The keys scroll the view and do not move the selection. Ctrl+End goes to the last line but to
// the left edge, where its text begins; End alone goes to the right edge.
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
        // A key not used here is passed on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
}
