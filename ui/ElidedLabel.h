#pragma once
#include <QLabel>

// A status line's label: it asks for the width of its whole text and shows
// it whole wherever the bar has that room; only where it truly does not fit,
// each line loses its middle to "…". The whole text is its tool tip.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget *parent = nullptr);

    void SetFullText(const QString &text);
    QString FullText() const { return m_full; }
    // What it shows lacks a part of the whole text.
    bool Elided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};
