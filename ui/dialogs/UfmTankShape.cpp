/*
 * Computes a calibration table from a tank's shape and dimensions and compares it with the table
 * being edited. A change in a field ends in Recompute, which reads the fields through Shape, turns
 * them into rows with ShapeTable and passes the results to the drawing, the chart, the texts and
 * the buttons. A refused shape arrives as a TError: the table is then empty, the message replaces
 * the difference, and the buttons that need a table are disabled. Rows returns the computed table
 * unless a fit to deliveries has stored its own, which takes precedence.
 */
#include "UfmTankShape.h"

#include "TankChart.h"
#include "UfmDeliveryFit.h"
#include "TextFit.h"

#include "config/Error.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Makes a millimetre box with one decimal. The text in zero replaces the number at the lower
// bound, so it marks 0 as "not given" for a box whose range starts at 0; the boxes that accept
// negative values pass none.
QDoubleSpinBox *lengthBox(QWidget *parent, const char *name, double value, double low = 0, double high = 100000,
                          const QString &zero = {})
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // Range and decimals come before the value, because setValue clamps and rounds to those in
    // force; under Qt's default upper bound of 99.99 a diameter of 2400 would be cut.
    box->setRange(low, high);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral("\u00A0мм"));
    box->setGroupSeparatorShown(true); // "2 400,0 мм
    box->setValue(value);
    box->setSpecialValueText(zero);
    box->setKeyboardTracking(true);
    box->setAccelerated(true);
    return box;
}

// Every number the dialog shows is written the Russian way ("29 383", "23,79"),
// whatever the system's locale.
QLocale russian()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

// Fixed notation with exactly the given number of decimals: 23.789 with 2 gives "23,79".
QString number(double v, int decimals)
{
    return russian().toString(v, 'f', decimals);
}

// A text of the core (the shape's refusal, the table's note), which writes
// numbers as "3000" and "2.5 мм", in the dialog's way: "3 000", "2,5 мм" with a
// non-breaking space before the unit.
QString russianNumbers(const QString &text)
{
    // Digits that follow a letter, a point or a comma, or run into a Latin letter, are not taken
    // as a number, so "D4" stays as it is. A minus sign is outside the match and is copied with
    // the surrounding text.
    static const QRegularExpression numberRe(QStringLiteral("(?<![\\w.,])(\\d+)(?:\\.(\\d+))?(?![\\w])"));
    static const QRegularExpression unitRe(QStringLiteral(" (мм/м|мм|л|дл|мл|%)(?![\\w/])"));
    const QLocale ru = russian();
    QString out;
    qsizetype at = 0;
    for (auto it = numberRe.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        // The whole part goes through the locale to get its digit groups, while the fraction is
        // appended as text and keeps its digits exactly: "1234.50" becomes "1 234,50".
        out += ru.toString(m.captured(1).toLongLong());
        if (m.hasCaptured(2))
            out += ru.decimalPoint() + m.captured(2);
        at = m.capturedEnd();
    }
    // What follows the last number; a text without numbers is copied whole here.
    out += text.mid(at);
    return out.replace(unitRe, QStringLiteral("\u00A0\\1"));
}

} // namespace

TShapeDrawing::TShapeDrawing(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pbDrawing"));
    setAccessibleName(QStringLiteral("Эскиз резервуара"));
    setMinimumSize(200, 110);
}

// Keeps a copy, since painting happens later, when Qt delivers the paint event that update()
// schedules. With valid false just the background and the frame are painted.
void TShapeDrawing::SetShape(const TTankShape &shape, bool valid)
{
    m_shape = shape;
    m_valid = valid;
    update();
}

