#pragma once
#include <QPlainTextEdit>

#include <functional>

class QPainter;

// A plain-text editor with a painted left margin (the gutter), one line per
// text block (no wrapping). The gutter is filled with the button-face colour
// and then handed to OnPaintGutter; lines can be marked as error lines.
class TGutterEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TGutterEdit(QWidget *parent = nullptr);

    // Called on every repaint of the gutter after it was filled; the rectangle
    // is the part being repainted, in gutter coordinates (the same vertical
    // coordinates as the viewport).
    std::function<void(QPainter &, const QRect &)> OnPaintGutter;

    int GutterWidth() const { return m_gutterWidth; }
    void SetGutterWidth(int width);
    QColor GutterColor() const;
    QWidget *Gutter() const { return m_gutter; }

    // The lines of the text; an empty text has none.
    int LineCount() const;
    QString Line(int row) const;
    void AppendLine(const QString &text);

    int FirstVisibleLine() const;
    // Top of the first visible line in gutter coordinates.
    int FirstLineTop() const;
    int LineHeight() const;

    // White text on maroon across the whole width of the line.
    void MarkErrorLine(int row);
    void ClearErrorMarks();
    // The marked line, or -1.
    int ErrorLine() const;

    // Puts the caret on the row, keeping its column where the row is long
    // enough, and scrolls the row into view.
    void SetCaretLine(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TGutterArea;
    void paintGutter(QPaintEvent *event);
    void updateGutter(const QRect &rect, int dy);

    QWidget *m_gutter = nullptr;
    int m_gutterWidth = 70;
};
