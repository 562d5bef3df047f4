#pragma once
#include <QHeaderView>

#include <utility>

// A horizontal header with titles in two rows. A section whose model gives
// an upper title (TGridModel::UpperTitleRole) shows its own title in the
// lower row under the upper one, which adjacent sections with the same upper
// title share; a section without one fills both rows with its title. A
// column's unit (TGridModel::UnitRole) follows its title: under it in a
// section of its own ("Hmin" over "мм"), after it in the lower row ("H0, мм").
class TTwoRowHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TTwoRowHeader(QWidget *parent = nullptr);

    QString upperTitle(int logical) const;
    // The first and last visual positions of the sections sharing the upper
    // title of section logical.
    std::pair<int, int> upperSpan(int logical) const;

    QSize sizeHint() const override;
    // The section's own title as shown, with its unit: "Hmin\nмм", "H0, мм".
    QString shownTitle(int logical) const;

protected:
    QSize sectionSizeFromContents(int logical) const override;
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;

private:
    void paintCell(QPainter *painter, const QRect &rect, int logical, const QString &text) const;
};