// Builds the outline in tank millimetres around the tank's centre, y upward, then fits, tilts and
// draws it through the painter's transform. The end numbers and the label are drawn afterwards in
// widget pixels.
void TShapeDrawing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!m_valid)
        return;
    const TTankShape &s = m_shape;
    // The lower margin is wider than the others because the label is written along the bottom
    // edge.
    const QRectF area = QRectF(rect()).adjusted(14, 14, -14, -18);
    QPainterPath outline;
    double width = 0;
    double height = 0;
    QString label;
    const QLocale locale = russian();
    if (s.Kind == TTankKind::Horizontal) {
        const double depth = HeadDepth(s);
        const double r = s.Diameter / 2;
        const double half = s.Length / 2;
        width = s.Length + 2 * depth;
        height = s.Diameter;
        // The outline in tank coordinates: x along the axis from the middle, y up from the axis.
        constexpr int Steps = 24;
        // The upper half from left to right: the first loop walks from the tip of the left end in
        // to the cylinder, the second from the cylinder out to the right tip. t is the distance
        // from the tangent line. With a length of 6000 and a depth of 600, x runs from -3600 to
        // -3000 and then from 3000 to 3600.
        QPolygonF top;
        for (int i = Steps; i >= 0; --i) {
            const double t = depth * i / Steps;
            top << QPointF(-half - t, EndRadius(s, t));
        }
        for (int i = 0; i <= Steps; ++i) {
            const double t = depth * i / Steps;
            top << QPointF(half + t, EndRadius(s, t));
        }
        // Without depth the sampled points of each side would fall on one spot, so two corners at
        // the full radius replace them.
        if (depth == 0)
            top = QPolygonF{QPointF(-half, r), QPointF(half, r)};
        // The lower half mirrors the upper one and is walked backwards, so that the line goes
        // round the tank without crossing itself.
        QPolygonF all = top;
        for (int i = int(top.size()) - 1; i >= 0; --i)
            all << QPointF(top[i].x(), -top[i].y());
        // addPolygon leaves the path open; repeating the first point closes the drawn line.
        all << all.first();
        outline.addPolygon(all);
        // The tangent lines, where the ends meet the cylinder.
        if (depth > 0) {
            outline.moveTo(-half, r);
            outline.lineTo(-half, -r);
            outline.moveTo(half, r);
            outline.lineTo(half, -r);
        }
        label = QStringLiteral("D %1 × L %2\u00A0мм").arg(locale.toString(s.Diameter), locale.toString(s.Length));
        if (s.Slope != 0)
            label += QStringLiteral(", наклон %1\u00A0мм/м").arg(locale.toString(s.Slope, 'f', 2));
    } else {
        // The side view shows the diameter of an upright cylinder and the length of a box; the
        // box's width appears in the label alone.
        width = s.Kind == TTankKind::Vertical ? s.Diameter : s.Length;
        // A height of 0 means that the tank is taller than hmax. The drawing then needs some
        // height, and takes 0.8 of the width: 1920 for a diameter of 2400.
        height = s.Height > 0 ? s.Height : width * 0.8;
        outline.addRect(QRectF(-width / 2, -height / 2, width, height));
        label = s.Kind == TTankKind::Vertical
            ? QStringLiteral("D %1").arg(locale.toString(s.Diameter))
            : QStringLiteral("%1 × %2").arg(locale.toString(s.Length), locale.toString(s.Width));
        label += s.Height > 0 ? QStringLiteral(" × H %1\u00A0мм").arg(locale.toString(s.Height))
                              : QStringLiteral(" мм, высота выше hmax");
    }
    // The scale below divides by these sizes, so an outline without extent ends the painting here,
    // label included.
    if (width <= 0 || height <= 0)
        return;
    // The slope is in millimetres per metre, so a thousandth of it is the tangent: 20 mm/m gives
    // atan(0.02), about 1.15 degrees.
    const double angle = std::atan(s.Slope / 1000);
    // Room above the outline for the gauge's line, which rises past the top (and as much below, centred).
    const double tall = s.Kind == TTankKind::Horizontal ? height * 1.3 : height;
    // A rectangle turned by the angle needs width·cos + tall·sin across and tall·cos + width·sin
    // down; the smaller ratio fits both ways. Example in a 260 by 130 widget, where the area is
    // 232 by 98: a level tank 7200 wide and 2400 high has tall = 3120, the ratios are 0.0322 and
    // 0.0314, and the height decides.
    const double scale = std::min(area.width() / (width * std::cos(angle) + tall * std::sin(std::abs(angle))),
                                  area.height() / (tall * std::cos(angle) + width * std::sin(std::abs(angle))));
    p.save();
    p.translate(area.center());
    // The negative y factor turns the axis upward. It also makes a positive rotation raise the
    // right end, which agrees with a positive slope meaning that the second end is higher.
    p.scale(scale, -scale);
    p.rotate(angle * 180 / 3.14159265358979323846);
    QPen pen(palette().color(QPalette::Text), 1.5);
    // A cosmetic pen keeps its width in pixels; otherwise the scale, often a few hundredths, would
    // shrink the line to almost nothing.
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(QColor(200, 220, 240));
    p.drawPath(outline);
    if (s.Kind == TTankKind::Horizontal) {
        // The gauge: across the axis at its place.
        QPen gauge(QColor(128, 0, 0), 2);
        gauge.setCosmetic(true);
        p.setPen(gauge);
        // Drawn under the same transform, so the gauge tilts with the tank. It ends 0.65 of the
        // diameter above the axis, and twice that is the 1.3 allowed for in the scale.
        p.drawLine(QPointF(s.GaugeOffset, -s.Diameter / 2), QPointF(s.GaugeOffset, s.Diameter / 2 + height * 0.15));
    }
    // Taken before restore() discards it: the end numbers need the ends' places in the widget, but
    // drawn under this transform they would come out mirrored, tilted and tiny.
    const QTransform toWidget = p.worldTransform();
    p.restore();
    if (s.Kind == TTankKind::Horizontal) {
        // The first and the second end, as the fields' tool tips name them.
        p.setPen(palette().color(QPalette::Text));
        const QPointF first = toWidget.map(QPointF(-width / 2, 0));
        const QPointF second = toWidget.map(QPointF(width / 2, 0));
        const int w = p.fontMetrics().horizontalAdvance(QStringLiteral("2")) + 2;
        const int h = p.fontMetrics().height();
        // Each number stands just outside the tip of its end, centred on the height to which the
        // tilt has moved that tip.
        p.drawText(QRectF(first.x() - w - 2, first.y() - h / 2.0, w, h), Qt::AlignCenter, QStringLiteral("1"));
        p.drawText(QRectF(second.x() + 2, second.y() - h / 2.0, w, h), Qt::AlignCenter, QStringLiteral("2"));
    }
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRectF(rect()).adjusted(4, 0, -4, -2), Qt::AlignBottom | Qt::AlignHCenter, label);
}

