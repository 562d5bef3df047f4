#pragma once
// The visit report laid out: a QTextDocument (headings, tables, the charts
// as images) and its PDF through QPdfWriter, A4 pages numbered at the foot.
#include "VisitReport.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTextDocument;

namespace Report {

// The report as HTML; each chart is an image named "chart:N" (tank index N).
QString ReportHtml(const TVisitReport &report);
// The document of ReportHtml with its charts.
std::unique_ptr<QTextDocument> ReportDocument(const TVisitReport &report);
// The PDF's bytes.
QByteArray ReportPdf(const TVisitReport &report);
// Writes the PDF to fileName through a temporary file beside it; raises
// TError (kind File) when it cannot be written.
void WriteReportPdf(const TVisitReport &report, const QString &fileName);

// "Отчёт о визите: АЗС №7, 18.12.2026"
QString ReportTitle(const TVisitReport &report);

} // namespace Report
