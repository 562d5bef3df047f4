/*
 * Puts two painted child widgets around a plain-text editor: a gutter on the left and a row of
 * titles on top. Both pass their paint events back to the editor, which holds the titles, the
 * width and the callback that draws the gutter's content. placeMargins reserves the room with
 * viewport margins and lays the two widgets over it, so it has to run after each change of size,
 * gutter width or titles. Scrolling and repainting of the text reach the gutter through
 * updateRequest.
 */
#include "GutterEdit.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTextBlock>

// A child of the editor and not of its viewport, so it can lie in the margin beside the text. It
// holds no state: the width and the drawing come from the editor.
class TGutterArea : public QWidget {
public:
    explicit TGutterArea(TGutterEdit *editor) : QWidget(editor), m_editor(editor) {}
    QSize sizeHint() const override { return {m_editor->GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *event) override { m_editor->paintGutter(event); }

private:
    TGutterEdit *m_editor;
};

namespace {
// Room the header's style takes beside a title.
constexpr int HeaderTextMargin = 8;
} // namespace

class TGutterHeader : public QWidget {
public:
    explicit TGutterHeader(TGutterEdit *editor) : QWidget(editor), m_editor(editor) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_editor->paintHeader(painter);
    }

private:
    TGutterEdit *m_editor;
};

TGutterEdit::TGutterEdit(QWidget *parent)
    : QPlainTextEdit(parent), m_gutter(new TGutterArea(this)), m_header(new TGutterHeader(this))
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    m_gutter->setObjectName("Gutter");
    m_header->setObjectName("Titles");
    m_header->hide();
    // Emitted when the text scrolls or a part of it needs repainting; without it the gutter would
    // stand still beside moving text.
    connect(this, &QPlainTextEdit::updateRequest, this, &TGutterEdit::updateGutter);
    // Comes last because it places both child widgets and sets the margins for the first time.
    SetGutterWidth(m_gutterWidth);
}

void TGutterEdit::SetGutterWidth(int width)
{
    m_gutterWidth = width;
    placeMargins();
    m_gutter->update();
}

void TGutterEdit::SetTitles(const QString &gutterTitle, const QString &textTitle)
{
    // With one title empty the list still holds two entries, so index 0 stays the gutter's and
    // index 1 the text's.
    m_titles = gutterTitle.isEmpty() && textTitle.isEmpty() ? QStringList() : QStringList{gutterTitle, textTitle};
    m_header->setVisible(!m_titles.isEmpty());
    m_header->setAccessibleName(m_titles.join(QStringLiteral("; ")));
    m_header->setToolTip(m_titles.join(QStringLiteral("; ")));
    placeMargins();
    m_header->update();
}

// With a gutter of 70 pixels and a title 90 pixels wide, section 0 takes max(70, 90 + 8 + 2) =
// 100, and in a header 400 pixels wide section 1 gets the other 300. The result depends on the
// header's current width, so the header must be resized before this is asked.
int TGutterEdit::TitleWidth(int section) const
{
    // The margin's title on one line: its section reaches over the text's first blanks where it needs to.
    const int first = m_titles.isEmpty()
                          ? m_gutterWidth
                          : std::max(m_gutterWidth, m_header->fontMetrics().horizontalAdvance(m_titles.first())
                                                        + HeaderTextMargin + 2);
    return section == 0 ? first : m_header->width() - first;
}

// The titles as the header shows them: one that does not fit its section
// breaks onto a second line at its last blank.
QStringList TGutterEdit::ShownTitles() const
{
    QStringList shown = m_titles;
    const QFontMetrics fm = m_header->fontMetrics();
    const int widths[2] = {TitleWidth(0), TitleWidth(1)};
    for (int i = 0; i < shown.size() && i < 2; ++i) {
        const qsizetype blank = shown[i].lastIndexOf(u' ');
        // A title without a blank (-1), or whose last blank is its first character (0), stays on
        // one line.
        if (fm.horizontalAdvance(shown[i]) > widths[i] - HeaderTextMargin && blank > 0)
            shown[i][blank] = u'\n';
    }
    return shown;
}

// The gutter left of the text and the header row above both.
void TGutterEdit::placeMargins()
{
    int headerHeight = 0;
    if (!m_titles.isEmpty()) {
        // The new width goes in first, because ShownTitles measures against it; with the old width
        // the choice between one and two lines could come out wrong.
        m_header->resize(contentsRect().width(), m_header->height());
        QStyleOptionHeader option;
        option.initFrom(m_header);
        // The height is taken from a sample of one or two lines, so it does not vary with the
        // letters of the titles.
        option.text = ShownTitles().join(u'\n').contains(u'\n') ? QStringLiteral("Ay\nAy") : QStringLiteral("Ay");
        headerHeight = m_header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), m_header).height();
    }
    setViewportMargins(m_gutterWidth, headerHeight, 0, 0);
    const QRect cr = contentsRect();
    m_header->setGeometry(cr.left(), cr.top(), cr.width(), headerHeight);
    // The gutter begins at the height where the viewport does, so a vertical position in the text
    // is valid in the gutter unchanged.
    m_gutter->setGeometry(cr.left(), cr.top() + headerHeight, m_gutterWidth, cr.height() - headerHeight);
}