// Creates and fills the widgets first and connects their signals afterwards, so that setting the
// starting values does not run Recompute while parts of the dialog are still missing.
TfmTankShape::TfmTankShape(const QVector<std::optional<int32_t>> &current, int32_t hmax, int tankNumber,
                           QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      m_current(current), m_hmax(hmax), m_tankNumber(tankNumber)
{
    setObjectName(QStringLiteral("fmTankShape"));
    setWindowTitle(QStringLiteral("Р#%1: Расчёт таблицы по размерам").arg(tankNumber));
    setLocale(russian()); // the spin boxes' numbers

    cbKind = new QComboBox(this);
    cbKind->setObjectName(QStringLiteral("cbKind"));
    // Each entry carries its enum value as data, and the code reads that data instead of the
    // index, so entries can be reordered without changing their meaning.
    cbKind->addItem(QStringLiteral("Горизонтальный цилиндр"), int(TTankKind::Horizontal));
    cbKind->addItem(QStringLiteral("Вертикальный цилиндр"), int(TTankKind::Vertical));
    cbKind->addItem(QStringLiteral("Прямоугольный"), int(TTankKind::Rectangular));
    cbEnds = new QComboBox(this);
    cbEnds->setObjectName(QStringLiteral("cbEnds"));
    cbEnds->addItem(QStringLiteral("Плоские"), int(TTankEnds::Flat));
    cbEnds->addItem(QStringLiteral("Эллиптические"), int(TTankEnds::Ellipsoidal));
    cbEnds->addItem(QStringLiteral("Полусферические"), int(TTankEnds::Hemispherical));
    cbEnds->addItem(QStringLiteral("Торосферические"), int(TTankEnds::Torispherical));
    // This one is a position in the list, not an enum value: the fourth entry, the torispherical
    // ends. It has to follow the order of the entries above.
    cbEnds->setCurrentIndex(3);

    eDiameter = lengthBox(this, "eDiameter", 2400);
    eLength = lengthBox(this, "eLength", 6000);
    eWidth = lengthBox(this, "eWidth", 2000);
    eHeight = lengthBox(this, "eHeight", 0, 0, 100000, QStringLiteral("выше hmax"));
    eHeadDepth = lengthBox(this, "eHeadDepth", 0, 0, 100000, QStringLiteral("D/4 (2:1)"));
    eCrown = lengthBox(this, "eCrown", 0, 0, 1000000, QStringLiteral("D"));
    eKnuckle = lengthBox(this, "eKnuckle", 0, 0, 100000, QStringLiteral("0,06 D"));
    chEndHeights = new QCheckBox(QStringLiteral("по высотам дна на концах"), this);
    chEndHeights->setObjectName(QStringLiteral("chEndHeights"));
    eSlope = new QDoubleSpinBox(this);
    eSlope->setObjectName(QStringLiteral("eSlope"));
    eSlope->setRange(-100, 100);
    eSlope->setDecimals(2);
    eSlope->setSuffix(QStringLiteral("\u00A0мм/м"));
    eEnd1 = lengthBox(this, "eEnd1", 0, -100000, 100000);
    eEnd2 = lengthBox(this, "eEnd2", 0, -100000, 100000);
    eGauge = lengthBox(this, "eGauge", 0, -100000, 100000);
    cbUnit = new QComboBox(this);
    cbUnit->setObjectName(QStringLiteral("cbUnit"));
    cbUnit->addItem(QStringLiteral("литры"), int(TVolumeUnit::Litre));
    cbUnit->addItem(QStringLiteral("децилитры"), int(TVolumeUnit::Decilitre));
    cbUnit->addItem(QStringLiteral("миллилитры"), int(TVolumeUnit::Millilitre));

    auto *fields = new QWidget(this);
    m_form = new QFormLayout(fields);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->addRow(QStringLiteral("&Форма:"), cbKind);
    m_form->addRow(QStringLiteral("&Днища:"), cbEnds);
    m_form->addRow(QStringLiteral("Д&иаметр D:"), eDiameter);
    m_form->addRow(QStringLiteral("Д&лина:"), eLength);
    m_form->addRow(QStringLiteral("&Ширина:"), eWidth);
    m_form->addRow(QStringLiteral("&Высота:"), eHeight);
    m_form->addRow(QStringLiteral("&Глубина днища:"), eHeadDepth);
    m_form->addRow(QStringLiteral("Радиус &сферы днища:"), eCrown);
    m_form->addRow(QStringLiteral("Радиус &отбортовки:"), eKnuckle);
    m_form->addRow(QStringLiteral("&Наклон:"), eSlope);
    m_form->addRow(QString(), chEndHeights);
    m_form->addRow(QStringLiteral("Дно в &начале:"), eEnd1);
    m_form->addRow(QStringLiteral("Дно в &конце:"), eEnd2);
    m_form->addRow(QStringLiteral("Дат&чик от середины:"), eGauge);
    m_form->addRow(QStringLiteral("&Единица объёма:"), cbUnit);
    // addRow made each label the buddy of its field. The field's accessible name is the label
    // without the mnemonic mark and the colon: "Д&иаметр D:" gives "Диаметр D".
    for (QWidget *w : fields->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(w); label && label->buddy())
            label->buddy()->setAccessibleName(label->text().remove(u'&').remove(u':'));
    }
    // The check box sits in a row without label text, so the loop above gives it no name and its
    // own caption serves.
    chEndHeights->setAccessibleName(chEndHeights->text());
    eLength->setToolTip(QStringLiteral("Горизонтальный цилиндр: длина цилиндрической части, без днищ"));
    eSlope->setToolTip(QStringLiteral("Подъём дна на метр длины; плюс — второй конец (2 на эскизе) выше первого (1)"));
    eGauge->setToolTip(QStringLiteral("Расстояние датчика уровня от середины цилиндрической части вдоль оси; "
                                      "плюс — ко второму концу (2 на эскизе)"));
    eHeight->setToolTip(QStringLiteral("Высота, выше которой объём не растёт"));
    eEnd1->setToolTip(QStringLiteral("Высота дна у первого конца (1 на эскизе)"));
    eEnd2->setToolTip(QStringLiteral("Высота дна у второго конца (2 на эскизе)"));

    pbDrawing = new TShapeDrawing(this);

    sCurrent = new QLineSeries;
    sCurrent->setName(QStringLiteral("Текущая таблица"));
    sComputed = new QLineSeries;
    sComputed->setName(QStringLiteral("По размерам"));
    sComputed->setPen(QPen(QColor(0, 128, 0), 2));
    chCompare = MakeTankChart({sCurrent, sComputed}, true, this);
    chCompare->setObjectName(QStringLiteral("chCompare"));
    chCompare->setAccessibleName(QStringLiteral("Текущая и рассчитанная таблицы"));
    chCompare->setMinimumSize(320, 260);

    lDifference = new QLabel(this);
    lDifference->setObjectName(QStringLiteral("lDifference"));
    lDifference->setWordWrap(true);
    lNote = new QLabel(this);
    lNote->setObjectName(QStringLiteral("lNote"));
    lNote->setWordWrap(true);

    btnFit = new QPushButton(QStringLiteral("Уточнить по заправкам…"), this);
    btnFit->setObjectName(QStringLiteral("btnFit"));
    btnFit->setToolTip(QStringLiteral("Подобрать наклон, ноль датчика и размеры по замерам заправок, начиная с этой "
                                      "формы"));
    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *b : {btnFit, btnApply, btnCancel})
        b->setAccessibleName(b->text());
    btnApply->setDefault(true);

    // The column keeps the width that all its fields need, so that it does not
    // jump as the shape shows and hides them.
    for (QComboBox *box : {cbKind, cbEnds, cbUnit}) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        box->setMinimumWidth(FitWidth(box->fontMetrics(), texts, ComboTextExtra(box), 0));
    }
    auto *leftColumn = new QWidget(this);
    m_form->invalidate();
    // Measured while the rows of all shapes are still visible, so it has to stay ahead of the
    // first showFields(), which hides some of them.
    leftColumn->setFixedWidth(std::max(fields->sizeHint().width(), pbDrawing->sizeHint().width()));
    auto *left = new QVBoxLayout(leftColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(pbDrawing);
    left->addWidget(fields);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(chCompare, 1);
    right->addWidget(lDifference);
    right->addWidget(lNote);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnFit);
    buttons->addStretch(1);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnCancel);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(leftColumn);
    layout->addLayout(right, 1);

    // Accepting checks nothing further: Recompute keeps this button disabled while the fields give
    // no table.
    connect(btnApply, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnFit, &QPushButton::clicked, this, &TfmTankShape::fitDeliveries);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QComboBox *box : {cbKind, cbEnds, cbUnit}) {
        // The visible rows depend on the kind and the ends; the unit shares the handler, for which
        // showFields() changes nothing.
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            showFields();
            Recompute();
        });
    }
    // Keyboard tracking is on, so the table follows each keystroke that changes a value, not just
    // the finished entry.
    for (QDoubleSpinBox *box : {eDiameter, eLength, eWidth, eHeight, eHeadDepth, eCrown, eKnuckle, eSlope, eEnd1,
                                eEnd2, eGauge})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TfmTankShape::Recompute);
    connect(chEndHeights, &QCheckBox::toggled, this, [this] {
        showFields();
        Recompute();
    });

    // The starting values were set before the signals were connected, so the first layout and the
    // first table are asked for here.
    showFields();
    Recompute();
    resize(860, 560);
    FitTitle(this);
    cbKind->setFocus();
}

