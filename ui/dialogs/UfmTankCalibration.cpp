#include "UfmTankCalibration.h"

#include "GutterEdit.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

const QString ErrInput = QStringLiteral("Ошибка ввода");
const QString ErrNotGreater = QStringLiteral("Значение должно быть больше предыдущего");

constexpr int GutterWidth = 70;
constexpr int LabelRightGap = 5;

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Optional sign, then decimal digits within the signed 32-bit range, or $, x
// or 0x and 1 to 8 hexadecimal digits taken as a 32-bit pattern.
bool ToInt32(const QString &s, int32_t &out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    qsizetype hexStart = -1;
    if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X'))
        hexStart = i + 1;
    else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X'))
        hexStart = i + 2;

    if (hexStart >= 0) {
        const qsizetype digits = s.size() - hexStart;
        if (digits < 1 || digits > 8)
            return false;
        uint32_t v = 0;
        for (qsizetype k = hexStart; k < s.size(); ++k) {
            const int d = HexDigit(s[k]);
            if (d < 0)
                return false;
            v = v * 16 + uint32_t(d);
        }
        out = static_cast<int32_t>(negative ? 0u - v : v);
        return true;
    }

    if (i >= s.size())
        return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < '0' || u > '9')
            return false;
        v = v * 10 + (u - '0');
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(v);
    return true;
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

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Editor = new TGutterEdit(Panel1);
    Editor->setObjectName("Editor");
    Editor->setAccessibleName(QStringLiteral("Градуировочная таблица"));
    QFont editorFont("Courier New", 10);
    editorFont.setStyleHint(QFont::Monospace);
    editorFont.setFixedPitch(true);
    Editor->setFont(editorFont);
    Editor->SetGutterWidth(GutterWidth);
    // Tab leaves the editor (a tab in a row would not convert anyway).
    Editor->setTabChangesFocus(true);
    auto *panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->addWidget(Editor);

    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFixedHeight(47);
    btnOk = new QPushButton(QStringLiteral("Сохранить"), Panel2);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(124, 14, 75, 25);
    Button2 = new QPushButton(QStringLiteral("Отмена"), Panel2);
    Button2->setObjectName("Button2");
    Button2->setGeometry(209, 14, 75, 25);
    // No default button: Enter in the editor starts a new line.
    for (QPushButton *b : {btnOk, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setAccessibleName(b->text());
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1, 1);
    layout->addWidget(Panel2);

    setTabOrder(Editor, btnOk);
    setTabOrder(btnOk, Button2);

    setMinimumSize(300, 300);
    resize(300, 434);

    setWindowTitle(QStringLiteral("Р#%1: Градуировочная таблица").arg(Table.Number));

    RowCount = std::min(Table.HMax / 10 + 1, TTankTable::Entries);
    QStringList lines;
    for (int r = 0; r < RowCount; ++r)
        lines << RowText(Table.Volumes[r]);
    Editor->setPlainText(lines.join(u'\n'));

    Editor->OnPaintGutter = [this](QPainter &canvas, const QRect &exposed) {
        EditorPaintGutter(canvas, exposed);
    };
    connect(Editor, &QPlainTextEdit::textChanged, this, &TfmTankCalibration::EditorChange);
    connect(btnOk, &QPushButton::clicked, this, &TfmTankCalibration::btnOkClick);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    ShowError = [this](const QString &message) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), message, QMessageBox::Ok, this);
        box.exec();
    };

    Editor->setFocus();
}

QString TfmTankCalibration::RowText(int32_t value)
{
    return QStringLiteral("%1").arg(value, 7);
}

QString TfmTankCalibration::LevelLabel(int64_t level)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(qlonglong(level)).rightJustified(5, u' ');
}

QVector<int> TfmTankCalibration::LabelRows(int32_t hmax, int first, int count)
{
    QVector<int> rows;
    for (int64_t r = std::max(first, 0); r < int64_t(first) + count && 10 * r <= hmax; ++r)
        rows << int(r);
    return rows;
}

std::optional<int32_t> TfmTankCalibration::RowValue(const QString &line)
{
    QString text = line;
    text.remove(u' ').remove(QChar(0x00A0));
    if (text.isEmpty())
        return std::nullopt;
    int32_t v;
    return ToInt32(text, v) ? v : -1;
}

void TfmTankCalibration::EditorPaintGutter(QPainter &canvas, const QRect &exposed)
{
    const int first = Editor->FirstVisibleLine();
    const int top = Editor->FirstLineTop();
    const int h = Editor->LineHeight();
    const int count = std::max(0, (exposed.bottom() - top) / h + 1);
    canvas.setPen(Editor->palette().color(QPalette::Text));
    for (int r : LabelRows(Table.HMax, first, count)) {
        const QRect cell(0, top + (r - first) * h, Editor->GutterWidth(), h);
        if (cell.bottom() < exposed.top())
            continue;
        canvas.fillRect(cell, canvas.brush());
        canvas.drawText(cell.adjusted(0, 0, -LabelRightGap, 0), Qt::AlignRight | Qt::AlignTop,
                        LevelLabel(int64_t(r) * 10));
    }
}

void TfmTankCalibration::EditorChange()
{
    Editor->ClearErrorMarks();
}

void TfmTankCalibration::btnOkClick()
{
    while (Editor->LineCount() < RowCount)
        Editor->AppendLine(QStringLiteral(" "));
    Editor->ClearErrorMarks();
    m_lastError.clear();

    std::vector<std::optional<int32_t>> values(size_t(std::max(RowCount, 0)));
    int32_t prev = 0;
    int badRow = -1;
    for (int r = 0; r < RowCount; ++r) {
        const std::optional<int32_t> v = RowValue(Editor->Line(r));
        if (!v)
            continue;
        if (*v == -1)
            m_lastError = ErrInput;
        else if (r > 0 && *v <= prev)
            m_lastError = ErrNotGreater;
        if (!m_lastError.isEmpty()) {
            m_lastError = QStringLiteral("#%1: %2").arg(int64_t(r) * 10).arg(m_lastError);
            badRow = r;
            break;
        }
        values[size_t(r)] = v;
        prev = *v;
    }

    if (badRow >= 0) {
        Editor->MarkErrorLine(badRow);
        Editor->SetCaretLine(badRow);
        Editor->setFocus(); // the caret waits on the bad row for the correction
        if (ShowError)
            ShowError(m_lastError);
        return;
    }

    for (int r = 0; r < std::min(RowCount, TTankTable::Entries); ++r) {
        const int32_t v = values[size_t(r)].value_or(0);
        if (v != Table.Volumes[r]) {
            Table.Volumes[r] = v;
            Table.Modified = true;
        }
    }
    accept();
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

bool EditTankTable(TTankTable &table, QWidget *parent)
{
    QPointer<TfmTankCalibration> dialog = new TfmTankCalibration(table, parent);
    const bool ok = dialog->exec() == QDialog::Accepted;
    delete dialog;
    return ok;
}
