#include "UfmFleet.h"

#include "ErrorBox.h"
#include "FileHistory.h"
#include "FleetTableModel.h"
#include "FleetWriteDialog.h"
#include "RevisionPickDialog.h"
#include "TemplateCheckDialog.h"
#include "TextFit.h"
#include "config/Error.h"
#include "config/InputFile.h"
#include "fleet/FleetCheck.h"
#include "fleet/FleetLink.h"
#include "library/FleetRecord.h"
#include "library/Roster.h"

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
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
    connect(tvStations->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(btnPoll, &QPushButton::clicked, this, Guarded([this] {
        QStringList keys;
        for (const QModelIndex &row : tvStations->selectionModel()->selectedRows())
            keys << Model->Station(Shown->mapToSource(row).row()).Key;
        startSweep(keys);
    }));
    connect(btnPollAll, &QPushButton::clicked, this, Guarded([this] {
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
    connect(acRollback, &QAction::triggered, this, Guarded([this] { rollbackStation(m_menuStation); }));

    CheckResults = new TfmTemplateCheck(this);
    // Until a template is checked, the column says nothing.
    tvStations->setColumnHidden(TFleetTableModel::ColTemplate, true);

    Reload();
}

// A sweep still running when the window goes ends at once (its sessions'
// ports closed); what it has committed stays, its record is not written.
TfmFleet::~TfmFleet() = default;

bool TfmFleet::Writing() const
{
    return WriteDialog && WriteDialog->Running();
}

bool TfmFleet::WriteHeld() const
{
    return Writing() || (WriteDialog && WriteDialog->isVisible() && !WriteDialog->Written());
}

void TfmFleet::Reload()
{
    if (m_sweep || Writing())
        return;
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
    Model->SetRoster(m_roster);
    showRecord();
    fillGroups();
    tvStations->resizeColumnsToContents();
    updateButtons();
}

// Each station's last read and result as the sweeps' record holds them.
void TfmFleet::showRecord()
{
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
    if (m_sweep || WriteHeld() || keys.isEmpty())
        return;
    const Library::TRoster stations = Fleet::ChooseStations(m_roster, keys);
    m_sweepLibrary = std::make_unique<Library::TLibrary>(m_library.Path);
    Fleet::TSweepOptions options;
    options.Jobs = Jobs;
    options.IniPath = m_iniPath;
    options.Label = QStringLiteral("окно");
    options.Author = m_library.Author;
    options.Email = m_library.Email;
    m_sweep = std::make_unique<Fleet::TFleetSweep>(*m_sweepLibrary, stations, options);
    for (const Library::TRosterStation &s : stations)
        Model->SetResult(s.Key, TTone::Waiting, QStringLiteral("в очереди"));
    connect(m_sweep.get(), &Fleet::TFleetSweep::StationStarted, this,
            [this](const QString &key) { Model->SetResult(key, TTone::Running, QStringLiteral("опрашивается…")); });
    connect(m_sweep.get(), &Fleet::TFleetSweep::StationDone, this, &TfmFleet::stationDone);
    connect(m_sweep.get(), &Fleet::TFleetSweep::Progress, this, [this](int done, int total, int failed) {
        pbProgress->setRange(0, total);
        pbProgress->setValue(done);
        if (!m_sweep->IsStopped())
            lblStatus->setText(progressText(done, total, failed));
    });
    connect(m_sweep.get(), &Fleet::TFleetSweep::Finished, this, &TfmFleet::sweepEnded);
    pbProgress->setRange(0, int(stations.size()));
    pbProgress->setValue(0);
    pbProgress->show();
    lblStatus->setText(progressText(0, int(stations.size()), 0));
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
    std::shared_ptr<Library::TLibrary> library(m_sweepLibrary.release());
    QMetaObject::invokeMethod(this, [ended, library] {}, Qt::QueuedConnection);
    int read = 0, failed = 0, stopped = 0;
    for (const Fleet::TStationOutcome &o : ended->Outcomes())
        ++(!o.Failed() ? read : o.ErrorKind == TErrorKind::Stopped ? stopped : failed);
    const QStringList notStarted = ended->NotStarted();
    for (const QString &key : notStarted)
        Model->SetResult(key, TTone::None, QStringLiteral("не опрошена: опрос остановлен"));
    QString words = QStringLiteral("%1: прочитано %2 из %3, сбоев: %4")
                        .arg(ended->IsStopped() ? QStringLiteral("Опрос остановлен") : QStringLiteral("Опрос закончен"))
                        .arg(read)
                        .arg(ended->Total())
                        .arg(failed);
    if (stopped)
        words += QStringLiteral(", не дочитано: %1").arg(stopped);
    if (!notStarted.isEmpty())
        words += QStringLiteral(", не начато: %1").arg(notStarted.size());
    if (!ended->RecordError().isEmpty())
        words += QLatin1Char('\n') + ended->RecordError();
    lblStatus->setText(words);
    updateButtons();
    emit sweepFinished();
}

void TfmFleet::stopSweep()
{
    if (!m_sweep || m_sweep->IsStopped())
        return;
    m_sweep->Stop();
    updateButtons();
    lblStatus->setText(QStringLiteral("Опрос останавливается: каждая станция закончит команду, "
                                      "которая идёт сейчас"));
}

void TfmFleet::done(int result)
{
    // Closed during a sweep: it stops as "Стоп" stops it, and ends unseen;
    // a write goes on in its own dialog until it is stopped there.
    stopSweep();
    QDialog::done(result);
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
    const bool writing = Writing(), held = WriteHeld();
    btnPoll->setEnabled(!m_sweep && !held && tvStations->selectionModel()->hasSelection());
    btnPollAll->setEnabled(!m_sweep && !held && Shown->rowCount() > 0);
    btnStop->setEnabled(m_sweep && !m_sweep->IsStopped());
    btnCheck->setEnabled(Shown->rowCount() > 0);
    btnWrite->setEnabled(!m_sweep && !writing && Shown->rowCount() > 0);
    acRollback->setEnabled(!m_sweep && !writing);
}

QStringList TfmFleet::chosenOrShown() const
{
    QModelIndexList rows = tvStations->selectionModel()->selectedRows();
    if (rows.isEmpty())
        for (int row = 0; row < Shown->rowCount(); ++row)
            rows << Shown->index(row, 0);
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList keys;
    for (const QModelIndex &row : rows)
        keys << Model->Station(Shown->mapToSource(row).row()).Key;
    return keys;
}

QString TfmFleet::chooseTemplate(const QString &title)
{
    QFileDialog dialog(this, title);
    dialog.setObjectName(QStringLiteral("TemplateDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Шаблоны (*.txt *.tmpl)"), QStringLiteral("Все файлы (*)")});
    const QString folder = FileHistory::LastFolder(m_iniPath, FileHistory::TKind::Template);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    FitFileDialog(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString file = dialog.selectedFiles().constFirst();
    FileHistory::RememberFolder(m_iniPath, FileHistory::TKind::Template, file);
    return file;
}

// The chosen stations against a template, from their newest revisions: a
// template refused says its line; otherwise the table marks each station
// and the results' dialog lists those that differ.
void TfmFleet::checkTemplate()
{
    const QStringList keys = chosenOrShown();
    if (keys.isEmpty())
        return;
    QString name;
    const std::optional<TTemplate> loaded = loadTemplate(QStringLiteral("Шаблон для проверки станций"), name);
    if (!loaded)
        return;
    const TTemplate &wanted = *loaded;
    if (!QDir(m_library.Path).exists()) {
        lblStatus->setText(QStringLiteral("Библиотеки %1 нет: станции не с чем сравнить").arg(QDir::toNativeSeparators(m_library.Path)));
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QList<Fleet::TStationCheck> checks;
    try {
        const Library::TLibrary library(m_library.Path, false);
        const Fleet::TFleetCheck check(library, wanted);
        for (const QString &key : keys)
            checks << check.Check(key);
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();

    for (int row = 0; row < Model->rowCount(); ++row)
        Model->SetCompliance(Model->Station(row).Key, TTone::None, QString());
    Fleet::TCheckCounts counts;
    for (const Fleet::TStationCheck &c : checks) {
        counts.Add(c.Result);
        switch (c.Result) {
        case Fleet::TCheckResult::Complies:
            Model->SetCompliance(c.Key, TTone::Unchanged, QStringLiteral("соответствует"));
            break;
        case Fleet::TCheckResult::Differs: {
            QStringList lines;
            for (const TTemplateDifference &d : c.Differs)
                lines << FormatTemplateDifference(d);
            Model->SetCompliance(c.Key, TTone::ChangedOutside,
                                 QStringLiteral("отличается: %1")
                                     .arg(Fleet::CountWords(int(c.Differs.size()), "поле", "поля", "полей")),
                                 lines.join(QLatin1Char('\n')));
            break;
        }
        case Fleet::TCheckResult::NoRevision:
            Model->SetCompliance(c.Key, TTone::None, QStringLiteral("нет ревизии"));
            break;
        case Fleet::TCheckResult::Failed:
            Model->SetCompliance(c.Key, TTone::Failed, QStringLiteral("ревизия не прочитана"), c.Error.FullText());
            break;
        }
    }
    tvStations->setColumnHidden(TFleetTableModel::ColTemplate, false);
    tvStations->resizeColumnToContents(TFleetTableModel::ColTemplate);
    lblStatus->setText(QStringLiteral("Проверка по шаблону %1: %2").arg(name, counts.Summary()));
    CheckResults->ShowCheck(name, wanted, checks);
    CheckResults->show();
    CheckResults->raise();
    CheckResults->activateWindow();
}

void TfmFleet::openStation(const QModelIndex &shownIndex)
{
    if (!shownIndex.isValid() || !OpenRevision)
        return;
    const QString key = Model->Station(Shown->mapToSource(shownIndex).row()).Key;
    QList<Library::TRevision> log;
    if (QDir(m_library.Path).exists()) {
        const Library::TLibrary library(m_library.Path, false);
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

std::optional<TTemplate> TfmFleet::loadTemplate(const QString &title, QString &name)
{
    const QString file = chooseTemplate(title);
    if (file.isEmpty())
        return std::nullopt;
    name = QDir::toNativeSeparators(file);
    try {
        return ParseTemplate(ReadInputFile(file), name);
    } catch (const TError &e) {
        lblStatus->setText(e.FullText());
        return std::nullopt;
    }
}

// The template to the chosen (or shown) stations: its dialog previews each,
// asks, and writes them batch after batch.
void TfmFleet::writeTemplate()
{
    if (m_sweep || Writing())
        return;
    const QStringList keys = chosenOrShown();
    if (keys.isEmpty())
        return;
    QString name;
    std::optional<TTemplate> wanted = loadTemplate(QStringLiteral("Шаблон для записи в станции"), name);
    if (!wanted)
        return;
    QStringList fields;
    for (const TTemplateValue &v : wanted->Values)
        fields << v.Key;
    const QString what = QStringLiteral("Шаблон %1, %2: %3")
                             .arg(name, Fleet::CountWords(int(wanted->Values.size()), "поле", "поля", "полей"),
                                  fields.join(QStringLiteral(", ")));
    startWrite(Fleet::ChooseStations(m_roster, keys), Fleet::TWriteTarget::ForTemplate(std::move(*wanted)), what);
}

void TfmFleet::stationMenu(const QPoint &pos)
{
    const QModelIndex index = tvStations->indexAt(pos);
    if (!index.isValid())
        return;
    m_menuStation = Model->Station(Shown->mapToSource(index).row()).Key;
    updateButtons();
    mnStation->popup(tvStations->viewport()->mapToGlobal(pos));
}

// One of the station's revisions back to its controller: chosen from its
// history, then previewed, asked and written as a write of one station.
void TfmFleet::rollbackStation(const QString &key)
{
    if (key.isEmpty() || m_sweep || Writing())
        return;
    const Library::TRosterStation *station = Library::FindStation(m_roster, key);
    if (!station)
        return;
    QList<Library::TRevision> log;
    if (QDir(m_library.Path).exists()) {
        const Library::TLibrary library(m_library.Path, false);
        log = library.Log(key);
    }
    const QString label = Library::StationLabel(station->Name, key);
    if (log.isEmpty()) {
        lblStatus->setText(QStringLiteral("В библиотеке нет ни одной ревизии станции %1: вернуть нечего.").arg(label));
        return;
    }
    TfmRevisionPick pick(label, log, this);
    if (pick.exec() != QDialog::Accepted || !pick.Chosen())
        return;
    const Library::TRevision revision = *pick.Chosen();
    startWrite(Fleet::ChooseStations(m_roster, {key}), Fleet::TWriteTarget::ForRevision(revision.Id),
               QStringLiteral("Станция %1: ревизия %2 %3").arg(label, revision.Id.left(10), RevisionTitle(revision)));
}

void TfmFleet::startWrite(const Library::TRoster &stations, Fleet::TWriteTarget target, const QString &what)
{
    if (stations.isEmpty())
        return;
    if (WriteDialog)
        WriteDialog->deleteLater();
    WriteDialog = new TfmFleetWrite(m_library, m_iniPath, stations, std::move(target), what, Jobs, this);
    WriteDialog->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(WriteDialog, &TfmFleetWrite::stationStarted, this,
            [this](const QString &key) { Model->SetResult(key, TTone::Running, QStringLiteral("записывается…")); });
    connect(WriteDialog, &TfmFleetWrite::stationDone, this, &TfmFleet::writeStationDone);
    connect(WriteDialog, &TfmFleetWrite::busy, this, [this] { updateButtons(); });
    connect(WriteDialog, &TfmFleetWrite::idle, this, [this] { updateButtons(); });
    connect(WriteDialog, &QDialog::finished, this, [this] { updateButtons(); });
    connect(WriteDialog, &TfmFleetWrite::writeFinished, this, [this] {
        lblStatus->setText(WriteDialog ? WriteDialog->lblStatus->text() : QString());
    });
    WriteDialog->show();
    WriteDialog->raise();
    WriteDialog->activateWindow();
    WriteDialog->Start();
    updateButtons();
}

void TfmFleet::writeStationDone(const Fleet::TFleetWriteOutcome &o)
{
    using Fleet::TFleetWriteResult;
    const QString word = Fleet::FleetWriteResultText(o.Result);
    const QString text = o.Error.isEmpty() ? word : QStringLiteral("%1: %2").arg(word, o.Error);
    switch (o.Result) {
    case TFleetWriteResult::Written:
        Model->SetResult(o.Key, TTone::Read, text, o.ChangeLines.join(QLatin1Char('\n')));
        // What it was checked against no longer holds.
        Model->SetCompliance(o.Key, TTone::None, QString());
        break;
    case TFleetWriteResult::Unchanged:
        Model->SetResult(o.Key, TTone::Unchanged, text);
        break;
    case TFleetWriteResult::Failed:
        Model->SetResult(o.Key, TTone::Failed, text);
        break;
    case TFleetWriteResult::NotTried:
    case TFleetWriteResult::Previewed:
        Model->SetResult(o.Key, TTone::None, text);
        break;
    }
}