// Opens the fit with the fields' shape as its starting point. Applying it stores the fitted rows
// and accepts this dialog too, without a second confirmation; cancelling it leaves this dialog
// open and unchanged.
void TfmTankShape::fitDeliveries()
{
    TTankShape shape;
    try {
        shape = Shape();
    } catch (const TError &) {
        return; // the button is disabled then
    }
    // exec() runs its own event loop, in which the parent may be destroyed and take this child
    // with it. The QPointer is then null, apply is false, and neither the dialog nor a member of
    // this object is touched afterwards.
    QPointer<TfmDeliveryFit> dialog = new TfmDeliveryFit(m_current, m_hmax, m_tankNumber, shape, Unit(), this);
    const bool apply = dialog->exec() == QDialog::Accepted && dialog && !dialog->Rows().isEmpty();
    // Copied before the dialog that owns the rows is deleted. From here on Rows() returns these
    // instead of the computed table.
    if (apply)
        m_fitted = dialog->Rows();
    delete dialog;
    if (apply)
        accept();
}

// Shows the rows that matter for the chosen kind and ends. Hidden fields keep their values, so
// switching the kind back restores them. The conditions must match those in Shape(), or a field
// that counts would be out of sight.
void TfmTankShape::showFields()
{
    const auto kind = TTankKind(cbKind->currentData().toInt());
    const auto ends = TTankEnds(cbEnds->currentData().toInt());
    const bool h = kind == TTankKind::Horizontal;
    m_form->setRowVisible(cbEnds, h);
    m_form->setRowVisible(eDiameter, kind != TTankKind::Rectangular);
    m_form->setRowVisible(eLength, kind != TTankKind::Vertical);
    m_form->setRowVisible(eWidth, kind == TTankKind::Rectangular);
    m_form->setRowVisible(eHeight, !h);
    m_form->setRowVisible(eHeadDepth, h && ends == TTankEnds::Ellipsoidal);
    m_form->setRowVisible(eCrown, h && ends == TTankEnds::Torispherical);
    m_form->setRowVisible(eKnuckle, h && ends == TTankEnds::Torispherical);
    m_form->setRowVisible(eSlope, h);
    m_form->setRowVisible(chEndHeights, h);
    m_form->setRowVisible(eEnd1, h && chEndHeights->isChecked());
    m_form->setRowVisible(eEnd2, h && chEndHeights->isChecked());
    m_form->setRowVisible(eGauge, h);
    // While the end heights are ticked they determine the slope, and the box merely displays the
    // result that Recompute writes into it.
    eSlope->setReadOnly(chEndHeights->isChecked());
}

