#pragma once
#include <QDialog>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <optional>

#include "MainQuestions.h"
#include "config/TankTable.h"

class QChartView;
class QLineSeries;
class QPainter;
class QPushButton;
class QScatterSeries;
class TGutterEdit;

// The calibration table editor (form fmTankCalibration): one text line per
// table row holding the row's volume, the row's level (10 * row) drawn in the
// editor's left margin; beside it the curve of volume against level, and
// import and export of the table as CSV or plain text.
class TfmTankCalibration : public QDialog {
    Q_OBJECT
public:
    // Sets the caption and fills the text from the table.
    explicit TfmTankCalibration(TTankTable &table, QWidget *parent = nullptr);

    // HMax div 10 + 1 (truncating toward zero), at most 400; 0 or less: no rows.
    int RowCount = 0;

    QWidget *EditorPanel = nullptr;
    TGutterEdit *Editor = nullptr;
    QWidget *ButtonPanel = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnImport = nullptr;
    QPushButton *btnExport = nullptr;
    QPushButton *btnShape = nullptr;
    // The curve, redrawn as the text changes; the row the validation refuses
    // is marked on it (sCurveBad: its point, sCurveBadLevel: a line at its level).
    QChartView *chCurve = nullptr;
    QLineSeries *sCurve = nullptr;
    QScatterSeries *sCurveBad = nullptr;
    QLineSeries *sCurveBadLevel = nullptr;
    // The table as the editor opened it, beside a curve that an import or a
    // calculation ("Применить") put in its place; empty otherwise.
    QLineSeries *sCurveOpened = nullptr;

    // Validates every row; on the first bad one marks it, puts the caret on it
    // and reports it, leaving the dialog open; otherwise stores and accepts.
    void btnOkClick();
    // Removes all error marks.
    void EditorChange();
    void EditorPaintGutter(QPainter &canvas, const QRect &exposed);
    // Reads a CSV or text file (points or a column of volumes) into the text,
    // interpolated to the rows; refuses points that do not rise before it asks
    // about extending the last segment; names the points it left out in a
    // notice; takes the volume's unit from the file's header.
    void btnImportClick();
    // Writes the text's rows, validated as "Сохранить" validates them, to a
    // "level;volume" file.
    void btnExportClick();
    // "Рассчитать по размерам…": the table computed from the tank's shape,
    // put into the text (one edit, as an import) when the dialog applies it.
    void btnShapeClick();
    // Redraws the curve from the text.
    void UpdateCurve();

    // The rows the text holds as "Сохранить" reads them: the first refused
    // row (-1 when none) with its message, and each row's value (none for an
    // empty row).
    struct TValidation {
        int BadRow = -1;
        QString Message;
        std::vector<std::optional<int32_t>> Values;
    };
    TValidation Validate() const;

    // The message of the last failed validation, empty when there was none.
    QString LastError() const { return m_lastError; }

    // The unit of the volumes as the imported file or the shape dialog gave
    // it ("л"); empty when not known. The volume's column and axis name it.
    QString VolumeUnit() const { return m_volumeUnit; }

    // "Отмена", Escape and the close box: when the text holds an imported or
    // computed table that was not saved, asks before throwing it away.
    void reject() override;

    // Shows a validation message; by default a modal critical message box with
    // one OK button. Replaceable so that the dialog can be driven without it.
    std::function<void(const QString &)> ShowError;
    // Asks one of the editor's questions (ExtendTable, DiscardTable,
    // TableImportNotice); by default the real box.
    std::function<TAnswer(const TQuestion &)> Ask = ShowQuestionBox;
    // The settings file that keeps the folder of the last import or export;
    // empty: the dialogs start where Qt starts them.
    QString IniPath;

    // Label of a level in the margin: no decimals, the default locale's digit
    // grouping, padded on the left with blanks to at least 5 characters.
    static QString LevelLabel(int64_t level);
    // The rows of [first, first + count) that carry a margin label for hmax.
    static QVector<int> LabelRows(int32_t hmax, int first, int count);
    // A line's value: its text without blanks and no-break spaces as a
    // number, -1 when that does not convert, nothing when that is empty.
    static std::optional<int32_t> RowValue(const QString &line);
    // Format("%7d"): right-aligned in 7 characters, longer values in full.
    static QString RowText(int32_t value);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString chooseFile(bool save);
    void refuse(const TValidation &v);
    // The rows put into the text as one edit, so that Ctrl+Z takes them back.
    void putRows(const QVector<int32_t> &rows);
    void showUnit();

    TTankTable &Table;
    QString m_lastError;
    QString m_volumeUnit;
    // What put a table into the text that is not saved ("Таблица, импортированная
    // из файла …,"); empty while the text holds only the user's own edits.
    QString m_madeFrom;
    QString m_openedText;
};

// Builds, shows modally and frees the dialog; true when it was closed through
// "Сохранить" with valid input. ask: how the editor's questions are asked
// (the window's own way); none: the real boxes.
bool EditTankTable(TTankTable &table, QWidget *parent = nullptr, const QString &iniPath = {},
                   const std::function<TAnswer(const TQuestion &)> &ask = {});
