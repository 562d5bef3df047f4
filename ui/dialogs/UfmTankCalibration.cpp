/*
 * Edits a tank's volume table as plain text, one line for every 10 mm of level, with the levels in
 * the gutter and a curve beside it. The text is the working copy: typing, an import and a
 * calculation from dimensions change only that, and RowValue and Validate read the numbers back
 * from it. Every text change clears the error marks and redraws the curve, while saving and
 * exporting go on only if Validate refuses no row. The caller's table is updated in btnOkClick
 * alone, so it must outlive the dialog and stays as it was if the dialog is cancelled.
 */
#include "UfmTankCalibration.h"

#include "FileHistory.h"
#include "GutterEdit.h"
#include "TankChart.h"
#include "UfmTankShape.h"
#include "TextFit.h"

#include "config/CfgText.h"
#include "config/Error.h"
#include "config/TableText.h"
#include "config/TankShape.h"
#include "terminal/ConfigFile.h"

#include <QChartView>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTextCursor>
#include <QValueAxis>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

namespace {


constexpr int GutterWidth = 70;
constexpr int LabelRightGap = 5;
// The text keeps the width the form had before the curve came beside it.
constexpr int TextWidth = 300;
const QColor BadRowColor(128, 0, 0);

// The editor's integer rule: an optional sign, then decimal digits within the
// signed 32-bit range, or $, x or 0x and 1 to 8 hexadecimal digits taken as a
// 32-bit pattern.
std::optional<int32_t> ToInt32(const QString &s)
{
    const QByteArray text = s.toLatin1();
    const std::optional<int64_t> v = CfgText::ParseInt(text);
    // A leading blank is refused here even if ParseInt gave a value; RowValue strips blanks before
    // it calls.
    if (!v || text.startsWith(' '))
        return std::nullopt;
    // The sign is set aside only to find the prefix and count the digits; the value in v already
    // includes it.
    const QByteArray body = text.mid(text.startsWith('-') || text.startsWith('+') ? 1 : 0);
    const int prefix = body.startsWith("0x") || body.startsWith("0X") ? 2
        : body.startsWith('$') || body.startsWith('x') || body.startsWith('X') ? 1
                                                                               : 0;
    if (prefix > 0) {
        // Leading zeros count as digits too, so $000000001, with nine, is refused although its
        // value would fit.
        if (body.size() - prefix > 8)
            return std::nullopt;
        // Keeps the low 32 bits and reads them as signed: $7FFFFFFF stays 2147483647, while
        // $FFFFFFFF becomes -1.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*v)));
    }
    // Decimal input is not wrapped the way hexadecimal is: 2147483648 gives no value.
    if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(*v);
}

} // namespace

