#pragma once
#include <QPlainTextEdit>
#include <QStringList>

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

    // Column titles in a header row above the text: one over the gutter, one
    // over the text, as a table's header shows them. No titles: no header row.
    void SetTitles(const QString &gutterTitle, const QString &textTitle);
    QStringList Titles() const { return m_titles; }
    // The titles as the header shows them: one that does not fit its column
    // breaks onto a second line at its last blank.
    QStringList ShownTitles() const;
    // The width of the header's section 0 (over the margin) or 1 (over the
    // text): the margin's title on one line, its section wider than the margin where it must.
    int TitleWidth(int section) const;
    QWidget *Header() const { return m_header; }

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
    friend class TGutterHeader;
    void placeMargins();
    void paintHeader(QPainter &painter);
    void paintGutter(QPaintEvent *event);
    void updateGutter(const QRect &rect, int dy);

    QWidget *m_gutter = nullptr;
    QWidget *m_header = nullptr;
    QStringList m_titles;
    int m_gutterWidth = 70;
};
