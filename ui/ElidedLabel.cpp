/*
 * Keeps the whole text in m_full and shows as much of it as the label's width allows. SetFullText
 * and resizeEvent both end in elide, which cuts anew from m_full, so a label that widens gets its
 * lost words back. The size hints measure m_full too, never the cut text.
 */
#include "ElidedLabel.h"

#include <QResizeEvent>

#include <algorithm>

namespace {
// Below this a status line's label does not shrink: a few words stay readable.
constexpr int LeastWidth = 80;
} // namespace

TElidedLabel::TElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TElidedLabel::SetFullText(const QString &text)
{
    m_full = text;
    setToolTip(text);
    // The layout has to ask for the new sizeHint; without this the label would keep the room of
    // the old text.
    updateGeometry();
    elide();
}

bool TElidedLabel::Elided() const
{
    return text() != m_full;
}

QSize TElidedLabel::sizeHint() const
{
    // An empty text splits into one empty line, so the hint keeps one line's height.
    const QStringList lines = m_full.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, fontMetrics().horizontalAdvance(line));
    const QMargins frame = contentsMargins();
    // One pixel more than the text: a width measured exactly may still elide.
    return {width + 1 + 2 * margin() + frame.left() + frame.right(),
            int(lines.size()) * fontMetrics().lineSpacing() + 2 * margin() + frame.top() + frame.bottom()};
}

QSize TElidedLabel::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    return {std::min(whole.width(), LeastWidth), whole.height()};
}

void TElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void TElidedLabel::elide()
{
    const int room = std::max(contentsRect().width() - 2 * margin(), 0);
    QStringList lines = m_full.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (fontMetrics().horizontalAdvance(line) > room)
            line = fontMetrics().elidedText(line, Qt::ElideMiddle, room);
    }
    // The base class's setText: m_full and the tool tip stay whole.
    QLabel::setText(lines.join(QLatin1Char('\n')));
}
