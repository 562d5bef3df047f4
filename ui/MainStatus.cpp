#include "MainStatus.h"

#include "StationLink.h"
#include "TransferRunner.h"

#include <QLabel>
#include <QProgressBar>

TMainStatus::TMainStatus(QWidget *parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    PortStatus = new QLabel;
    PortStatus->setObjectName(QStringLiteral("PortStatus"));
    PortStatus->setFixedWidth(300);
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
    addWidget(m_progressLabel, 1);
    addWidget(m_progress);
    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("ResultText"));
    addWidget(m_result);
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
    connect(&link, &TStationLink::statusChanged, this, &TMainStatus::SetPortStatus);
    // A number below 1 in the settings: said as it is, until a port is chosen.
    connect(&link, &TStationLink::portProblem, PortStatus, &QLabel::setText);
    connect(&runner, &TTransferRunner::progressChanged, this, &TMainStatus::ShowProgress);
    connect(&runner, &TTransferRunner::progressHidden, this, &TMainStatus::HideProgress);
}

void TMainStatus::SetPortStatus(const QString &text)
{
    m_portText = text;
    const int room = PortStatus->contentsRect().width() - 2 * PortStatus->margin();
    PortStatus->setText(PortStatus->fontMetrics().elidedText(text, Qt::ElideRight, qMax(room, 0)));
    PortStatus->setToolTip(text);
}

void TMainStatus::ShowProgress(const QString &text, int done, int total)
{
    m_progressLabel->setText(text);
    m_progressLabel->show();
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
    m_result->setText(text);
    m_result->setVisible(!text.isEmpty());
}

QString TMainStatus::ResultText() const
{
    return m_result->text();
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
