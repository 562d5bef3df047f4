/*
 * Opens the manual and writes the visit report as a PDF. F1 reaches openManual by two ways: the
 * action's shortcut, or the event filter while a modal dialog is up. visitReport asks for the file
 * name, reads missing tables if the port is open, writes the PDF and then remembers its folder; a
 * cancelled file dialog or a false from the transfer's Run ends it before anything is written.
 */
#include "HelpCommands.h"

#include "ConfigTab.h"
#include "ErrorBox.h"
#include "MainActions.h"
#include "MainStatus.h"
#include "ManualWindow.h"
#include "StationDocument.h"
#include "StationLink.h"
#include "UfmMain.h"
#include "report/ReportDocument.h"
#include "report/VisitReport.h"
#include "TransferRunner.h"
#include "terminal/ConfigFile.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString ReportFolderKey = QStringLiteral("files/ReportFolder");

// "Отчёт_АЗС_7_2026-12-18.pdf": the station's name as a file name takes it.
QString suggestedName(const Report::TVisitReport &report)
{
    // A station without a name is called by its key.
    QString station = report.Station.Name.isEmpty() ? report.Station.Key : report.Station.Name;
    // Without the Unicode option \w matches ASCII only, and every Cyrillic letter would be
    // replaced. A whole run becomes one "_": "АЗС № 7" gives "АЗС_7".
    station.replace(QRegularExpression(QStringLiteral("[^\\w-]+"), QRegularExpression::UseUnicodePropertiesOption),
                    QStringLiteral("_"));
    // A name in quotation marks would otherwise begin and end with "_". A name of signs alone
    // becomes empty here, and the file name is then built without a station.
    station.remove(QRegularExpression(QStringLiteral("^_+|_+$")));
    const QString date = QDate::currentDate().toString(Qt::ISODate);
    return station.isEmpty() ? QStringLiteral("Отчёт_%1.pdf").arg(date) : QStringLiteral("Отчёт_%1_%2.pdf").arg(station, date);
}

} // namespace

THelpCommands::THelpCommands(TfmMain &window) : QObject(&window), m_window(window)
{
    QAction *manual = window.Actions->acManual;
    // Qt's default context covers only the action's own window; this one lets F1 work in the
    // program's other windows too.
    manual->setShortcutContext(Qt::ApplicationShortcut);
    connect(manual, &QAction::triggered, this, [this] { openManual(); });
    connect(window.Actions->acReport, &QAction::triggered, this, Guarded([this] { visitReport(); }));
    qApp->installEventFilter(this);
}

bool THelpCommands::eventFilter(QObject *watched, QEvent *event)
{
    // A modal dialog blocks the window's shortcut: its F1 reaches the focused control.
    if (event->type() == QEvent::KeyPress && QApplication::activeModalWidget()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The filter sits on the application and can meet one key press several times, at the
        // dialog's native window and at parents the event passes on to. Taking it at the focused
        // control alone opens the manual once.
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && watched == QApplication::focusWidget()) {
            openManual();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void THelpCommands::openManual()
{
    ShowManual(&m_window, ManualSection(QApplication::focusWidget()));
}

void THelpCommands::visitReport()
{
    QSettings settings(m_window.IniPath(), QSettings::IniFormat);
    QString folder = settings.value(ReportFolderKey).toString();
    // A folder deleted since the last report falls back to the user's documents.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The name needs only the station, so this report is built without the library's path.
    const QString fileName = QFileDialog::getSaveFileName(
        &m_window, QStringLiteral("Отчёт о визите"), QDir(folder).filePath(suggestedName(report(false))),
        QStringLiteral("Отчёт PDF (*.pdf)"));
    if (fileName.isEmpty())
        return;
    // The tables of tanks in use that the pages have not read yet, as a save
    // reads them; one the controller does not send is named in the report as
    // not read.
    const QList<int> unread = UnreadTablesInUse(m_window.tsConfig->PagesConfig(), m_window.Document->Tables);
    TTablesRead read;
    // With the port closed nothing is read, and the report is written from the tables at hand.
    if (!unread.isEmpty() && m_window.Link->Terminal->IsOpen()
        && !m_window.Transfer->Run([&] {
               // The result goes to a variable outside the transfer, because the message after the
               // save needs it.
               read = m_window.Document->ReadTables(*m_window.Link->Terminal, unread,
                                                    m_window.Transfer->TableReadProgress(unread));
           }))
        return;
    // Built again, and only after the read, so that it takes the document's tables as they stand
    // now.
    Report::WriteReportPdf(report(true), fileName);
    // A write that throws skips this line: the old folder stays, and Guarded shows the error.
    settings.setValue(ReportFolderKey, QFileInfo(fileName).absolutePath());
    const QString saved = QStringLiteral("Отчёт о визите сохранён: %1").arg(QDir::toNativeSeparators(fileName));
    // One table's failure does not stop the report: the file is written, and the warning names
    // both it and the cause.
    if (read.Failed >= 0)
        m_window.Status->ShowWarning(saved + QStringLiteral(", без таблиц, которые контроллер не передал: ")
                                     + read.Failure.Message());
    else
        m_window.Status->ShowResult(saved);
}

// withVisit decides one argument alone, the library's path; the rest is taken from the window
// afresh at each call.
Report::TVisitReport THelpCommands::report(bool withVisit) const
{
    const TTerminalConfig config = m_window.tsConfig->PagesConfig();
    const QString source = m_window.Document->Name().isEmpty()
        ? QStringLiteral("страницы окна")
        : QStringLiteral("страницы окна: %1").arg(m_window.Document->Name());
    return Report::ConfigReport(
        config, m_window.Document->Tables, source,
        withVisit ? m_window.LibrarySettings.Path : QString(), m_window.Link->Terminal->LinkSettings().Device, {}, {},
        m_window.LibrarySettings.Author);
}
