#include "GutterEdit.h"

#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>

class TGutterArea : public QWidget {
public:
    explicit TGutterArea(TGutterEdit *editor) : QWidget(editor), m_editor(editor) {}
    QSize sizeHint() const override { return {m_editor->GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *event) override { m_editor->paintGutter(event); }

private:
    TGutterEdit *m_editor;
};

TGutterEdit::TGutterEdit(QWidget *parent) : QPlainTextEdit(parent), m_gutter(new TGutterArea(this))
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    m_gutter->setObjectName("Gutter");
    connect(this, &QPlainTextEdit::updateRequest, this, &TGutterEdit::updateGutter);
    SetGutterWidth(m_gutterWidth);
}

void TGutterEdit::SetGutterWidth(int width)
{
    m_gutterWidth = width;
    setViewportMargins(width, 0, 0, 0);
    const QRect cr = contentsRect();
    m_gutter->setGeometry(cr.left(), cr.top(), width, cr.height());
    m_gutter->update();
}

QColor TGutterEdit::GutterColor() const
{
    return palette().color(QPalette::Button);
}

int TGutterEdit::LineCount() const
{
    return document()->isEmpty() ? 0 : document()->blockCount();
}

QString TGutterEdit::Line(int row) const
{
    return document()->findBlockByNumber(row).text();
}

void TGutterEdit::AppendLine(const QString &text)
{
    QTextCursor c(document());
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
    return qRound(blockBoundingGeometry(firstVisibleBlock()).translated(contentOffset()).top());
}

int TGutterEdit::LineHeight() const
{
    const int h = qRound(blockBoundingRect(firstVisibleBlock()).height());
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
    return marks.isEmpty() ? -1 : marks.first().cursor.blockNumber();
}

void TGutterEdit::SetCaretLine(int row)
{
    const QTextBlock block = document()->findBlockByNumber(row);
    if (!block.isValid())
        return;
    QTextCursor c = textCursor();
    const int column = qMin(c.positionInBlock(), block.length() - 1);
    c.setPosition(block.position() + column);
    setTextCursor(c);
    ensureCursorVisible();
}

void TGutterEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    m_gutter->setGeometry(cr.left(), cr.top(), m_gutterWidth, cr.height());
}

void TGutterEdit::updateGutter(const QRect &rect, int dy)
{
    if (dy)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
}

void TGutterEdit::paintGutter(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), GutterColor());
    painter.setBrush(GutterColor());
    painter.setFont(font());
    if (OnPaintGutter)
        OnPaintGutter(painter, event->rect());
}
