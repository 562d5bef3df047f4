#include "UfmFleet.h"

#include "ErrorBox.h"
#include "FleetTableModel.h"
#include "config/Error.h"
#include "library/Roster.h"

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

TfmFleet::TfmFleet(const QString &libraryPath, QWidget *parent) : QDialog(parent), m_libraryPath(libraryPath)
{
    setWindowTitle(QStringLiteral("Парк станций"));
    setObjectName(QStringLiteral("fmFleet"));
    resize(1000, 560);

    auto *groupLabel = new QLabel(QStringLiteral("&Группа:"), this);
    cbGroup = new QComboBox(this);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    cbGroup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    groupLabel->setBuddy(cbGroup);

    Model = new TFleetTableModel(this);
    Shown = new QSortFilterProxyModel(this);
    Shown->setSourceModel(Model);
    Shown->setFilterRole(TFleetTableModel::GroupsRole);
    Shown->setFilterKeyColumn(TFleetTableModel::ColStation);
    Shown->setSortLocaleAware(true);
    tvStations = new QTableView(this);
    tvStations->setObjectName(QStringLiteral("tvStations"));
    tvStations->setAccessibleName(QStringLiteral("Станции"));
    tvStations->setModel(Shown);
    tvStations->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvStations->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvStations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvStations->setSortingEnabled(true);
    tvStations->sortByColumn(TFleetTableModel::ColStation, Qt::AscendingOrder);
    tvStations->verticalHeader()->hide();
    tvStations->horizontalHeader()->setSectionResizeMode(TFleetTableModel::ColResult, QHeaderView::Stretch);
    tvStations->setWordWrap(false);
    tvStations->installEventFilter(this);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setAccessibleName(QStringLiteral("Ход опроса"));
    pbProgress->setFormat(QStringLiteral("%v из %m"));
    pbProgress->hide();

    btnPoll = new QPushButton(QStringLiteral("&Опросить"), this);
    btnPollAll = new QPushButton(QStringLiteral("Опросить &все"), this);
    btnStop = new QPushButton(QStringLiteral("&Стоп"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnPoll->setObjectName(QStringLiteral("btnPoll"));
    btnPollAll->setObjectName(QStringLiteral("btnPollAll"));
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnPoll->setToolTip(QStringLiteral("Считать выбранные станции и записать в библиотеку то, что изменилось"));
    btnPollAll->setToolTip(QStringLiteral("Считать все показанные станции и записать в библиотеку то, что изменилось"));
    btnStop->setToolTip(QStringLiteral("Остановить опрос после текущей команды каждой станции"));
    for (QPushButton *b : {btnPoll, btnPollAll, btnStop, btnClose})
        b->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(groupLabel);
    top->addWidget(cbGroup);
    top->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnPoll);
    buttons->addWidget(btnPollAll);
    buttons->addWidget(btnStop);
    buttons->addWidget(pbProgress, 1);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *box = new QVBoxLayout(this);
    box->addLayout(top);
    box->addWidget(tvStations, 1);
    box->addWidget(lblStatus);
    box->addLayout(buttons);

    connect(cbGroup, &QComboBox::currentIndexChanged, this, [this] { filterByGroup(); });
    connect(tvStations, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { RunGuarded([&] { openStation(index); }); });
    connect(tvStations->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    Reload();
}

TfmFleet::~TfmFleet() = default;

void TfmFleet::Reload()
{
    Library::TRoster roster;
    try {
        if (QDir(m_libraryPath).exists()) {
            const Library::TLibrary library(m_libraryPath, false);
            roster = Library::LoadRoster(library);
        }
        lblStatus->setText(roster.isEmpty()
                               ? QStringLiteral("В библиотеке %1 нет парка станций. Его заводят командой "
                                                "tarn-conf-cli fleet import ROSTER.csv")
                                     .arg(QDir::toNativeSeparators(m_libraryPath))
                               : QString());
    } catch (const TError &e) {
        lblStatus->setText(e.Message());
    }
    Model->SetRoster(roster);
    fillGroups();
    tvStations->resizeColumnsToContents();
    updateButtons();
}

void TfmFleet::fillGroups()
{
    const QString keep = cbGroup->currentData().toString();
    QStringList groups;
    for (int row = 0; row < Model->rowCount(); ++row)
        for (const QString &g : Model->Station(row).Groups)
            if (!groups.contains(g))
                groups << g;
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(groups.begin(), groups.end(), collator);
    const QSignalBlocker quiet(cbGroup);
    cbGroup->clear();
    cbGroup->addItem(QStringLiteral("Все группы"), QString());
    for (const QString &g : groups)
        cbGroup->addItem(g, g);
    cbGroup->setCurrentIndex(std::max(0, cbGroup->findData(keep)));
    filterByGroup();
}

void TfmFleet::filterByGroup()
{
    const QString group = cbGroup->currentData().toString();
    Shown->setFilterFixedString(group.isEmpty() ? QString() : QStringLiteral("|%1|").arg(group));
    updateButtons();
}

void TfmFleet::updateButtons()
{
    btnPoll->setEnabled(tvStations->selectionModel()->hasSelection());
    btnPollAll->setEnabled(Shown->rowCount() > 0);
    btnStop->setEnabled(false);
}

void TfmFleet::openStation(const QModelIndex &shownIndex)
{
    if (!shownIndex.isValid() || !OpenRevision)
        return;
    const QString key = Model->Station(Shown->mapToSource(shownIndex).row()).Key;
    QList<Library::TRevision> log;
    if (QDir(m_libraryPath).exists()) {
        const Library::TLibrary library(m_libraryPath, false);
        log = library.Log(key);
    }
    if (log.isEmpty()) {
        lblStatus->setText(QStringLiteral("В библиотеке нет ни одной ревизии станции %1: её ещё не считывали. "
                                          "Опросите её.")
                               .arg(key));
        return;
    }
    QString refused;
    if (OpenRevision(key, log.first(), refused))
        lblStatus->setText(QStringLiteral("Открыта ревизия станции %1 от %2 («%3»)")
                               .arg(key, log.first().When.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                    log.first().Summary));
    else
        lblStatus->setText(refused);
}

bool TfmFleet::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a station opens it, as a double-click does.
    if (watched == tvStations && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            const QModelIndex current = tvStations->currentIndex();
            RunGuarded([&] { openStation(current); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