// Reads just the fields that belong to the chosen kind; the others stay as TTankShape initialises
// them, so a value left in a hidden field does not reach the table.
TTankShape TfmTankShape::Shape() const
{
    TTankShape s;
    s.Kind = TTankKind(cbKind->currentData().toInt());
    switch (s.Kind) {
    case TTankKind::Horizontal:
        s.Diameter = eDiameter->value();
        s.Length = eLength->value();
        s.Ends = TTankEnds(cbEnds->currentData().toInt());
        if (s.Ends == TTankEnds::Ellipsoidal)
            s.HeadDepth = eHeadDepth->value();
        if (s.Ends == TTankEnds::Torispherical) {
            s.CrownRadius = eCrown->value();
            s.KnuckleRadius = eKnuckle->value();
        }
        // The slope derived from the end heights is used as computed, not as the slope box shows
        // it, which is rounded to two decimals.
        s.Slope = chEndHeights->isChecked() ? SlopeFromEndHeights(s.Length, eEnd1->value(), eEnd2->value())
                                            : eSlope->value();
        s.GaugeOffset = eGauge->value();
        break;
    case TTankKind::Vertical:
        s.Diameter = eDiameter->value();
        s.Height = eHeight->value();
        break;
    case TTankKind::Rectangular:
        s.Length = eLength->value();
        s.Width = eWidth->value();
        s.Height = eHeight->value();
        break;
    }
    return s;
}