TfmTankCalibration::TfmTankCalibration(TTankTable &table, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Table(table)
{
    setObjectName("fmTankCalibration");
    QFont formFont("Tahoma");
    formFont.setPointSize(8);
    formFont.setStyleHint(QFont::SansSerif);
    setFont(formFont);

    EditorPanel = new QWidget(this);
    EditorPanel->setObjectName("EditorPanel");
    Editor = new TGutterEdit(EditorPanel);
    Editor->setObjectName("Editor");
    Editor->setAccessibleName(QStringLiteral("Градуировочная таблица"));
    QFont editorFont("Courier New", 10);
    editorFont.setStyleHint(QFont::Monospace);
    editorFont.setFixedPitch(true);
    Editor->setFont(editorFont);
    Editor->SetGutterWidth(GutterWidth);
    // Tab leaves the editor (a tab in a row would not convert anyway).
    Editor->setTabChangesFocus(true);
    Editor->setFixedWidth(TextWidth);
    Editor->Header()->setFont(formFont);

    // sCurve draws the current rows, sCurveBad the refused row's point, sCurveBadLevel a line at
    // that row's level, and sCurveOpened the table as it was opened. UpdateCurve refills all four
    // each time.
    sCurve = new QLineSeries;
    sCurve->setName(QStringLiteral("Объём"));
    sCurveBadLevel = new QLineSeries;
    sCurveBadLevel->setPen(QPen(BadRowColor, 1, Qt::DashLine));
    sCurveBad = new QScatterSeries;
    sCurveBad->setColor(BadRowColor);
    sCurveBad->setBorderColor(BadRowColor);
    sCurveBad->setMarkerSize(9);
    sCurveOpened = new QLineSeries;
    sCurveOpened->setName(QStringLiteral("Было"));
    sCurveOpened->setPen(QPen(QColor(128, 128, 128), 1, Qt::DashLine));
    chCurve = MakeTankChart({sCurveOpened, sCurve, sCurveBadLevel, sCurveBad}, true, EditorPanel);
    // The legend names the two curves while both are shown.
    for (QLegendMarker *marker : chCurve->chart()->legend()->markers())
        marker->setVisible(marker->series() == sCurveOpened || marker->series() == sCurve);
    chCurve->chart()->legend()->hide();
    chCurve->setObjectName("chCurve");
    chCurve->setAccessibleName(QStringLiteral("График объёма по уровню"));
    chCurve->setMinimumWidth(200);

    auto *panel1Layout = new QHBoxLayout(EditorPanel);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->setSpacing(0);
    panel1Layout->addWidget(Editor);
    panel1Layout->addWidget(chCurve, 1);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName("ButtonPanel");
    ButtonPanel->setFixedHeight(47);
    btnOk = new QPushButton(QStringLiteral("Сохранить"), ButtonPanel);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(124, 14, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), ButtonPanel);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(209, 14, 75, 25);
    btnImport = new QPushButton(QStringLiteral("Импорт…"), ButtonPanel);
    btnImport->setObjectName("btnImport");
    btnExport = new QPushButton(QStringLiteral("Экспорт…"), ButtonPanel);
    btnExport->setObjectName("btnExport");
    btnShape = new QPushButton(QStringLiteral("Рассчитать по размерам…"), ButtonPanel);
    btnShape->setObjectName("btnShape");
    // Under the curve, as wide as their texts need and at least 75.
    int left = TextWidth + 16;
    for (QPushButton *b : {btnImport, btnExport, btnShape}) {
        // After the loop left stands 10 past the last button, and the dialog's minimum width is
        // worked out from it.
        const int width = std::max(75, b->sizeHint().width());
        b->setGeometry(left, 14, width, 25);
        left += width + 10;
    }
    // No default button: Enter in the editor starts a new line.
    for (QPushButton *b : {btnOk, btnCancel, btnImport, btnExport, btnShape}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setAccessibleName(b->text());
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(EditorPanel, 1);
    layout->addWidget(ButtonPanel);

    setTabOrder(Editor, btnOk);
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, btnImport);
    setTabOrder(btnImport, btnExport);
    setTabOrder(btnExport, btnShape);

    // left already includes a gap of 10, so 6 more leaves 16 after the last button, the same as
    // before the first one under the curve. The other bound, 300 + 200, keeps room for the text
    // and the chart's minimum width.
    setMinimumSize(std::max(left + 6, TextWidth + 200), 300);
    resize(760, 434);

    setWindowTitle(QStringLiteral("Р#%1: Градуировочная таблица").arg(Table.Number));
    FitTitle(this);

    RowCount = TableRowCount(Table.HMax);
    QStringList lines;
    for (int r = 0; r < RowCount; ++r)
        lines << RowText(Table.Volumes[r]);
    Editor->setPlainText(lines.join(u'\n'));
    // Read back from the editor, not taken from lines, so that later comparisons set one
    // toPlainText result against another.
    m_openedText = Editor->toPlainText();
    showUnit();

    Editor->OnPaintGutter = [this](QPainter &canvas, const QRect &exposed) {
        EditorPaintGutter(canvas, exposed);
    };
    // Connected only after the text is filled in, so filling it triggers neither slot; the curve
    // is therefore drawn once by hand at the end of the constructor.
    connect(Editor, &QPlainTextEdit::textChanged, this, &TfmTankCalibration::EditorChange);
    connect(Editor, &QPlainTextEdit::textChanged, this, &TfmTankCalibration::UpdateCurve);
    connect(btnOk, &QPushButton::clicked, this, &TfmTankCalibration::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnImport, &QPushButton::clicked, this, &TfmTankCalibration::btnImportClick);
    connect(btnExport, &QPushButton::clicked, this, &TfmTankCalibration::btnExportClick);
    connect(btnShape, &QPushButton::clicked, this, &TfmTankCalibration::btnShapeClick);

    // Held as a replaceable function; the places that report an error test it first, so it may
    // also be set empty.
    ShowError = [this](const QString &message) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), message, QMessageBox::Ok, this);
        FitTitle(&box);
        box.exec();
    };
    UpdateCurve();

    Editor->setFocus();
}

