#pragma once
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <vector>

class QAction;
class QMenu;
class QToolButton;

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
    // The view follows the end when it was at the end before the chunk came;
    // otherwise it stays and the marker counts the new lines. arrivalMs: the
    // local time of day the chunk arrived, in milliseconds; -1: now.
    void appendBytes(const QByteArray &chunk, int arrivalMs = -1);
    // The line being written (the last) takes this time of day: a command
    // typed after the prompt carries the moment it was sent, not the prompt's.
    void stampLastLine(int msOfDay);
    // Empties the log (only ever on the user's request).
    void clear();

    // Whether each line shows, left of its text, the time its first byte (or
    // its LF, for an empty line) arrived: "HH:mm:ss.zzz". The times are kept
    // either way, so turning this on shows them for the whole log.
    void setShowTimes(bool on);
    bool showTimes() const { return m_showTimes; }
    // "HH:mm:ss.zzz" for a time of day in milliseconds.
    static QString timeText(int msOfDay);
    // The local time of day now, in milliseconds.
    static int timeOfDayNow();
    // The lines joined by '\n', each with its time and a blank in front when
    // withTimes (a line that has no byte yet has no time).
    QString logText(bool withTimes) const;

    // What the find highlights in the visible lines; empty: nothing.
    void setFindText(const QString &text, Qt::CaseSensitivity cs);
    // Selects the next (or previous) match of the find text after (before)
    // the caret, going round the log's end, and scrolls to it; false when the
    // log holds none. fromSelectionStart: forward from where the selection
    // begins (the text typed grows the current match).
    bool findNext(bool backward, bool fromSelectionStart = false);
    // The selection's first line and column, for tests and the bar's status.
    QPoint selectionStart() const;

    // Lines that came while the view was scrolled away from the end, shown
    // on the marker; a click on it goes to the end.
    int newLines() const { return m_newLines; }
    QToolButton *newLinesMarker() const { return m_marker; }
    // Scrolls to the last line.
    void scrollToEnd();

    // The lines joined by '\n'; an empty log is one empty line.
    QString toPlainText() const;
    int lineCount() const;
    // The last line's text (the one being written).
    QString lastLineText() const;
    QString selectedText() const;
    void selectAll();
    // Puts the selection on the clipboard (nothing happens without one).
    void copy() const;
    // The context menu: "Копировать" (enabled with a selection) and
    // "Выделить всё"; the caller owns it.
    QMenu *createContextMenu(QWidget *parent);
    // Actions the context menu offers below its own (the console's).
    void setMenuActions(const QList<QAction *> &actions) { m_menuActions = actions; }

    // The blank left of the first column, in pixels.
    static constexpr int kMargin = 2;
    // The time column: "HH:mm:ss.zzz" and a blank.
    static constexpr int kTimeColumns = 13;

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
    double textLeft() const; // where column 0 begins, before scrolling
    void placeMarker();
    void updateMarker();
    void showPos(const Pos &pos);
    void updateMetrics();
    void updateScrollBars();

    static constexpr qsizetype kBlock = 64 * 1024;
    std::vector<QByteArray> m_blocks; // the lines' bytes, no CR or LF
    std::deque<Place> m_lines;        // where each line begins
    std::deque<int> m_times;          // each line's time of day in ms; -1: none yet
    qsizetype m_longest = 0;          // the longest line, in characters

    Pos m_anchor;   // where the selection began
    Pos m_cursor;   // where it ends; equal to the anchor means none
    bool m_dragging = false;
    bool m_showTimes = false;
    QByteArray m_find;                // the find text in code page 1251
    Qt::CaseSensitivity m_findCase = Qt::CaseInsensitive;
    int m_newLines = 0;
    QToolButton *m_marker = nullptr;
    QList<QAction *> m_menuActions;

    qreal m_charWidth = 1;
    int m_lineHeight = 1;
    int m_ascent = 0;
};
