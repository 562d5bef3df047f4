#pragma once
#include <QDialog>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "config/TankShape.h"

class QChartView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineSeries;
class QPushButton;

// A small side view of the tank: the cylinder and its ends (tilted as given)
// with the gauge, or the upright cylinder, or the box.
class TShapeDrawing : public QWidget {
public:
    explicit TShapeDrawing(QWidget *parent = nullptr);
    void SetShape(const TTankShape &shape, bool valid);
    QSize sizeHint() const override { return {260, 130}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TTankShape m_shape;
    bool m_valid = false;
};

// "Рассчитать по размерам…" of the calibration editor: the tank's shape and
// inner dimensions, the unit; the computed table's curve beside the editor's
// current one with their largest difference; "Применить" accepts the dialog
// with the computed rows in Rows().
class TfmTankShape : public QDialog {
    Q_OBJECT
public:
    // current: the editor's rows (none where a row is empty or not a number);
    // hmax: the tank's, which sets the rows.
    TfmTankShape(const QVector<std::optional<int32_t>> &current, int32_t hmax, int tankNumber,
                 QWidget *parent = nullptr);

    QComboBox *cbKind = nullptr;
    QComboBox *cbEnds = nullptr;
    QDoubleSpinBox *eDiameter = nullptr;
    QDoubleSpinBox *eLength = nullptr;
    QDoubleSpinBox *eWidth = nullptr;
    QDoubleSpinBox *eHeight = nullptr;
    QDoubleSpinBox *eHeadDepth = nullptr;
    QDoubleSpinBox *eCrown = nullptr;
    QDoubleSpinBox *eKnuckle = nullptr;
    QCheckBox *chEndHeights = nullptr;
    QDoubleSpinBox *eSlope = nullptr;
    QDoubleSpinBox *eEnd1 = nullptr;
    QDoubleSpinBox *eEnd2 = nullptr;
    QDoubleSpinBox *eGauge = nullptr;
    QComboBox *cbUnit = nullptr;
    TShapeDrawing *pbDrawing = nullptr;
    QChartView *chCompare = nullptr;
    QLineSeries *sCurrent = nullptr;  // the editor's table
    QLineSeries *sComputed = nullptr; // the table from the dimensions
    QLabel *lDifference = nullptr;    // the largest difference, or why nothing is computed
    QLabel *lNote = nullptr;          // the cut, when the tank is full below hmax
    QPushButton *btnFit = nullptr; // "Уточнить по заправкам…", from the shape the fields give
    QPushButton *btnApply = nullptr;
    QPushButton *btnCancel = nullptr;

    // The shape the fields describe (the slope from the end heights where
    // those are ticked). Throws TError.
    TTankShape Shape() const;
    TVolumeUnit Unit() const;
    // Computes the table from the fields and shows it; called on every change.
    void Recompute();
    // The computed table's rows (empty while the fields are wrong), or the
    // table fitted to deliveries when "Уточнить по заправкам…" applied one.
    const QVector<int32_t> &Rows() const { return m_fitted ? *m_fitted : m_table.Rows; }
    // The rows are the table fitted to deliveries.
    bool Fitted() const { return m_fitted.has_value(); }

    struct TDifference {
        int Row = -1;           // the row of the largest difference; -1 when no row compares
        int64_t Difference = 0; // computed minus current, in the unit
        double Percent = 0;     // of the computed table's largest volume
    };
    // The largest difference between the rows both tables hold.
    static TDifference LargestDifference(const QVector<std::optional<int32_t>> &current,
                                         const QVector<int32_t> &computed);

private:
    void showFields();
    void fitDeliveries();

    QVector<std::optional<int32_t>> m_current;
    int32_t m_hmax;
    TShapeTable m_table;
    int m_tankNumber = 0;
    std::optional<QVector<int32_t>> m_fitted;
    QFormLayout *m_form = nullptr;
};