// Pads to 7 characters so the digits line up: 1250 gets three blanks in front. Longer numbers are
// not cut, and RowValue drops the padding again.
QString TfmTankCalibration::RowText(int32_t value)
{
    return QStringLiteral("%1").arg(value, 7);
}

QString TfmTankCalibration::LevelLabel(int64_t level)
{
    // Group separators are switched on even where the default locale leaves them out.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(qlonglong(level)).rightJustified(5, u' ');
}

// Gives the rows from first, count of them at most, whose level does not exceed hmax. With hmax
// 2005, first 199 and count 5 the result is 199 and 200, because row 201 would be level 2010. The
// 64-bit counter keeps first + count and 10 * r from overflowing.
QVector<int> TfmTankCalibration::LabelRows(int32_t hmax, int first, int count)
{
    QVector<int> rows;
    for (int64_t r = std::max(first, 0); r < int64_t(first) + count && 10 * r <= hmax; ++r)
        rows << int(r);
    return rows;
}

// Has three outcomes: no value for a blank line, -1 for text that does not convert, and otherwise
// the number. Ordinary and no-break spaces are dropped wherever they stand, so "12 500" reads as
// 12500. Callers must treat -1 as a mark and not as a volume.
std::optional<int32_t> TfmTankCalibration::RowValue(const QString &line)
{
    QString text = line;
    text.remove(u' ').remove(QChar(0x00A0));
    if (text.isEmpty())
        return std::nullopt;
    return ToInt32(text).value_or(-1);
}

void TfmTankCalibration::EditorPaintGutter(QPainter &canvas, const QRect &exposed)
{
    const int first = Editor->FirstVisibleLine();
    const int top = Editor->FirstLineTop();
    const int h = Editor->LineHeight();
    // Counts lines from the first visible one down to the bottom of the exposed area: with top 0,
    // height 16 and bottom 99 it is 99 / 16 + 1 = 7.
    const int count = std::max(0, (exposed.bottom() - top) / h + 1);
    canvas.setPen(Editor->palette().color(QPalette::Text));
    for (int r : LabelRows(Table.HMax, first, count)) {
        const QRect cell(0, top + (r - first) * h, Editor->GutterWidth(), h);
        // Counting starts at the first visible line, so rows wholly above the exposed area are
        // passed over here.
        if (cell.bottom() < exposed.top())
            continue;
        canvas.fillRect(cell, canvas.brush());
        canvas.drawText(cell.adjusted(0, 0, -LabelRightGap, 0), Qt::AlignRight | Qt::AlignTop,
                        LevelLabel(int64_t(r) * 10));
    }
}

void TfmTankCalibration::EditorChange()
{
    // A mark belongs to the text as it was last checked, so any edit removes it.
    Editor->ClearErrorMarks();
}

// Checks the rows from the top and stops at the first bad one, leaving the values after it empty.
// Blank rows are passed over and do not count as a predecessor: for 0, 100, blank, 90 the last row
// is compared with 100 and refused as #30. Lines past RowCount are not looked at.
TfmTankCalibration::TValidation TfmTankCalibration::Validate() const
{
    TValidation v;
    v.Values.resize(size_t(std::max(RowCount, 0)));
    // Only compared from row 1 on, so row 0 may hold any number but -1. If row 0 is blank, the
    // next filled row still has to be above this 0.
    int32_t prev = 0;
    for (int r = 0; r < RowCount; ++r) {
        const std::optional<int32_t> value = RowValue(Editor->Line(r));
        if (!value)
            continue;
        QString error;
        if (*value == -1) {
            // -1 is the mark of a row that does not convert, so it cannot be a value itself.
            QString digits = Editor->Line(r);
            digits.remove(u' ').remove(QChar(0x00A0));
            // Blanks around the value dropped; a tab, which would not show, shown as \t.
            QString text = Editor->Line(r);
            text = text.replace(u'\t', QStringLiteral("\\t")).trimmed();
            if (text.size() > 40)
                text = text.left(40) + QChar(0x2026);
            // If the text does convert after all, the row really holds -1, written as such or as
            // $FFFFFFFF, and gets its own message.
            error = ToInt32(digits) ? QStringLiteral("значение -1 в таблице не допускается")
                                    : QStringLiteral("«%1» — не целое число").arg(text);
        } else if (r > 0 && *value <= prev) {
            // The controller's own words: "#20: Значение должно быть больше предыдущего".
            v.Message = QStringLiteral("#%1: Значение должно быть больше предыдущего").arg(int64_t(r) * 10);
        }
        if (!error.isEmpty())
            v.Message = QStringLiteral("уровень %1: %2").arg(int64_t(r) * 10).arg(error);
        if (!v.Message.isEmpty()) {
            v.BadRow = r;
            // The refused value is stored too, because UpdateCurve dereferences it to plot the
            // point.
            v.Values[size_t(r)] = value;
            return v;
        }
        v.Values[size_t(r)] = value;
        prev = *value;
    }
    return v;
}

