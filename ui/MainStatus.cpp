/*
 * Builds the status bar's parts once and afterwards changes only their texts and visibility.
 * Follow ties the link's and the runner's signals straight to the methods that show the port and
 * the progress. ShowRead, ShowSaved and ShowOpened each compose a sentence and pass it to
 * ShowResult, so a new one replaces the last. The warning has a label of its own and therefore
 * outlives new results.
 */
#include "MainStatus.h"

#include "ElidedLabel.h"
#include "StationLink.h"
#include "TransferRunner.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>

TMainStatus::TMainStatus(QWidget *parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    // The port's state asks for its text's width; the result takes what is left.
    PortStatus = new TElidedLabel;
    PortStatus->setObjectName(QStringLiteral("PortStatus"));
    auto *spare = new QLabel;
    spare->setObjectName(QStringLiteral("StatusSpare"));
    spare->setFixedWidth(50);
    m_progressLabel = new QLabel;
    m_progressLabel->setObjectName(QStringLiteral("ProgressText"));
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setFixedWidth(200);
    m_progress->setMaximumHeight(16);
    addWidget(PortStatus);
    addWidget(spare);
    // Stretch 1 here and on the result: during a transfer the two share the free width, and once
    // the progress is hidden the result can take it all.
    addWidget(m_progressLabel, 1);
    addWidget(m_progress);
    m_result = new TElidedLabel;
    m_result->setObjectName(QStringLiteral("ResultText"));
    addWidget(m_result, 1);
    m_warning = new QLabel;
    m_warning->setObjectName(QStringLiteral("WarningText"));
    QPalette dark = m_warning->palette();
    dark.setColor(QPalette::WindowText, QColor(128, 0, 0));
    m_warning->setPalette(dark);
    addWidget(m_warning);
    m_warning->hide();
    HideProgress();
}

void TMainStatus::Follow(const TStationLink &link, const TTransferRunner &runner)
{
    // Call Follow once for a link and runner: a second call would connect the same signals again
    // and run each method twice per signal.
    connect(&link, &TStationLink::statusChanged, this, &TMainStatus::SetPortStatus);
    // A number below 1 in the settings: said as it is, until a port is chosen.
    connect(&link, &TStationLink::portProblem, this, &TMainStatus::SetPortStatus);
    connect(&runner, &TTransferRunner::progressChanged, this, &TMainStatus::ShowProgress);
    connect(&runner, &TTransferRunner::progressHidden, this, &TMainStatus::HideProgress);
}

void TMainStatus::SetPortStatus(const QString &text)
{
    m_portText = text;
    PortStatus->SetFullText(text);
}

void TMainStatus::ShowProgress(const QString &text, int done, int total)
{
    m_progressLabel->setText(text);
    m_progressLabel->show();
    // The range goes first, since QProgressBar ignores a value outside its present range: after a
    // range up to 10, a value of 15 out of 20 would be lost. A range of 0 to 0 makes it a busy
    // indicator.
    m_progress->setRange(0, total);
    m_progress->setValue(done);
    m_progress->show();
}

void TMainStatus::HideProgress()
{
    m_progressLabel->clear();
    m_progressLabel->hide();
    m_progress->hide();
}

QString TMainStatus::ProgressText() const
{
    return m_progressLabel->text();
}

void TMainStatus::ShowResult(const QString &text)
{
    m_result->SetFullText(text);
    m_result->setVisible(!text.isEmpty());
}

QString TMainStatus::ResultText() const
{
    return m_result->FullText();
}

namespace {

// "1 байт", "3 байта", "898 байт".
QString bytesText(int n)
{
    // Russian takes "байта" after a number ending in 2, 3 or 4, except 12 to 14, so the last two
    // digits decide. For 22, ones is 2 and tens is 22: "байта". For 112, ones is 2 but tens is 12:
    // "байт".
    const int tens = n % 100, ones = n % 10;
    const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
    return QStringLiteral("%1 %2").arg(n).arg(few ? QStringLiteral("байта") : QStringLiteral("байт"));
}

} // namespace

void TMainStatus::ShowRead(int bytes, const QString &note)
{
    const QString read = QStringLiteral("Конфигурация считана из контроллера: %1").arg(bytesText(bytes));
    ShowResult(note.isEmpty() ? read : note + QLatin1Char('\n') + read);
}

void TMainStatus::ShowSaved(const QString &fileName)
{
    ShowResult(QStringLiteral("Конфигурация сохранена в файл %1").arg(QDir::toNativeSeparators(fileName)));
}

void TMainStatus::ShowOpened(const QString &fileName)
{
    ShowResult(QStringLiteral("Открыт файл %1").arg(QDir::toNativeSeparators(fileName)));
}

void TMainStatus::ShowWarning(const QString &text)
{
    m_warning->setText(text);
    m_warning->setVisible(!text.isEmpty());
}

QString TMainStatus::WarningText() const
{
    return m_warning->text();
}