void TGutterEdit::paintHeader(QPainter &painter)
{
    const QRect all = m_header->rect();
    const QRect sections[2] = {QRect(0, 0, TitleWidth(0), all.height()),
                               QRect(TitleWidth(0), 0, TitleWidth(1), all.height())};
    const QStringList shown = ShownTitles();
    for (int i = 0; i < 2 && i < shown.size(); ++i) {
        QStyleOptionHeader option;
        option.initFrom(m_header);
        option.rect = sections[i];
        option.section = i;
        option.position = i == 0 ? QStyleOptionHeader::Beginning : QStyleOptionHeader::End;
        option.orientation = Qt::Horizontal;
        // The level's title over the right-aligned labels, the volume's over the
        // right-aligned numbers of the text's first columns.
        option.textAlignment = i == 0 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
        QStringList lines = shown[i].split(u'\n');
        // Even a broken title can be too wide, so each of its lines is shortened separately.
        for (QString &line : lines)
            line = painter.fontMetrics().elidedText(line, Qt::ElideRight, sections[i].width() - HeaderTextMargin);
        option.text = lines.join(u'\n');
        m_header->style()->drawControl(QStyle::CE_Header, &option, &painter, m_header);
    }
}

QColor TGutterEdit::GutterColor() const
{
    return palette().color(QPalette::Button);
}

int TGutterEdit::LineCount() const
{
    // A Qt document has at least one block, so an empty one would otherwise count as one line.
    return document()->isEmpty() ? 0 : document()->blockCount();
}

QString TGutterEdit::Line(int row) const
{
    return document()->findBlockByNumber(row).text();
}

void TGutterEdit::AppendLine(const QString &text)
{
    QTextCursor c(document());
    // The first line fills the block that is already there; a line break before it would leave a
    // blank row on top.
    if (document()->isEmpty()) {
        c.insertText(text);
        return;
    }
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("\n") + text);
}

int TGutterEdit::FirstVisibleLine() const
{
    return firstVisibleBlock().blockNumber();
}

int TGutterEdit::FirstLineTop() const
{
    // contentOffset turns the block's place in the content into viewport coordinates.
    return qRound(blockBoundingGeometry(firstVisibleBlock()).translated(contentOffset()).top());
}

int TGutterEdit::LineHeight() const
{
    const int h = qRound(blockBoundingRect(firstVisibleBlock()).height());
    // A block that has no height falls back to the font's line spacing, so the result can serve as
    // a row step.
    return h > 0 ? h : fontMetrics().lineSpacing();
}

void TGutterEdit::MarkErrorLine(int row)
{
    const QTextBlock block = document()->findBlockByNumber(row);
    if (!block.isValid())
        return;
    QTextEdit::ExtraSelection mark;
    mark.format.setForeground(Qt::white);
    mark.format.setBackground(QColor(128, 0, 0));
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    // Without a selection the whole line takes the format, text and all.
    mark.cursor = QTextCursor(block);
    // This replaces the whole list, so one row at most is marked; a row outside the text returned
    // above and left the earlier mark in place.
    setExtraSelections({mark});
}

void TGutterEdit::ClearErrorMarks()
{
    if (!extraSelections().isEmpty())
        setExtraSelections({});
}

int TGutterEdit::ErrorLine() const
{
    const auto marks = extraSelections();
    // The mark's cursor moves with edits, so the number follows the marked line when lines are
    // inserted above it.
    return marks.isEmpty() ? -1 : marks.first().cursor.blockNumber();
}

void TGutterEdit::SetCaretLine(int row)
{
    const QTextBlock block = document()->findBlockByNumber(row);
    if (!block.isValid())
        return;
    QTextCursor c = textCursor();
    // A block's length counts its separator too: for "abc" it is 4, so a caret from column 10
    // lands in column 3, after the last letter.
    const int column = qMin(c.positionInBlock(), block.length() - 1);
    c.setPosition(block.position() + column);
    setTextCursor(c);
    ensureCursorVisible();
}

void TGutterEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeMargins();
}

void TGutterEdit::updateGutter(const QRect &rect, int dy)
{
    // A scroll moves the pixels already painted and repaints just the strip that comes free; with
    // dy 0 the rows of the changed part are repainted over the full gutter width.
    if (dy)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
}

void TGutterEdit::paintGutter(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), GutterColor());
    // The callback receives the painter with the gutter's colour as brush and the editor's font,
    // so its labels match the text lines.
    painter.setBrush(GutterColor());
    painter.setFont(font());
    if (OnPaintGutter)
        OnPaintGutter(painter, event->rect());
}
