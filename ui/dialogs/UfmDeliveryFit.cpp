/*
 * Builds a dialog that refines a tank's calibration table from a file of deliveries. The
 * constructor lays out the controls, ticks the parameters suited to the tank's kind and draws the
 * current table. Fit reads the file, passes the ticked parameters and the starting shape to
 * FitDeliveries, turns the fitted shape into table rows and fills both charts and the text under
 * them. The rows are kept in m_rows, which clearFit empties whenever the file name or a tick
 * changes, so "Применить" is enabled for a result that matches the inputs on screen. The dialog
 * changes no table itself: it accepts, and the rows remain to be read.
 */
#include "UfmDeliveryFit.h"

#include "TankChart.h"

#include "config/Error.h"
#include "config/InputFile.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// A fixed locale, so the dialog's Russian text shows numbers the same way whatever the system's
// regional settings are.
QLocale russian()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

// Text with a fixed count of decimals and a decimal comma: 12.5 with two decimals gives 12,50.
QString number(double v, int decimals)
{
    return russian().toString(v, 'f', decimals);
}

// One line naming the starting shape, with just the dimensions its kind uses. A Kind outside the
// three cases falls through to an empty string.
QString kindText(const TTankShape &s)
{
    switch (s.Kind) {
    case TTankKind::Horizontal: {
        // Indexed by int(s.Ends), so the order and the count of these words must follow the
        // enumeration of the ends; a new value there needs a new word here.
        static const char *const ends[] = {"плоские", "эллиптические", "полусферические", "торосферические"};
        return QStringLiteral("Горизонтальный цилиндр %1 × %2\u00A0мм, днища %3, наклон %4\u00A0мм/м")
            .arg(number(s.Diameter, 0), number(s.Length, 0), QString::fromUtf8(ends[int(s.Ends)]),
                 number(s.Slope, 2));
    }
    case TTankKind::Vertical:
        return QStringLiteral("Вертикальный цилиндр, диаметр %1\u00A0мм").arg(number(s.Diameter, 0));
    case TTankKind::Rectangular:
        return QStringLiteral("Прямоугольный %1 × %2\u00A0мм").arg(number(s.Length, 0), number(s.Width, 0));
    }
    return {};
}

} // namespace