TVolumeUnit TfmTankShape::Unit() const
{
    return TVolumeUnit(cbUnit->currentData().toInt());
}

// Compares row by row up to the end of the shorter table and skips rows without a current value.
// Computed 0, 100, 250 against current 0, 90 and an empty row gives row 1, difference 10 and 10 /
// 250 = 4 percent.
TfmTankShape::TDifference TfmTankShape::LargestDifference(const QVector<std::optional<int32_t>> &current,
                                                          const QVector<int32_t> &computed)
{
    TDifference d;
    if (computed.isEmpty())
        return d;
    // At least 1, so that a computed table of zeros does not cause a division by zero.
    const double full = std::max<double>(1, *std::max_element(computed.begin(), computed.end()));
    for (int r = 0; r < std::min(current.size(), computed.size()); ++r) {
        if (!current[r])
            continue;
        // Widened first, because the difference of two 32-bit values may not fit into 32 bits.
        const int64_t diff = int64_t(computed[r]) - *current[r];
        // The first comparable row is taken even when its difference is 0, so equal tables still
        // report a row. Of equally large differences the lowest row stays.
        if (d.Row < 0 || std::llabs(diff) > std::llabs(d.Difference)) {
            d.Row = r;
            d.Difference = diff;
        }
    }
    if (d.Row >= 0)
        d.Percent = 100.0 * std::llabs(d.Difference) / full;
    return d;
}

