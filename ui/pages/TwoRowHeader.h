#pragma once
#include <QHeaderView>

#include <utility>

// A horizontal header with titles in two rows. A section whose model gives
// an upper title (TGridModel::UpperTitleRole) shows its own title in the
// lower row under the upper one, which adjacent sections with the same upper
// title share; a section without one fills both rows with its title.
class TTwoRowHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TTwoRowHeader(QWidget *parent = nullptr);

    QString upperTitle(int logical) const;
    // The first and last visual positions of the sections sharing the upper
    // title of section logical.
    std::pair<int, int> upperSpan(int logical) const;

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;

private:
    void paintCell(QPainter *painter, const QRect &rect, int logical, const QString &text) const;
};