// Takes copies of the rows and the shape, so a fit starts from the state at opening.
// CustomizeWindowHint drops the default title bar buttons, and the flags after it put back the
// title, the system menu and the close button.
TfmDeliveryFit::TfmDeliveryFit(const QVector<std::optional<int32_t>> &current, int32_t hmax, int tankNumber,
                               const TTankShape &shape, TVolumeUnit unit, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      m_current(current), m_hmax(hmax), m_shape(shape), m_unit(unit)
{
    setObjectName(QStringLiteral("fmDeliveryFit"));
    setWindowTitle(QStringLiteral("Р#%1: Уточнение таблицы по заправкам").arg(tankNumber));

    eFile = new QLineEdit(this);
    eFile->setObjectName(QStringLiteral("eFile"));
    eFile->setAccessibleName(QStringLiteral("Файл заправок"));
    eFile->setPlaceholderText(QStringLiteral("уровень до; уровень после; объём"));
    btnBrowse = new QPushButton(QStringLiteral("&Обзор…"), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    lShape = new QLabel(this);
    lShape->setObjectName(QStringLiteral("lShape"));
    lShape->setWordWrap(true);
    chTilt = new QCheckBox(QStringLiteral("&наклон"), this);
    chTilt->setObjectName(QStringLiteral("chTilt"));
    chZero = new QCheckBox(QStringLiteral("&ноль датчика над дном"), this);
    chZero->setObjectName(QStringLiteral("chZero"));
    chDiameter = new QCheckBox(QStringLiteral("&диаметр"), this);
    chDiameter->setObjectName(QStringLiteral("chDiameter"));
    chLength = new QCheckBox(QStringLiteral("д&лина"), this);
    chLength->setObjectName(QStringLiteral("chLength"));
    btnFit = new QPushButton(QStringLiteral("&Подобрать"), this);
    btnFit->setObjectName(QStringLiteral("btnFit"));
    lParams = new QLabel(this);
    lParams->setObjectName(QStringLiteral("lParams"));
    lParams->setWordWrap(true);
    lParams->setTextInteractionFlags(Qt::TextSelectableByMouse);

    sCurrent = new QLineSeries;
    sCurrent->setName(QStringLiteral("Текущая таблица"));
    sFitted = new QLineSeries;
    sFitted->setName(QStringLiteral("По заправкам"));
    sFitted->setPen(QPen(QColor(0, 128, 0), 2));
    chCompare = MakeTankChart({sCurrent, sFitted}, true, this);
    chCompare->setObjectName(QStringLiteral("chCompare"));
    chCompare->setAccessibleName(QStringLiteral("Текущая и уточнённая таблицы"));
    chCompare->setMinimumSize(320, 220);

    sResiduals = new QScatterSeries;
    sResiduals->setName(QStringLiteral("Невязка заправки"));
    sResiduals->setMarkerSize(7);
    sOutliers = new QScatterSeries;
    sOutliers->setName(QStringLiteral("Сомнительная"));
    sOutliers->setMarkerSize(9);
    sOutliers->setColor(QColor(200, 0, 0));
    // The chart takes ownership of the series and axes added to it, and the view takes the chart,
    // so none of them is given a parent here.
    auto *chart = new QChart;
    chart->addSeries(sResiduals);
    chart->addSeries(sOutliers);
    auto *x = new QValueAxis;
    x->setTitleText(QStringLiteral("Уровень после заправки, мм"));
    x->setLabelFormat(QStringLiteral("%.0f"));
    auto *y = new QValueAxis;
    y->setTitleText(QStringLiteral("Невязка, %"));
    // The axes must belong to the chart before a series can attach to them, so addAxis comes ahead
    // of the loop. Both series share the two axes and so stay on one scale.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QScatterSeries *s : {sResiduals, sOutliers}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chResiduals = new QChartView(chart, this);
    chResiduals->setObjectName(QStringLiteral("chResiduals"));
    chResiduals->setAccessibleName(QStringLiteral("Невязки заправок"));
    chResiduals->setRenderHint(QPainter::Antialiasing);
    chResiduals->setMinimumSize(320, 180);

    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Accessible names come from the captions without the mnemonic mark and the ellipsis:
    // "&Обзор…" is announced as "Обзор".
    for (QPushButton *b : {btnBrowse, btnFit, btnApply, btnCancel})
        b->setAccessibleName(b->text().remove(u'&').remove(QChar(0x2026)));
    for (QCheckBox *c : {chTilt, chZero, chDiameter, chLength})
        c->setAccessibleName(c->text().remove(u'&'));

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(eFile, 1);
    fileRow->addWidget(btnBrowse);
    auto *freeRow = new QHBoxLayout;
    for (QCheckBox *c : {chTilt, chZero, chDiameter, chLength})
        freeRow->addWidget(c);
    freeRow->addStretch(1);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Заправки:"), fileRow);
    form->addRow(QStringLiteral("Начальная форма:"), lShape);
    form->addRow(QStringLiteral("Подбирать:"), freeRow);
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    auto *fitRow = new QHBoxLayout;
    fitRow->addWidget(btnFit);
    fitRow->addStretch(1);
    left->addLayout(fitRow);
    left->addWidget(lParams);
    left->addWidget(chResiduals, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(chCompare, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnCancel);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    connect(btnBrowse, &QPushButton::clicked, this, &TfmDeliveryFit::browse);
    connect(btnFit, &QPushButton::clicked, this, &TfmDeliveryFit::Fit);
    connect(btnApply, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A fitted result holds for the file and the parameters it was made with. A change to either
    // drops it at once, so rows from earlier inputs can't be applied.
    connect(eFile, &QLineEdit::textChanged, this, &TfmDeliveryFit::clearFit);
    for (QCheckBox *c : {chTilt, chZero, chDiameter, chLength})
        connect(c, &QCheckBox::toggled, this, &TfmDeliveryFit::clearFit);

    // showShape ticks the boxes with their signals blocked, so clearFit isn't triggered by it and
    // is called here to draw the current table and show the prompt.
    showShape();
    clearFit();
    resize(980, 600);
    eFile->setFocus();
}

// A cancelled file dialog returns an empty name and leaves the field as it was. The path is shown
// with native separators, and Fit converts it back before reading.
void TfmDeliveryFit::browse()
{
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Файл заправок"), eFile->text(),
                                                      QStringLiteral("Таблицы CSV и текст (*.csv *.txt);;Все файлы (*)"));
    if (!name.isEmpty())
        eFile->setText(QDir::toNativeSeparators(name));
}

// Describes the starting shape and sets which parameters may be fitted. Tilt needs a horizontal
// cylinder, length is closed for a vertical one and diameter for a rectangular tank; the sensor's
// zero stays open for each kind.
void TfmDeliveryFit::showShape()
{
    lShape->setText(kindText(m_shape));
    const bool h = m_shape.Kind == TTankKind::Horizontal;
    chTilt->setEnabled(h);
    chLength->setEnabled(m_shape.Kind != TTankKind::Vertical);
    chDiameter->setEnabled(m_shape.Kind != TTankKind::Rectangular);
    const QVector<TFitParam> free = DefaultFitParams(m_shape.Kind);
    const QList<QPair<QCheckBox *, TFitParam>> boxes{{chTilt, TFitParam::Tilt},
                                                     {chZero, TFitParam::Zero},
                                                     {chDiameter, TFitParam::Diameter},
                                                     {chLength, TFitParam::Length}};
    for (const auto &[box, param] : boxes) {
        // Without the blocker each setChecked that changes a box would run clearFit, which redraws
        // the chart and resets the text.
        const QSignalBlocker block(box);
        box->setChecked(free.contains(param));
    }
}

// Returns the dialog to its state before a fit: no rows, "Применить" disabled, just the current
// table drawn. Fit relies on this when it stops on an error, as it then has nothing to undo.
void TfmDeliveryFit::clearFit()
{
    m_rows.clear();
    btnApply->setEnabled(false);
    sFitted->clear();
    sResiduals->clear();
    sOutliers->clear();
    QList<QPointF> current;
    // Both limits start at 0, so the volume axis includes zero even if the table is empty;
    // negative volumes in the table pull the lower limit down.
    double low = 0;
    double high = 0;
    for (int r = 0; r < m_current.size(); ++r) {
        // Row r stands for level r × 10, so row 25 is drawn at 250. A row without a value adds no
        // point, and the line runs straight between its neighbours.
        if (m_current[r]) {
            current << QPointF(r * 10.0, *m_current[r]);
            low = std::min(low, double(*m_current[r]));
            high = std::max(high, double(*m_current[r]));
        }
    }
    sCurrent->replace(current);
    // The chart ends at the last row's level: 301 rows give 3000. With no rows or a single one the
    // count is raised to 1, which keeps the axis 10 wide instead of empty.
    SetTankChartRange(chCompare, std::max<int>(1, int(m_current.size()) - 1) * 10.0, low, high);
    SetVolumeUnit(chCompare, UnitName(m_unit));
    lParams->setText(QStringLiteral("Выберите файл заправок и нажмите «Подобрать»."));
}

// Runs in two stages. Reading, fitting and building the table may throw and touch no result on
// screen; once they succeed, m_rows, the charts and the text are filled from one and the same fit.
void TfmDeliveryFit::Fit()
{
    clearFit();
    TFitOptions options;
    // The list is emptied first so that it holds the ticked parameters and nothing from the
    // defaults of TFitOptions.
    options.Free.clear();
    const QList<QPair<QCheckBox *, TFitParam>> boxes{{chTilt, TFitParam::Tilt},
                                                     {chZero, TFitParam::Zero},
                                                     {chDiameter, TFitParam::Diameter},
                                                     {chLength, TFitParam::Length}};
    for (const auto &[box, param] : boxes) {
        // A tick on a disabled box doesn't count: DefaultFitParams sets the ticks and showShape
        // the enabling, so a parameter closed for this kind stays fixed even if its box is ticked.
        if (box->isEnabled() && box->isChecked())
            options.Free << param;
    }
    TDeliveryFit fit;
    TShapeTable table;
    QVector<TDelivery> deliveries;
    const QString file = eFile->text().trimmed();
    try {
        if (file.isEmpty())
            throw TError(QStringLiteral("Не выбран файл заправок"), {}, TErrorKind::Input);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Restores the cursor on leaving the try block, by an exception too, and before the
        // handler below shows the message. The check for an empty name stands ahead of it, when no
        // cursor has been set yet.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        try {
            deliveries = ReadDeliveries(ReadInputFile(QDir::fromNativeSeparators(file), 4 * 1024 * 1024));
        } catch (const TError &e) {
            // Errors from reading get the file's name in front, while the reason and kind pass on
            // unchanged. Errors of the fit itself arise outside this inner block and are shown
            // without the name.
            throw TError(QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), e.Message()), e.Reason(), e.Kind());
        }
        fit = FitDeliveries(m_shape, 0, deliveries, options);
        // The rows are computed from the fitted shape and fitted zero, but with the tank's own
        // m_hmax and the table's unit, which lets them stand against the current rows index by
        // index.
        table = ShapeTable(fit.Shape, m_hmax, m_unit, fit.Zero);
    } catch (const TError &e) {
        // Escaping goes first and the line breaks after it; the other way round the inserted tags
        // would themselves be escaped and shown as text.
        lParams->setText(e.FullText().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
        return;
    }
    // Set after the last step that reports an error through TError, so Rows() stays empty when the
    // fit fails.
    m_rows = table.Rows;

    QList<QPointF> fitted;
    double low = 0;
    double high = 0;
    // The limits are worked out again over both tables, since the fitted curve may rise above the
    // current one.
    for (int r = 0; r < m_current.size(); ++r) {
        if (m_current[r]) {
            low = std::min(low, double(*m_current[r]));
            high = std::max(high, double(*m_current[r]));
        }
    }
    for (int r = 0; r < table.Rows.size(); ++r) {
        fitted << QPointF(r * 10.0, table.Rows[r]);
        high = std::max(high, double(table.Rows[r]));
    }
    sFitted->replace(fitted);
    // The longer table sets the width: 250 current rows and 301 fitted ones give (301 − 1) × 10 =
    // 3000.
    SetTankChartRange(chCompare, (std::max<int>(int(m_current.size()), int(table.Rows.size())) - 1) * 10.0, low,
                      high);

    QList<QPointF> good;
    QList<QPointF> bad;
    // The least extents of the residual chart. Residuals close to zero are still drawn on a scale
    // of ±0.55 per cent, and the level axis reaches at least 10 before it is rounded.
    double worst = 0.5;
    double top = 10;
    for (int i = 0; i < fit.Residuals.size(); ++i) {
        // Residuals are matched to deliveries by index, so fit.Residuals must keep the order of
        // the file's deliveries and be no longer than their list. The flag then picks the series
        // the point goes to.
        const TDeliveryResidual &r = fit.Residuals[i];
        (r.Outlier ? bad : good) << QPointF(deliveries[i].After, r.Percent);
        worst = std::max(worst, std::abs(r.Percent));
        top = std::max(top, deliveries[i].After);
    }
    sResiduals->replace(good);
    sOutliers->replace(bad);
    const auto axes = chResiduals->chart()->axes();
    for (QAbstractAxis *axis : axes) {
        auto *v = qobject_cast<QValueAxis *>(axis);
        if (!v)
            continue;
        if (axis->alignment() == Qt::AlignBottom) {
            v->setRange(0, top);
            // Rounds the level axis to even tick values, which may widen it past the highest
            // delivery.
            v->applyNiceNumbers();
        } else {
            // Symmetric about zero, so points above and below can be compared by eye, with a tenth
            // to spare: a worst residual of −2 per cent gives −2.2 to 2.2.
            v->setRange(-worst * 1.1, worst * 1.1);
        }
    }

    QStringList lines;
    for (const TFittedParam &p : fit.Params) {
        // A determined parameter shows its new value, its uncertainty and the start. One that the
        // deliveries can't settle shows just the start, so a guess isn't taken for a result.
        if (p.Determined)
            lines << QStringLiteral("%1: <b>%2 ± %3</b> (было %4)")
                         .arg(FitParamTitle(p.Param), number(p.Value, 2), number(p.Sigma, 2), number(p.Start, 2));
        else
            lines << QStringLiteral("%1: <b>заправки его не определяют</b>, оставлено %2")
                         .arg(FitParamTitle(p.Param), number(p.Start, 2));
    }
    if (fit.TiltSignUnknown)
        lines << QStringLiteral("Датчик посередине: найдена величина наклона, но не его сторона.");
    // The numbers here are lines of the file, for finding the delivery there; they aren't indexes
    // into deliveries.
    if (!fit.Outliers.isEmpty()) {
        QStringList l;
        for (int line : fit.Outliers)
            l << QString::number(line);
        lines << QStringLiteral("Сомнительные заправки (строки файла): %1 — в подборе не участвуют.")
                     .arg(l.join(QStringLiteral(", ")));
    }
    // The comparison takes plain integers, so a row without a value goes in as 0. Skipping it
    // would shift the later rows and compare volumes of different levels.
    QVector<int32_t> current;
    for (const auto &v : m_current)
        current << v.value_or(0);
    // The full volume is divided by the unit's volume to bring it to the unit of the rows, as the
    // difference is a share of it. The line is left out when no difference is returned.
    if (const auto d = LargestDifference(table.Rows, current, FullVolume(fit.Shape) / UnitVolume(m_unit)))
        lines << QStringLiteral("Наибольшая разница с текущей таблицей: %1\u00A0% полного объёма на уровне %2\u00A0мм.")
                     .arg(number(d->Percent, 2), russian().toString(d->Level));
    // The lines are joined as rich text, so the note is escaped lest its characters be read as
    // markup.
    if (!table.Note.isEmpty())
        lines << table.Note.toHtmlEscaped();
    lParams->setText(lines.join(QStringLiteral("<br>")));
    // Comes last, once m_rows and what the user sees agree.
    btnApply->setEnabled(true);
}
