#pragma once
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>

#include <deque>
#include <vector>

class QMenu;

// A read-only, append-only log of what the controller sends. Lines are kept
// as their code page 1251 bytes in blocks of 64 KiB with a table of where each
// line begins, and only the visible part of the visible lines is decoded and
// painted, so a long session costs about one byte per character plus eight per
// line, and nothing is ever copied to grow. One byte is one character, drawn
// on a fixed-pitch grid; control bytes other than LF (tabs included) show as a
// blank cell but stay in the text.
class TLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TLogView(QWidget *parent = nullptr);

    // Appends a received chunk: CR dropped, LF starts a new line, and a chunk
    // that ends without LF leaves its text where the next chunk continues.
    // The view follows the end when it was at the end before the chunk came.
    void appendBytes(const QByteArray &chunk);

    // The lines joined by '\n'; an empty log is one empty line.
    QString toPlainText() const;
    int lineCount() const;
    QString selectedText() const;
    void selectAll();
    // Puts the selection on the clipboard (nothing happens without one).
    void copy() const;
    // The context menu: "Копировать" (enabled with a selection) and
    // "Выделить всё"; the caller owns it.
    QMenu *createContextMenu(QWidget *parent);

    // The blank left of the first column, in pixels.
    static constexpr int kMargin = 2;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Pos {
        qsizetype line = 0;
        qsizetype col = 0;
    };
    static bool before(const Pos &a, const Pos &b);

    // A line lies whole in one block; only the last line grows.
    struct Place {
        quint32 block;
        quint32 offset;
    };
    const char *lineData(qsizetype line) const;
    qsizetype lineLength(qsizetype line) const;
    void appendToLastLine(const char *bytes, qsizetype size);
    QString textBetween(Pos from, Pos to) const;
    Pos posAt(const QPoint &viewportPoint) const;
    bool hasSelection() const;
    int visibleLines() const;
    void updateMetrics();
    void updateScrollBars();

    static constexpr qsizetype kBlock = 64 * 1024;
    std::vector<QByteArray> m_blocks; // the lines' bytes, no CR or LF
    std::deque<Place> m_lines;        // where each line begins
    qsizetype m_longest = 0;          // the longest line, in characters

    Pos m_anchor;   // where the selection began
    Pos m_cursor;   // where it ends; equal to the anchor means none
    bool m_dragging = false;

    qreal m_charWidth = 1;
    int m_lineHeight = 1;
    int m_ascent = 0;
};
