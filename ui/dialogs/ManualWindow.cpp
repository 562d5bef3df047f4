#include "ManualWindow.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString ManualUrl = QStringLiteral("qrc:/manual/manual.html");

// The widgets the manual has a section for, by their object names.
QString sectionOf(const QString &name)
{
    static const QList<QPair<QString, QString>> sections = {
        {QStringLiteral("tsAzsInfo"), QStringLiteral("page-station")},
        {QStringLiteral("tsFuel"), QStringLiteral("page-fuels")},
        {QStringLiteral("tsTank"), QStringLiteral("page-tanks")},
        {QStringLiteral("tsConfigPump"), QStringLiteral("page-pumps")},
        {QStringLiteral("tsModem"), QStringLiteral("page-modem")},
        {QStringLiteral("tsPrinter"), QStringLiteral("page-printer")},
        {QStringLiteral("tsWWW"), QStringLiteral("page-www")},
        {QStringLiteral("tsHost"), QStringLiteral("page-host")},
        {QStringLiteral("tsUsers"), QStringLiteral("page-users")},
        {QStringLiteral("tsTerminal"), QStringLiteral("console")},
        {QStringLiteral("fmTankCalibration"), QStringLiteral("calibration")},
        {QStringLiteral("fmTankShape"), QStringLiteral("calibration")},
        {QStringLiteral("fmDeliveryFit"), QStringLiteral("calibration")},
        {QStringLiteral("fmLibrary"), QStringLiteral("library")},
        {QStringLiteral("fmFleet"), QStringLiteral("fleet")},
        {QStringLiteral("fmConn"), QStringLiteral("network")},
        {QStringLiteral("fmNetAddress"), QStringLiteral("network")},
        {QStringLiteral("fmPreview"), QStringLiteral("safe-write")},
        {QStringLiteral("fmManual"), QString()},
    };
    for (const auto &[widget, section] : sections)
        if (widget == name)
            return section;
    return QStringLiteral("?");
}

} // namespace

QString ManualSection(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QString section = sectionOf(w->objectName());
        if (section != QStringLiteral("?"))
            return section;
        // The page tree and the caption: the page they show.
        if (w->objectName() == QStringLiteral("tsConfig")) {
            const auto *pages = w->findChild<QStackedWidget *>(QStringLiteral("pcConfig"));
            if (pages && pages->currentWidget())
                return ManualSection(pages->currentWidget());
            return QStringLiteral("pages");
        }
    }
    return {};
}

TManualWindow::TManualWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fmManual"));
    setWindowTitle(QStringLiteral("Руководство tarn-conf"));
    tbManual = new QTextBrowser(this);
    tbManual->setObjectName(QStringLiteral("tbManual"));
    tbManual->setAccessibleName(QStringLiteral("Руководство"));
    tbManual->setOpenExternalLinks(false);
    tbManual->document()->setDocumentMargin(12);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tbManual);
    resize(760, 620);
}

void TManualWindow::ShowSection(const QString &section)
{
    m_section = section;
    QUrl url(ManualUrl);
    if (!section.isEmpty())
        url.setFragment(section);
    tbManual->setSource(url); // the page loads once; after that only the anchor moves
    if (section.isEmpty())
        tbManual->verticalScrollBar()->setValue(0);
    else
        tbManual->scrollToAnchor(section);
}

TManualWindow *ShowManual(QWidget *parent, const QString &section)
{
    static QPointer<TManualWindow> manual;
    // Beside a modal dialog (the calibration editor), the manual is the
    // dialog's own window: another would be blocked by it, shown but dead.
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = parent ? parent->window() : nullptr;
    if (manual && manual->parentWidget() != owner && owner != manual)
        delete manual; // made again under its new owner, its window with it
    if (!manual)
        manual = new TManualWindow(owner);
    manual->ShowSection(section);
    manual->show();
    manual->raise();
    manual->activateWindow();
    // The keys go to the text at once: the arrows and Page Down scroll it.
    manual->tbManual->setFocus(Qt::OtherFocusReason);
    return manual;
}