// Takes a result whose BadRow is a real row. The message is kept in m_lastError before it is
// shown, so it is there even when ShowError is empty.
void TfmTankCalibration::refuse(const TValidation &v)
{
    m_lastError = v.Message;
    Editor->MarkErrorLine(v.BadRow);
    Editor->SetCaretLine(v.BadRow);
    Editor->setFocus(); // the caret waits on the bad row for the correction
    if (ShowError)
        ShowError(m_lastError);
}

void TfmTankCalibration::btnOkClick()
{
    // Fills a shortened text up with blank rows, which are saved as 0. Each appended line changes
    // the text and so runs the textChanged slots.
    while (Editor->LineCount() < RowCount)
        Editor->AppendLine(QStringLiteral(" "));
    Editor->ClearErrorMarks();
    m_lastError.clear();

    const TValidation v = Validate();
    if (v.BadRow >= 0) {
        refuse(v);
        return;
    }

    QVector<int32_t> rows;
    // Blank rows become 0, and the count is held to Entries so that no more rows are passed on
    // than a table has.
    for (int r = 0; r < std::min(RowCount, TTankTable::Entries); ++r)
        rows << v.Values[size_t(r)].value_or(0);
    UpdateTableRows(Table, rows);
    accept();
}

// Returns an empty string when the user cancels. Without an IniPath the last folder is neither
// looked up nor remembered.
QString TfmTankCalibration::chooseFile(bool save)
{
    QFileDialog dialog(this);
    dialog.setObjectName(save ? QStringLiteral("ExportDialog") : QStringLiteral("ImportDialog"));
    dialog.setWindowTitle(save ? QStringLiteral("Экспорт таблицы") : QStringLiteral("Импорт таблицы"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Таблицы (*.csv *.txt)"), QStringLiteral("Все файлы (*)")});
    const QString folder =
        IniPath.isEmpty() ? QString() : FileHistory::LastFolder(IniPath, FileHistory::TKind::TableText);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (save) {
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.selectFile(QStringLiteral("tank%1.csv").arg(Table.Number));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString fileName = dialog.selectedFiles().constFirst();
    // Done as soon as a file is chosen, so the folder is remembered even if reading or writing the
    // file then fails.
    if (!IniPath.isEmpty())
        FileHistory::RememberFolder(IniPath, FileHistory::TKind::TableText, fileName);
    return fileName;
}

// The points are read, checked and turned into rows before the editor is touched, so an error on
// the way leaves the text, the unit and m_madeFrom as they were.
void TfmTankCalibration::btnImportClick()
{
    const QString fileName = chooseFile(false);
    if (fileName.isEmpty())
        return;
    const QString name = QDir::toNativeSeparators(fileName);
    TTableText points;
    TTableRows made;
    try {
        points = ReadTableText(ReadTableFile(fileName));
        // Points that cannot make a table are refused before any question.
        CheckPoints(points, Table.HMax);
        bool extend = false;
        if (NeedsExtension(points, Table.HMax)) {
            // The level of the table's last row: 201 rows end at 2000 mm. An answer other than Yes
            // leaves extend false, and PointsToTable then decides what the short points give.
            const int top = (TableRowCount(Table.HMax) - 1) * 10;
            extend = Ask(MakeQuestion(TQuestionId::ExtendTable,
                                      QStringLiteral("Точки в файле кончаются ниже уровня %1 мм, до которого идёт "
                                                     "таблица (hmax %2).\nПродлить последний отрезок до %1 мм?")
                                          .arg(top)
                                          .arg(Table.HMax),
                                      this))
                == TAnswer::Yes;
        }
        made = PointsToTable(points, Table.HMax, extend);
    } catch (const TError &e) {
        if (ShowError)
            ShowError(QStringLiteral("%1: %2").arg(name, e.FullText()));
        return;
    }
    // This already redraws the curve through textChanged, but with the old unit and m_madeFrom.
    // UpdateCurve is called again below, once both are set, so that the opened table appears for
    // comparison.
    putRows(made.Rows);
    m_volumeUnit = TitleUnit(points.VolumeTitle);
    m_madeFrom = QStringLiteral("Таблица, импортированная из файла %1,").arg(name);
    showUnit();
    UpdateCurve();
    if (!made.Warnings.isEmpty()) {
        // Asked only after the table is in the editor; it is a notice, so the answer is ignored.
        QStringList texts;
        for (const TTableWarning &w : made.Warnings)
            texts << w.Text;
        (void)Ask(MakeQuestion(TQuestionId::TableImportNotice,
                               QStringLiteral("Таблица импортирована из файла %1, но не все точки вошли в неё "
                                              "как есть:\n\n%2")
                                   .arg(name, texts.join(QStringLiteral("\n\n"))),
                               this));
    }
}

void TfmTankCalibration::putRows(const QVector<int32_t> &rows)
{
    QStringList lines;
    for (int32_t v : rows)
        lines << RowText(v);
    // Replacing the text through a cursor keeps the editor's undo history, which setPlainText
    // would clear, so an import or calculation can be undone.
    QTextCursor c(Editor->document());
    c.select(QTextCursor::Document);
    c.insertText(lines.join(u'\n'));
    Editor->moveCursor(QTextCursor::Start);
}

// Writes the unit both over the text and on the chart; call it after each change of m_volumeUnit
// or the two stop agreeing.
void TfmTankCalibration::showUnit()
{
    Editor->SetTitles(QStringLiteral("Уровень, мм"), VolumeAxisTitle(m_volumeUnit));
    SetVolumeUnit(chCurve, m_volumeUnit);
}

// Escape and the window's close button come through here as well as btnCancel. The question is put
// only when an import or a calculation was made and the text differs from the opened one;
// m_madeFrom is the beginning of its sentence. Edits typed by hand alone are dropped without
// asking.
void TfmTankCalibration::reject()
{
    if (!m_madeFrom.isEmpty() && Editor->toPlainText() != m_openedText) {
        const TAnswer answer = Ask(MakeQuestion(TQuestionId::DiscardTable,
                                                QStringLiteral("%1 не сохранена.\nЗакрыть редактор без сохранения?")
                                                    .arg(m_madeFrom),
                                                this));
        if (answer != TAnswer::Discard)
            return;
    }
    QDialog::reject();
}

// Exports what the editor holds now, saved or not, and leaves the table alone. The check comes
// before the file dialog, so no name is asked for while a row is refused.
void TfmTankCalibration::btnExportClick()
{
    Editor->ClearErrorMarks();
    const TValidation v = Validate();
    if (v.BadRow >= 0) {
        refuse(v);
        return;
    }
    const QString fileName = chooseFile(true);
    if (fileName.isEmpty())
        return;
    QVector<int32_t> rows;
    // Blank rows are written as 0, the same as when saving.
    for (const auto &value : v.Values)
        rows << value.value_or(0);
    try {
        WriteFileAtomically(fileName, WriteTableText(rows));
    } catch (const TError &e) {
        if (ShowError)
            ShowError(e.FullText());
    }
}

void TfmTankCalibration::btnShapeClick()
{
    QVector<std::optional<int32_t>> current;
    for (int r = 0; r < RowCount; ++r) {
        const std::optional<int32_t> v = RowValue(Editor->Line(r));
        // Blank rows and rows that do not convert both go to the shape dialog as having no value,
        // so the -1 mark is never taken for a volume.
        current << (v && *v != -1 ? v : std::nullopt);
    }
    QPointer<TfmTankShape> dialog = new TfmTankShape(current, Table.HMax, Table.Number, this);
    // The pointer is tested after exec because the dialog may have been destroyed with its parent
    // while it ran. An accepted dialog without rows counts as cancelled.
    const bool apply = dialog->exec() == QDialog::Accepted && dialog && !dialog->Rows().isEmpty();
    // The results are copied out here because the dialog is deleted just below.
    const QVector<int32_t> rows = apply ? dialog->Rows() : QVector<int32_t>();
    const QString unit = apply ? UnitName(dialog->Unit()) : QString();
    const bool fitted = apply && dialog->Fitted();
    delete dialog;
    if (!apply)
        return;
    putRows(rows);
    m_volumeUnit = unit;
    m_madeFrom = fitted ? QStringLiteral("Таблица, уточнённая по заправкам,")
                        : QStringLiteral("Таблица, рассчитанная по размерам,");
    showUnit();
    UpdateCurve();
}

// Redraws all the series from the text. Validate supplies the refused row, but it stops there, so
// the rows are read once more to plot those below it as well.
void TfmTankCalibration::UpdateCurve()
{
    TValidation v = Validate();
    QList<QPointF> points;
    double low = 0;
    double high = 0;
    bool allZero = true;
    // Every row with a number, also those below the refused one.
    for (int r = 0; r < RowCount; ++r) {
        const std::optional<int32_t> row = RowValue(Editor->Line(r));
        if (!row || *row == -1)
            continue;
        // Counted before the refused row is skipped, so a nonzero value there also rules out a
        // table of zeros.
        allZero = allZero && *row == 0;
        if (r == v.BadRow)
            continue;
        const double value = *row;
        points << QPointF(r * 10.0, value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // A table of zeros is a tank not calibrated yet, not a typing slip: it
    // plots as one flat line at 0 without a refused row on it.
    if (allZero && v.BadRow >= 0 && *v.Values[size_t(v.BadRow)] == 0) {
        // Inserted in order of level, since the line joins its points in sequence. In a table of
        // zeros row 1 is the refused one, 0 not being above 0, and its point at 10 goes between
        // those at 0 and 20.
        points.insert(std::lower_bound(points.begin(), points.end(), v.BadRow * 10.0,
                                       [](const QPointF &p, double x) { return p.x() < x; }),
                      QPointF(v.BadRow * 10.0, 0));
        // Changes only this local copy, so the drawing shows no refused row while btnOkClick still
        // refuses such a table.
        v.BadRow = -1;
    }
    QList<QPointF> bad;
    if (v.BadRow >= 0 && *v.Values[size_t(v.BadRow)] != -1) {
        // Reached only when the refused row holds a number. Text that does not convert has no
        // volume to plot and gets just the line at its level.
        bad << QPointF(v.BadRow * 10.0, *v.Values[size_t(v.BadRow)]);
        low = std::min(low, bad[0].y());
        high = std::max(high, bad[0].y());
    }
    sCurve->replace(points);
    sCurveBad->replace(bad);
    // After an import or "Применить", the table as it was opened stays in sight.
    QList<QPointF> opened;
    if (!m_madeFrom.isEmpty() && Editor->toPlainText() != m_openedText) {
        const QStringList lines = m_openedText.split(u'\n');
        for (int r = 0; r < RowCount && r < lines.size(); ++r) {
            const std::optional<int32_t> row = RowValue(lines[r]);
            if (!row || *row == -1)
                continue;
            // The opened values widen low and high too, so both curves fit in the range set below.
            opened << QPointF(r * 10.0, *row);
            low = std::min(low, double(*row));
            high = std::max(high, double(*row));
        }
    }
    sCurveOpened->replace(opened);
    chCurve->chart()->legend()->setVisible(!opened.isEmpty());
    // Has to come before the level line is made, because that line runs between the axis limits
    // set here. The level axis goes to the last row, 2000 for 201 rows.
    SetTankChartRange(chCurve, (RowCount - 1) * 10.0, low, high);
    // The refused row's level, across the volume axis as it is drawn.
    QList<QPointF> level;
    if (v.BadRow >= 0) {
        const QValueAxis *axis = VolumeAxis(chCurve);
        level << QPointF(v.BadRow * 10.0, axis->min()) << QPointF(v.BadRow * 10.0, axis->max());
    }
    // With no refused row the list is empty, which removes the line left from an earlier redraw.
    sCurveBadLevel->replace(level);
}

void TfmTankCalibration::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused button, as on Windows; the buttons are not
    // auto-default, so that Enter in the editor stays a new line.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// Returns true only if the table was saved; otherwise it is unchanged. An empty ask keeps the
// dialog's own Ask, and an empty iniPath turns off the folder memory.
bool EditTankTable(TTankTable &table, QWidget *parent, const QString &iniPath,
                   const std::function<TAnswer(const TQuestion &)> &ask)
{
    // If the parent is destroyed while the dialog runs, it takes the dialog with it and the
    // pointer turns null, which makes the delete below harmless.
    QPointer<TfmTankCalibration> dialog = new TfmTankCalibration(table, parent);
    dialog->IniPath = iniPath;
    if (ask)
        dialog->Ask = ask;
    const bool ok = dialog->exec() == QDialog::Accepted;
    delete dialog;
    return ok;
}
