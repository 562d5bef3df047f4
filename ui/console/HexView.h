#pragma once
#include <QAbstractScrollArea>
#include <QList>

class QAction;
class TByteLog;

// The received bytes as a dump, 16 a row: the offset, the bytes in
// hexadecimal and as code page 1251 text (control bytes as '.'). It reads the
// console's byte log, so switching between it and the text log loses
// nothing; only the visible rows are formatted.
class THexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit THexView(const TByteLog *bytes, QWidget *parent = nullptr);

    // The log grew (or was cleared): the rows and, at the end, the view follow.
    void bytesChanged();
    // One row as shown: "00000010  41 42 ...  AB..."
    QString rowText(qint64 row) const;
    qint64 rowCount() const;
    // The rows as shown, joined by '\n'.
    QString dumpText() const;
    // Actions added to the context menu.
    void setMenuActions(const QList<QAction *> &actions) { m_menuActions = actions; }

    static constexpr int kPerRow = 16;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int visibleRows() const;
    void updateScrollBars();

    const TByteLog *m_bytes;
    QList<QAction *> m_menuActions;
    qreal m_charWidth = 1;
    int m_lineHeight = 1;
    int m_ascent = 0;
};
