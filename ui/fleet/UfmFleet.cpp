/*
 * Shows the roster's stations in a table, with when each was last read and how that went, and runs
 * the sweeps that read them. Reload fills Model from the library; Shown filters and sorts it, so a
 * table row must be mapped to the source before its station is looked up. startSweep creates the
 * sweep, whose signals update the rows by station key, and sweepEnded takes it apart. A non-null
 * m_sweep is what marks a sweep as running; together with WriteHeld it decides what may start, and
 * updateButtons carries both over to the buttons.
 */
#include "UfmFleet.h"

#include "ErrorBox.h"
#include "FleetTableModel.h"
#include "FleetWriteDialog.h"
#include "TemplateCheckDialog.h"
#include "config/Error.h"
#include "fleet/FleetLink.h"
#include "library/FleetRecord.h"
#include "library/Roster.h"

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using TTone = TFleetTableModel::TTone;

// There is no default branch, so a compiler can warn when a result is added to the enum. Whatever
// the switch does not return falls through to Failed, so an unknown result is not shown as a good
// read.
TTone toneOf(Library::TSweepResult result)
{
    switch (result) {
    case Library::TSweepResult::Unchanged:
        return TTone::Unchanged;
    case Library::TSweepResult::Read:
        return TTone::Read;
    case Library::TSweepResult::ChangedOutside:
        return TTone::ChangedOutside;
    case Library::TSweepResult::Failed:
        break;
    }
    return TTone::Failed;
}

// "прочитана: 3 изменения", "сбой: Контроллер не ответил за 10 с".
QString resultText(Library::TSweepResult result, const QString &more)
{
    const QString word = Library::SweepResultText(result);
    return more.isEmpty() ? word : QStringLiteral("%1: %2").arg(word, more);
}

// A station's last read and result as the sweeps' record holds them.
void showSeen(TFleetTableModel &model, const Library::TFleetRecord &record, const QString &key)
{
    const Library::TFleetSeen *seen = Library::FindSeen(record, key);
    // A station without an entry in the record gets an invalid QDateTime, which stands for no read
    // at all.
    model.SetLastRead(key, seen ? seen->Read : QDateTime());
    if (seen)
        model.SetResult(key, toneOf(seen->Result), resultText(seen->Result, seen->Error));
    else
        model.SetResult(key, TTone::None, QStringLiteral("не опрашивалась"));
}

QString progressText(int done, int total, int failed)
{
    return QStringLiteral("Опрошено %1 из %2, сбоев: %3").arg(done).arg(total).arg(failed);
}

} // namespace

