#pragma once
#include <QDialog>
#include <QVector>

#include <cstdint>
#include <optional>

#include "config/DeliveryFit.h"
#include "config/TankShape.h"

class QChartView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QScatterSeries;

// "Уточнить по заправкам…" of the calibration editor's shape dialog: the
// deliveries file and the parameters left free, the drawing's shape typed in
// the shape dialog as the start; "Подобрать" fits them and shows the fitted curve beside the
// current one, each delivery's residual as a chart and the parameters with
// their uncertainty; "Применить" accepts the dialog with the fitted rows in
// Rows().
class TfmDeliveryFit : public QDialog {
    Q_OBJECT
public:
    // current: the editor's rows (none where a row is empty or not a number);
    // hmax: the tank's, which sets the rows; shape: the drawing's, the start;
    // unit: the table's.
    TfmDeliveryFit(const QVector<std::optional<int32_t>> &current, int32_t hmax, int tankNumber,
                   const TTankShape &shape, TVolumeUnit unit, QWidget *parent = nullptr);

    QLineEdit *eFile = nullptr;
    QPushButton *btnBrowse = nullptr;
    QLabel *lShape = nullptr;
    QCheckBox *chTilt = nullptr;
    QCheckBox *chZero = nullptr;
    QCheckBox *chDiameter = nullptr;
    QCheckBox *chLength = nullptr;
    QPushButton *btnFit = nullptr;
    QLabel *lParams = nullptr;      // the parameters with their uncertainty, or why nothing is fitted
    QChartView *chCompare = nullptr;
    QLineSeries *sCurrent = nullptr; // the editor's table
    QLineSeries *sFitted = nullptr;  // the fitted table
    QChartView *chResiduals = nullptr;
    QScatterSeries *sResiduals = nullptr; // per cent, at each delivery's level after
    QScatterSeries *sOutliers = nullptr;  // the distrusted ones
    QPushButton *btnApply = nullptr;
    QPushButton *btnCancel = nullptr;

    // Reads the file, fits, and shows the result; on an error shows it and
    // leaves "Применить" disabled.
    void Fit();
    // The fitted table's rows (empty before a fit).
    const QVector<int32_t> &Rows() const { return m_rows; }
    TVolumeUnit Unit() const { return m_unit; }

private:
    void browse();
    void showShape();
    void clearFit();

    QVector<std::optional<int32_t>> m_current;
    int32_t m_hmax;
    TTankShape m_shape;
    TVolumeUnit m_unit = TVolumeUnit::Litre;
    QVector<int32_t> m_rows;
};
