/*
 * Turns a visit's data into HTML, lays that out as a text document and prints it to an A4 PDF.
 * ReportHtml joins the sections in reading order, ReportDocument adds the chart images the HTML
 * refers to, ReportPdf prints the result into memory and WriteReportPdf saves those bytes. The
 * HTML and the document both pick their tanks with chartedTanks, so each image tag finds its
 * picture. Helpers that return plain text leave the escaping to whoever puts it into the HTML.
 */
#include "ReportDocument.h"

#include "TableChart.h"
#include "config/Error.h"
#include "config/FieldNames.h"
#include "library/Events.h"

#include <QBuffer>
#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

namespace Report {

namespace {

// Levels and volumes side by side in this many pairs of columns.
constexpr int TablePairs = 5;
// Drawn larger than shown, to stay sharp in print: 1800 pixels over 480 units is 3.75 pixels per
// unit. The height on the page follows from this ratio, so changing it reshapes the chart there
// too.
const QSize ChartPixels(1800, 900);
// The chart's width on the page, in the document's units (points of the
// A4 page's 180 mm of text).
constexpr int ChartWidth = 480;

// To be applied once, where text enters the markup: a second pass would show "&amp;" to the
// reader.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString dateTime(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Plain text that ends in a space, ready for the id which revisionHtml adds in its own font. The
// time has seconds here, unlike dateTime, so that revisions made within one minute can be told
// apart.
QString revisionLine(const Library::TRevision &r)
{
    QString line = QStringLiteral("«%1» от %2").arg(r.Summary, r.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    if (!r.Author.isEmpty())
        line += QStringLiteral(", ") + r.Author;
    return line + QStringLiteral(", ревизия ");
}

// A revision in a line of the report: its id in a font without ligatures ("ff").
QString revisionHtml(const Library::TRevision &r)
{
    // The line is escaped before the span is joined to it, as the span has to stay markup. Ten
    // characters of the id are shown.
    return esc(revisionLine(r)) + QStringLiteral("<span style='font-family: \"DejaVu Sans Mono\"'>%1</span>").arg(r.Id.left(10));
}

// For values in the caption and value lists, where a dash shows that the field is there but empty.
QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// The value as the page shows it; a tank's table: whether it is known.
QString cellText(const TVisitReport &report, TPage page, int row, const TFieldInfo &field)
{
    // A field of this kind needs a real row, since row picks the tank's table; pages without rows
    // pass -1.
    if (field.Kind == TFieldKind::Table)
        return report.Tables[size_t(row)].Loaded ? QStringLiteral("считана") : QStringLiteral("не считана");
    return FieldValueText(report.Config, TFieldRef{page, row, QString::fromLatin1(field.Field)});
}

// A grid's column title: the caption, its unit after a comma ("Hmax, мм").
QString columnTitle(const TFieldInfo &field)
{
    return field.Unit.isEmpty() ? field.Caption : QStringLiteral("%1, %2").arg(field.Caption, field.Unit);
}

// A changed value as the write's preview gives it: with its field's unit.
QString changedValue(const TDifference &d, const QString &value)
{
    // A field that is not found, or one that holds text, gives the value back without a unit.
    const TFieldInfo *f = FindField(d.Ref.Page, d.Ref.Field);
    return f && f->Kind != TFieldKind::Text ? WithUnit(*f, value) : value;
}

// Lays a page out in one of two ways: a page without rows becomes a list of captions and values,
// one with rows a grid with a line for each row. Both take their values from cellText and follow
// the order of PageFields.
QString pageHtml(const TVisitReport &report, TPage page)
{
    const std::vector<TFieldInfo> &fields = PageFields(page);
    QString html = QStringLiteral("<h3>%1</h3>").arg(esc(PageCaption(page)));
    const int rows = PageRows(page);
    if (rows == 0) {
        html += QStringLiteral("<table class='fields' cellspacing='0' cellpadding='3'>");
        for (const TFieldInfo &f : fields)
            html += QStringLiteral("<tr><td class='caption'>%1</td><td>%2</td></tr>")
                        .arg(esc(FieldCaption(page, QString::fromLatin1(f.Field))),
                             esc(orDash(WithUnit(f, cellText(report, page, -1, f)))));
        return html + QStringLiteral("</table>");
    }
    // Two rows of titles, as the grid shows them: a shared upper title over its columns.
    QString upper = QStringLiteral("<tr><th rowspan='2'>#</th>"), lower = QStringLiteral("<tr>");
    // Walks the columns group by group, filling both title rows at once. With upper titles "",
    // "A", "A", "" the upper row gets a cell two rows high, one two columns wide and another two
    // rows high, and the lower row gets only the two cells under "A".
    for (size_t i = 0; i < fields.size();) {
        const TFieldInfo &f = fields[i];
        if (f.Upper.isEmpty()) {
            upper += QStringLiteral("<th rowspan='2'>%1</th>").arg(esc(columnTitle(f)));
            ++i;
            continue;
        }
        size_t span = 1;
        // Only neighbours are joined: the same upper title met again further on starts a new
        // group.
        while (i + span < fields.size() && fields[i + span].Upper == f.Upper)
            ++span;
        // The number goes in before the title, so that a "%" in the title is not taken for a place
        // marker by a later arg.
        upper += QStringLiteral("<th colspan='%1'>%2</th>").arg(span).arg(esc(f.Upper));
        for (size_t j = i; j < i + span; ++j)
            lower += QStringLiteral("<th>%1</th>").arg(esc(columnTitle(fields[j])));
        i += span;
    }
    html += QStringLiteral("<table class='grid' cellspacing='0' cellpadding='2' width='100%'>") + upper
        + QStringLiteral("</tr>") + lower + QStringLiteral("</tr>");
    for (int row = 0; row < rows; ++row) {
        html += QStringLiteral("<tr><td>%1</td>").arg(esc(RowCaption(page, row)));
        for (const TFieldInfo &f : fields)
            html += QStringLiteral("<td>%1</td>").arg(esc(cellText(report, page, row, f)));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Goes from the least to the most there is to say, returning as soon as the rest would be empty: a
// note replaces the whole section, no writes leave one sentence, and only writes that changed
// something get the table of old and new values.
QString visitHtml(const TVisitReport &report)
{
    const TVisitChanges &visit = report.Visit;
    QString html = QStringLiteral("<h2>Изменения визита</h2>");
    if (!visit.Note.isEmpty())
        return html + QStringLiteral("<p>%1</p>").arg(esc(visit.Note));
    if (visit.Writes.isEmpty())
        return html + QStringLiteral("<p>С %1 запись в контроллер не выполнялась.</p>").arg(esc(dateTime(visit.Since)));
    html += QStringLiteral("<p>Записи в контроллер с %1:</p><ul>").arg(esc(dateTime(visit.Since)));
    for (const Library::TRevision &w : visit.Writes)
        html += QStringLiteral("<li>%1</li>").arg(revisionHtml(w));
    html += QStringLiteral("</ul>");
    // An absent backup is put into words, so the line is there whenever writes are listed.
    html += QStringLiteral("<p><b>Резервная копия до записи:</b> %1</p>")
                .arg(visit.Backup ? revisionHtml(*visit.Backup) : QStringLiteral("нет (станция записана впервые)"));
    if (visit.Changes.isEmpty())
        return html + QStringLiteral("<p>Записанная конфигурация не отличается от резервной копии.</p>");
    html += QStringLiteral("<table class='grid' cellspacing='0' cellpadding='2' width='100%'>"
                           "<tr><th>Страница</th><th>#</th><th>Поле</th><th>Было</th><th>Стало</th></tr>");
    for (const TDifference &d : visit.Changes)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(esc(d.Page), esc(d.Row), esc(d.Column), esc(changedValue(d, d.Old)), esc(changedValue(d, d.New)));
    return html + QStringLiteral("</table>");
}

// Findings keep the order they have in the report; an empty list gives a sentence instead of a
// bare table heading.
QString findingsHtml(const TVisitReport &report)
{
    QString html = QStringLiteral("<h2>Проверка конфигурации</h2>");
    if (report.Findings.isEmpty())
        return html + QStringLiteral("<p>Проверка конфигурации целиком замечаний не нашла.</p>");
    html += QStringLiteral("<table class='grid' cellspacing='0' cellpadding='2' width='100%'>"
                           "<tr><th>Вид</th><th>Где</th><th>Что</th></tr>");
    for (const TFinding &f : report.Findings)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(esc(SeverityName(f.Severity)), esc(DescribeRef(f.Where)), esc(f.Text));
    return html + QStringLiteral("</table>");
}

// The tanks in use whose table is known.
QList<int> chartedTanks(const TVisitReport &report)
{
    // Indexes from 0, used both for the arrays and in the "chart:" names; the reader sees them
    // plus one.
    QList<int> tanks;
    for (int i = 0; i < int(report.Tables.size()); ++i)
        if (report.Config.tanks[i].active == 1 && report.Tables[size_t(i)].Loaded)
            tanks << i;
    return tanks;
}

// Sorts the tanks in use into two groups: those with a loaded table get a heading, a chart and the
// table itself, the others are only named in one sentence. Tanks not in use are passed over in
// silence.
QString tablesHtml(const TVisitReport &report)
{
    QString html = QStringLiteral("<h2>Градуировочные таблицы</h2>");
    const QList<int> tanks = chartedTanks(report);
    QStringList unread;
    for (int i = 0; i < int(report.Tables.size()); ++i)
        if (report.Config.tanks[i].active == 1 && !report.Tables[size_t(i)].Loaded)
            unread << QString::number(i + 1);
    if (!unread.isEmpty())
        html += QStringLiteral("<p>%1 %2 не считаны: их в отчёте нет.</p>")
                    .arg(unread.size() == 1 ? QStringLiteral("Таблица резервуара") : QStringLiteral("Таблицы резервуаров"),
                         unread.join(QStringLiteral(", ")));
    // With unread tables the sentence above has already been written, so this one is for a
    // configuration where no tank is in use.
    if (tanks.isEmpty() && unread.isEmpty())
        return html + QStringLiteral("<p>Используемых резервуаров в конфигурации нет.</p>");
    for (int i : tanks) {
        const int32_t hmax = report.Config.tanks[i].hmax;
        const TTankTable &table = report.Tables[size_t(i)];
        // At least one row, so that the table has its line for level 0 even when hmax yields no
        // rows.
        const int rows = std::max(1, TableRowCount(hmax));
        const QString fuel = FieldValueText(report.Config, TFieldRef{TPage::Tanks, i, QStringLiteral("fuel_idx")});
        html += QStringLiteral("<h3>Резервуар %1 (%2), Hmax %3 мм</h3>").arg(i + 1).arg(esc(fuel)).arg(hmax);
        // The name must match the one ReportDocument registers for the same index. The height
        // comes to 480 * 900 / 1800 = 240.
        html += QStringLiteral("<p><img src='chart:%1' width='%2' height='%3'></p>")
                    .arg(i)
                    .arg(ChartWidth)
                    .arg(ChartWidth * ChartPixels.height() / ChartPixels.width());
        // Rounded up, so that the last rows are not lost: 301 rows in 5 pairs take (301 + 4) / 5 =
        // 61 lines.
        const int lines = (rows + TablePairs - 1) / TablePairs;
        html += QStringLiteral("<table class='grid levels' cellspacing='0' cellpadding='1' width='100%'><tr>");
        for (int p = 0; p < TablePairs; ++p)
            html += QStringLiteral("<th>Уровень, мм</th><th>Объём</th>");
        html += QStringLiteral("</tr>");
        for (int line = 0; line < lines; ++line) {
            html += QStringLiteral("<tr>");
            for (int p = 0; p < TablePairs; ++p) {
                // Levels run down a pair of columns and go on at the top of the next. With 61
                // lines the first line shows rows 0, 61, 122, 183 and 244, that is 0, 610, 1220,
                // 1830 and 2440 mm, as rows are 10 mm apart.
                const int j = p * lines + line;
                // The last pairs may run out early: 301 rows leave the fifth pair 57 values and 4
                // blanks. Blank cells keep the line at full width, and Volumes is not read past
                // rows.
                if (j < rows)
                    html += QStringLiteral("<td align='right'>%1</td><td align='right'>%2</td>").arg(10 * j).arg(table.Volumes[j]);
                else
                    html += QStringLiteral("<td></td><td></td>");
            }
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
    }
    return html;
}

} // namespace

// Plain text, as it serves the PDF's title and the document's as well as the heading, where
// ReportHtml escapes it. A station without a name goes by its key.
QString ReportTitle(const TVisitReport &report)
{
    const QString station = report.Station.Name.isEmpty() ? report.Station.Key : report.Station.Name;
    return QStringLiteral("Отчёт о визите: %1, %2")
        .arg(station, report.Station.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
}

// The charts are only referred to by name here, so this HTML shows them just in a document that
// has the images, as ReportDocument makes it.
QString ReportHtml(const TVisitReport &report)
{
    const TVisitStation &s = report.Station;
    QString html = QStringLiteral(
        "<html><head><style>"
        "h1 { font-size: 15pt; } h2 { font-size: 12pt; margin-top: 14px; } h3 { font-size: 10pt; margin-top: 10px; }"
        "table.grid { border-collapse: collapse; border: 1px solid #888; font-size: 7.5pt; }"
        "table.grid th { background-color: #e8e8e8; border: 1px solid #888; }"
        "table.grid td { border: 1px solid #bbb; }"
        "table.levels { font-size: 7pt; }"
        "td.caption { color: #333; padding-right: 12px; }"
        "</style></head><body>");
    html += QStringLiteral("<h1>%1</h1>").arg(esc(ReportTitle(report)));
    html += QStringLiteral("<table class='fields' cellspacing='0' cellpadding='3'>");
    const QList<QPair<QString, QString>> head{
        {QStringLiteral("Станция"), s.Name},
        {QStringLiteral("Ключ в библиотеке"), s.Key},
        {QStringLiteral("Связь"), s.Link},
        {QStringLiteral("Дата"), dateTime(s.When)},
        {QStringLiteral("Инженер"), s.Engineer},
        {QStringLiteral("Конфигурация"), report.Source},
    };
    for (const auto &[caption, value] : head)
        html += QStringLiteral("<tr><td class='caption'>%1</td><td>%2</td></tr>").arg(esc(caption), esc(orDash(value)));
    html += QStringLiteral("</table>");
    html += visitHtml(report);
    html += findingsHtml(report);
    html += QStringLiteral("<h2>Конфигурация контроллера</h2>");
    // Pages are printed in the order of their numbers, which have to run from 0 to PageCount - 1
    // without gaps.
    for (int p = 0; p < PageCount; ++p)
        html += pageHtml(report, TPage(p));
    html += tablesHtml(report);
    return html + QStringLiteral("</body></html>");
}

// The caller owns the document, which carries its images with it and needs the report no longer
// once it is made.
std::unique_ptr<QTextDocument> ReportDocument(const TVisitReport &report)
{
    auto document = std::make_unique<QTextDocument>();
    QFont font(QStringLiteral("DejaVu Sans"));
    // The base size, for text the style sheet gives no size of its own, such as paragraphs and the
    // lists of fields.
    font.setPointSizeF(9);
    document->setDefaultFont(font);
    // Registered before the HTML is set, so that the images are there when the document looks
    // their names up.
    for (int i : chartedTanks(report))
        document->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart:%1").arg(i)),
                              TableChartImage(report.Tables[size_t(i)], report.Config.tanks[i].hmax, ChartPixels));
    document->setHtml(ReportHtml(report));
    document->setMetaInformation(QTextDocument::DocumentTitle, ReportTitle(report));
    return document;
}

// Returns the whole PDF in memory, without touching a file.
QByteArray ReportPdf(const TVisitReport &report)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer before bytes is returned, so that all it has to
        // write is in there.
        QPdfWriter writer(&buffer);
        writer.setTitle(ReportTitle(report));
        writer.setCreator(QStringLiteral("tarn-conf " TARN_VERSION));
        // 210 mm less two margins of 15 leaves the 180 mm that ChartWidth counts on; wider margins
        // call for a smaller chart.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        const std::unique_ptr<QTextDocument> document = ReportDocument(report);
        document->print(&writer);
    }
    return bytes;
}

void WriteReportPdf(const TVisitReport &report, const QString &fileName)
{
    // Made before the file is opened, so the disk is touched only once the report is complete.
    const QByteArray pdf = ReportPdf(report);
    QSaveFile file(fileName);
    // Each step runs only if the one before it succeeded. QSaveFile writes to a temporary file and
    // puts it in place on commit, so after a failed or short write an earlier report under this
    // name is still whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw TError(QStringLiteral("Не удалось записать отчёт в файл %1").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString(), TErrorKind::File);
}

} // namespace Report