TfmFleet::TfmFleet(const Library::TSettings &library, const QString &iniPath, QWidget *parent)
    : QDialog(parent), m_library(library), m_iniPath(iniPath)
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
    // The filter matches the model's groups role and not the text on display; filterByGroup sets
    // the pattern to look for.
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
    // A line of text a row, so that a large fleet shows many at once.
    tvStations->verticalHeader()->setDefaultSectionSize(tvStations->fontMetrics().height() + 8);
    tvStations->horizontalHeader()->setSectionResizeMode(TFleetTableModel::ColResult, QHeaderView::Stretch);
    tvStations->setWordWrap(false);
    // Key presses on the table now pass through eventFilter before the table sees them.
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
    btnCheck = new QPushButton(QStringLiteral("&Проверить по шаблону…"), this);
    btnWrite = new QPushButton(QStringLiteral("&Записать шаблон…"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnPoll->setObjectName(QStringLiteral("btnPoll"));
    btnPollAll->setObjectName(QStringLiteral("btnPollAll"));
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnCheck->setObjectName(QStringLiteral("btnCheck"));
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnPoll->setToolTip(QStringLiteral("Считать выбранные станции и записать в библиотеку то, что изменилось"));
    btnPollAll->setToolTip(QStringLiteral("Считать все показанные станции и записать в библиотеку то, что изменилось"));
    btnStop->setToolTip(QStringLiteral("Остановить опрос после текущей команды каждой станции"));
    btnCheck->setToolTip(QStringLiteral("Сравнить новейшие ревизии выбранных станций (без выбора — всех показанных) "
                                        "с файлом шаблона, без связи с ними"));
    btnWrite->setToolTip(QStringLiteral("Записать файл шаблона в выбранные станции (без выбора — во все показанные) "
                                        "партиями: сначала просмотр, что изменится"));
    // Otherwise Enter elsewhere in the dialog, in the group list for example, could press one of
    // these buttons and start a sweep.
    for (QPushButton *b : {btnPoll, btnPollAll, btnStop, btnCheck, btnWrite, btnClose})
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
    buttons->addWidget(btnCheck);
    buttons->addWidget(btnWrite);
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
    // This has to come after setModel, which gives the view its selection model; a connection to
    // an earlier one would be lost.
    connect(tvStations->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(btnPoll, &QPushButton::clicked, this, Guarded([this] {
        // The selection is in rows of the sorted and filtered table. Shown row 0 may be row 12 of
        // the model, so each row is mapped before its key is taken.
        QStringList keys;
        for (const QModelIndex &row : tvStations->selectionModel()->selectedRows())
            keys << Model->Station(Shown->mapToSource(row).row()).Key;
        startSweep(keys);
    }));
    connect(btnPollAll, &QPushButton::clicked, this, Guarded([this] {
        // Only rows that pass the group filter are collected, so with a group chosen this polls
        // that group and not the whole roster.
        QStringList keys;
        for (int row = 0; row < Shown->rowCount(); ++row)
            keys << Model->Station(Shown->mapToSource(Shown->index(row, 0)).row()).Key;
        startSweep(keys);
    }));
    connect(btnStop, &QPushButton::clicked, this, &TfmFleet::stopSweep);
    connect(btnCheck, &QPushButton::clicked, this, Guarded([this] { checkTemplate(); }));
    connect(btnWrite, &QPushButton::clicked, this, Guarded([this] { writeTemplate(); }));

    mnStation = new QMenu(this);
    mnStation->setObjectName(QStringLiteral("mnStation"));
    acRollback = mnStation->addAction(QStringLiteral("&Вернуть ревизию…"));
    acRollback->setObjectName(QStringLiteral("acRollback"));
    tvStations->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvStations, &QWidget::customContextMenuRequested, this, &TfmFleet::stationMenu);
    // m_menuStation is read when the action is triggered, not when it is connected, so one action
    // serves every row.
    connect(acRollback, &QAction::triggered, this, Guarded([this] { rollbackStation(m_menuStation); }));

    CheckResults = new TfmTemplateCheck(this);
    // Until a template is checked, the column says nothing.
    tvStations->setColumnHidden(TFleetTableModel::ColTemplate, true);

    // Comes last because it goes on to filterByGroup and updateButtons, which use both models, the
    // buttons and acRollback.
    Reload();
}

// A sweep still running when the window goes ends at once (its sessions'
// ports closed); what it has committed stays, its record is not written.
TfmFleet::~TfmFleet() = default;

bool TfmFleet::Writing() const
{
    // WriteDialog is a QPointer and turns null when the dialog is deleted, so a dialog that is
    // gone counts as not writing.
    return WriteDialog && WriteDialog->Running();
}

bool TfmFleet::WriteHeld() const
{
    // Wider than Writing: a preview that has finished but is still open and unwritten makes
    // Writing false and this true. Hiding the dialog or completing the write releases the hold.
    return Writing() || (WriteDialog && WriteDialog->isVisible() && !WriteDialog->Written());
}

void TfmFleet::Reload()
{
    // A new roster would replace the rows that a running sweep or write is still updating, so the
    // call is dropped, not postponed.
    if (m_sweep || Writing())
        return;
    // Cleared before reading, so that when the library cannot be opened or the roster cannot be
    // loaded, the table ends up empty with the error below it and does not keep old stations.
    m_roster.clear();
    try {
        if (QDir(m_library.Path).exists()) {
            const Library::TLibrary library(m_library.Path, false);
            m_roster = Library::LoadRoster(library);
        }
        lblStatus->setText(m_roster.isEmpty()
                               ? QStringLiteral("В библиотеке %1 нет парка станций. Его заводят командой "
                                                "tarn-conf-cli fleet import ROSTER.csv")
                                     .arg(QDir::toNativeSeparators(m_library.Path))
                               : QString());
    } catch (const TError &e) {
        lblStatus->setText(e.Message());
    }
    // The model must be filled first: showRecord walks its rows, and fillGroups collects the
    // groups from them.
    Model->SetRoster(m_roster);
    showRecord();
    fillGroups();
    tvStations->resizeColumnsToContents();
    updateButtons();
}

// Each station's last read and result as the sweeps' record holds them.
void TfmFleet::showRecord()
{
    // Stays empty when the folder does not exist or loading throws; the rows are then filled from
    // the empty record. An error here replaces the text that Reload has just put in lblStatus.
    Library::TFleetRecord record;
    try {
        if (QDir(m_library.Path).exists())
            record = Library::LoadFleetRecord(Library::TLibrary(m_library.Path, false));
    } catch (const TError &e) {
        lblStatus->setText(e.Message());
    }
    for (int row = 0; row < Model->rowCount(); ++row)
        showSeen(*Model, record, Model->Station(row).Key);
}

void TfmFleet::startSweep(const QStringList &keys)
{
    // Checked here as well as in updateButtons, so that the rule does not rest on the buttons
    // being up to date: one sweep at a time, and none while a write is held.
    if (m_sweep || WriteHeld() || keys.isEmpty())
        return;
    const Library::TRoster stations = Fleet::ChooseStations(m_roster, keys);
    // Created before the sweep that works over it. The members are declared in the same order, so
    // on destruction the sweep goes first and its library after it.
    m_sweepLibrary = std::make_unique<Library::TLibrary>(m_library.Path);
    Fleet::TSweepOptions options;
    options.Jobs = Jobs;
    options.IniPath = m_iniPath;
    options.Label = QStringLiteral("окно");
    options.Author = m_library.Author;
    options.Email = m_library.Email;
    m_sweep = std::make_unique<Fleet::TFleetSweep>(*m_sweepLibrary, stations, options);
    // The rows are marked as queued and the signals connected before Start, so that no early
    // signal is missed and no running mark is overwritten by a queued one.
    for (const Library::TRosterStation &s : stations)
        Model->SetResult(s.Key, TTone::Waiting, QStringLiteral("в очереди"));
    connect(m_sweep.get(), &Fleet::TFleetSweep::StationStarted, this,
            [this](const QString &key) { Model->SetResult(key, TTone::Running, QStringLiteral("опрашивается…")); });
    connect(m_sweep.get(), &Fleet::TFleetSweep::StationDone, this, &TfmFleet::stationDone);
    connect(m_sweep.get(), &Fleet::TFleetSweep::Progress, this, [this](int done, int total, int failed) {
        pbProgress->setRange(0, total);
        pbProgress->setValue(done);
        // After a stop the bar still advances as sessions end, but the text keeps saying that the
        // sweep is stopping. m_sweep can be used here because only sweepEnded, on Finished,
        // empties it.
        if (!m_sweep->IsStopped())
            lblStatus->setText(progressText(done, total, failed));
    });
    connect(m_sweep.get(), &Fleet::TFleetSweep::Finished, this, &TfmFleet::sweepEnded);
    pbProgress->setRange(0, int(stations.size()));
    pbProgress->setValue(0);
    pbProgress->show();
    lblStatus->setText(progressText(0, int(stations.size()), 0));
    // Needs m_sweep to be set already: that is what disables polling and enables the stop button.
    updateButtons();
    m_sweep->Start();
}

void TfmFleet::stationDone(const Fleet::TStationOutcome &outcome)
{
    if (outcome.Failed()) {
        // Stopped before its read was whole: not the station's failure.
        if (outcome.ErrorKind == TErrorKind::Stopped)
            Model->SetResult(outcome.Key, TTone::None, QStringLiteral("не дочитана: опрос остановлен, ничего не записано"));
        else
            Model->SetResult(outcome.Key, TTone::Failed, resultText(outcome.Result, outcome.Error));
        // The last read time is left alone, so after a failed or interrupted attempt the row still
        // tells when the station was last read successfully.
        return;
    }
    Model->SetLastRead(outcome.Key, outcome.Ended);
    Model->SetResult(outcome.Key, toneOf(outcome.Result), resultText(outcome.Result, outcome.Changes),
                     outcome.ChangeLines.join(QLatin1Char('\n')));
}

void TfmFleet::sweepEnded()
{
    // Once the sweep's signal is over, the sweep and its library go.
    std::shared_ptr<Fleet::TFleetSweep> ended(m_sweep.release());
    // Both members are null from here on, so Sweeping is false and Reload is no longer turned away
    // by the sweep, while the local pointers keep the objects usable for the summary below.
    std::shared_ptr<Library::TLibrary> library(m_sweepLibrary.release());
    // This slot runs inside the sweep's own Finished signal, and deleting the sender now would
    // make it return into a destroyed object. The lambda does nothing but hold the pointers; they
    // are let go after the event loop has taken the queued call.
    QMetaObject::invokeMethod(this, [ended, library] {}, Qt::QueuedConnection);
    int read = 0, failed = 0, stopped = 0;
    // Each outcome is counted once: as read if it did not fail, as stopped if the stop cut it
    // short, and otherwise as failed.
    for (const Fleet::TStationOutcome &o : ended->Outcomes())
        ++(!o.Failed() ? read : o.ErrorKind == TErrorKind::Stopped ? stopped : failed);
    const QStringList notStarted = ended->NotStarted();
    // These stations had no outcome, so their rows would otherwise go on saying that they are
    // queued.
    for (const QString &key : notStarted)
        Model->SetResult(key, TTone::None, QStringLiteral("не опрошена: опрос остановлен"));
    // The parts for stopped and unstarted stations appear only when there are some. Of 10 stations
    // with 6 read, 1 failed, 2 cut short and 1 not started, the text gives 6 of 10 read and 1
    // failure, then 2 not read through and 1 not started.
    QString words = QStringLiteral("%1: прочитано %2 из %3, сбоев: %4")
                        .arg(ended->IsStopped() ? QStringLiteral("Опрос остановлен") : QStringLiteral("Опрос закончен"))
                        .arg(read)
                        .arg(ended->Total())
                        .arg(failed);
    if (stopped)
        words += QStringLiteral(", не дочитано: %1").arg(stopped);
    if (!notStarted.isEmpty())
        words += QStringLiteral(", не начато: %1").arg(notStarted.size());
    // A failure to write the sweep's record does not undo the reads, so it is added on a line of
    // its own under the counts.
    if (!ended->RecordError().isEmpty())
        words += QLatin1Char('\n') + ended->RecordError();
    lblStatus->setText(words);
    updateButtons();
    // Emitted last, when m_sweep is already null and the buttons are up to date, so that a slot
    // sees the dialog idle.
    emit sweepFinished();
}

void TfmFleet::stopSweep()
{
    // Doing nothing without a sweep, or on a second stop, lets done call this unconditionally.
    if (!m_sweep || m_sweep->IsStopped())
        return;
    m_sweep->Stop();
    // Has to follow Stop, since the stop button's state is taken from IsStopped.
    updateButtons();
    lblStatus->setText(QStringLiteral("Опрос останавливается: каждая станция закончит команду, "
                                      "которая идёт сейчас"));
}

// The close button, Esc and the window frame all arrive here through reject, so one override
// covers them.
void TfmFleet::done(int result)
{
    // Closed during a sweep: it stops as "Стоп" stops it, and ends unseen;
    // a write goes on in its own dialog until it is stopped there.
    stopSweep();
    QDialog::done(result);
}

void TfmFleet::fillGroups()
{
    // Remembered before the list is cleared, so that a reload keeps the user's group if it still
    // exists.
    const QString keep = cbGroup->currentData().toString();
    QStringList groups;
    for (int row = 0; row < Model->rowCount(); ++row)
        for (const QString &g : Model->Station(row).Groups)
            if (!groups.contains(g))
                groups << g;
    QCollator collator;
    // Numbers in names compare by value, so that group 2 comes before group 10.
    collator.setNumericMode(true);
    std::sort(groups.begin(), groups.end(), collator);
    // Clearing and refilling the list would otherwise run filterByGroup for passing choices; it is
    // called once at the end instead.
    const QSignalBlocker quiet(cbGroup);
    cbGroup->clear();
    cbGroup->addItem(QStringLiteral("Все группы"), QString());
    for (const QString &g : groups)
        cbGroup->addItem(g, g);
    // findData gives -1 when the kept group is gone, and the maximum with 0 turns that into the
    // entry for all groups.
    cbGroup->setCurrentIndex(std::max(0, cbGroup->findData(keep)));
    filterByGroup();
}

void TfmFleet::filterByGroup()
{
    const QString group = cbGroup->currentData().toString();
    // The pattern is matched anywhere in the role's text, and the bars make it a whole name: |1|
    // is not found in |10|. An empty pattern lets every row through.
    Shown->setFilterFixedString(group.isEmpty() ? QString() : QStringLiteral("|%1|").arg(group));
    // The filter changes how many rows are shown and can drop selected ones, and the buttons
    // depend on both.
    updateButtons();
}

void TfmFleet::updateButtons()
{
    const bool writing = Writing(), held = WriteHeld();
    // Polling the chosen stations needs a selection. Checking and writing do not, because without
    // one they take all the rows shown.
    btnPoll->setEnabled(!m_sweep && !held && tvStations->selectionModel()->hasSelection());
    btnPollAll->setEnabled(!m_sweep && !held && Shown->rowCount() > 0);
    btnStop->setEnabled(m_sweep && !m_sweep->IsStopped());
    // The check works offline from stored revisions, so neither a sweep nor a write disables it.
    btnCheck->setEnabled(Shown->rowCount() > 0);
    // Tests writing and not held, so that an open preview which is idle does not prevent starting
    // a new write in its place.
    btnWrite->setEnabled(!m_sweep && !writing && Shown->rowCount() > 0);
    acRollback->setEnabled(!m_sweep && !writing);
}

QStringList TfmFleet::chosenOrShown() const
{
    QModelIndexList rows = tvStations->selectionModel()->selectedRows();
    if (rows.isEmpty())
        for (int row = 0; row < Shown->rowCount(); ++row)
            rows << Shown->index(row, 0);
    // selectedRows does not promise the table's order, so the rows are sorted by their shown
    // position before mapping; sorting after it would give the model's order.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList keys;
    for (const QModelIndex &row : rows)
        keys << Model->Station(Shown->mapToSource(row).row()).Key;
    return keys;
}

void TfmFleet::openStation(const QModelIndex &shownIndex)
{
    // A key press with no current row passes an invalid index, and OpenRevision is empty until the
    // window sets it; calling an empty std::function would throw.
    if (!shownIndex.isValid() || !OpenRevision)
        return;
    const QString key = Model->Station(Shown->mapToSource(shownIndex).row()).Key;
    QList<Library::TRevision> log;
    if (QDir(m_library.Path).exists()) {
        const Library::TLibrary library(m_library.Path, false);
        log = library.Log(key);
    }
    // Also the case when the library folder does not exist, since the log is then never filled.
    if (log.isEmpty()) {
        lblStatus->setText(QStringLiteral("В библиотеке нет ни одной ревизии станции %1: её ещё не считывали. "
                                          "Опросите её.")
                               .arg(key));
        return;
    }
    // Filled by OpenRevision when it returns false. If it stays empty, the user chose to keep the
    // open pages, and the status line is simply cleared.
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
        // Enter on the keypad carries KeypadModifier, which is masked out so that both keys work
        // alike; with Ctrl, Shift or Alt the key goes on to the table.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            const QModelIndex current = tvStations->currentIndex();
            RunGuarded([&] { openStation(current); });
            // Consumed, so that neither the table nor the dialog acts on Enter as well.
            return true;
        }
        // The menu key (or Shift+F10) opens the current station's menu at its row.
        if ((key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier)
            || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            const QModelIndex current = tvStations->currentIndex();
            // visualRect is in the viewport's coordinates, the same ones
            // customContextMenuRequested gives for a table, so stationMenu can treat both callers
            // alike. Without a current row the key is consumed and no menu opens.
            if (current.isValid())
                stationMenu(tvStations->visualRect(current).center());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