// Refreshes everything on view even when the shape is refused: the current table's curve stays on
// the chart and the computed one disappears.
void TfmTankShape::Recompute()
{
    QString error;
    TTankShape shape;
    try {
        shape = Shape();
        if (chEndHeights->isChecked()) {
            // Without the blocker, writing the derived slope would emit valueChanged and enter
            // Recompute again from within itself.
            const QSignalBlocker block(eSlope);
            eSlope->setValue(shape.Slope);
        }
        m_table = ShapeTable(shape, m_hmax, Unit());
    } catch (const TError &e) {
        error = e.Message();
        // Drops the previous table and its note, so that Rows() does not offer results for fields
        // that have since changed.
        m_table = {};
    }
    // A refused shape is still drawn where it has an outline. A refused horizontal one needs a
    // positive diameter for that; for the other kinds paintEvent itself stops at a missing width.
    pbDrawing->SetShape(shape, error.isEmpty() || shape.Kind != TTankKind::Horizontal || shape.Diameter > 0);

    QList<QPointF> current;
    QList<QPointF> computed;
    // Both bounds start at 0, so the volume range includes zero whatever the tables hold.
    double low = 0;
    double high = 0;
    for (int r = 0; r < m_current.size(); ++r) {
        if (m_current[r]) {
            // Row r stands for the level 10 · r mm, so row 240 is drawn at 2400. Empty rows add no
            // point, and the line joins their neighbours.
            current << QPointF(r * 10.0, *m_current[r]);
            low = std::min(low, double(*m_current[r]));
            high = std::max(high, double(*m_current[r]));
        }
    }
    for (int r = 0; r < m_table.Rows.size(); ++r) {
        computed << QPointF(r * 10.0, m_table.Rows[r]);
        low = std::min(low, double(m_table.Rows[r]));
        high = std::max(high, double(m_table.Rows[r]));
    }
    sCurrent->replace(current);
    sComputed->replace(computed);
    // The level axis reaches the last row of the longer table: 241 rows end at 2400.
    SetTankChartRange(chCompare, (std::max<int>(int(m_current.size()), int(m_table.Rows.size())) - 1) * 10.0, low,
                      high);
    SetVolumeUnit(chCompare, UnitName(Unit()));

    btnApply->setEnabled(error.isEmpty());
    btnFit->setEnabled(error.isEmpty());
    lNote->setText(russianNumbers(m_table.Note));
    lNote->setVisible(!m_table.Note.isEmpty());
    QPalette pal = lDifference->palette();
    // The normal colour is set again on success, since the label keeps the red of an earlier error
    // otherwise.
    pal.setColor(QPalette::WindowText, error.isEmpty() ? palette().color(QPalette::WindowText) : QColor(128, 0, 0));
    lDifference->setPalette(pal);
    if (!error.isEmpty()) {
        lDifference->setText(russianNumbers(error));
        // The sentences below describe a computed table, which a refused shape does not have.
        return;
    }
    const QString unit = UnitName(Unit());
    const TDifference d = LargestDifference(m_current, m_table.Rows);
    const QLocale ru = russian();
    QString text = QStringLiteral("Полный объём по размерам: %1\u00A0%2.")
                       .arg(ru.toString(std::llround(FullVolume(shape) / UnitVolume(Unit()))), unit);
    // A tank of open height has no full volume to state, so the volume at the table's last level
    // replaces that sentence; with 241 rows this is the level 2 400.
    if (shape.Kind != TTankKind::Horizontal && shape.Height <= 0)
        text = QStringLiteral("Объём на уровне %1\u00A0мм: %2\u00A0%3.")
                   .arg(ru.toString(qlonglong(m_table.Rows.size() - 1) * 10), ru.toString(m_table.Rows.last()), unit);
    // Left out when no row could be compared. A plus is written explicitly, since the locale marks
    // negative numbers alone, and it tells that the computed volume is the larger one.
    if (d.Row >= 0)
        text += QStringLiteral(" Наибольшая разница с текущей таблицей: %1\u00A0% полного объёма (на уровне "
                               "%2\u00A0мм: %3\u00A0%4).")
                    .arg(number(d.Percent, 2), ru.toString(d.Row * 10),
                         (d.Difference > 0 ? QStringLiteral("+") : QString()) + ru.toString(qlonglong(d.Difference)),
                         unit);
    lDifference->setText(text);
}
