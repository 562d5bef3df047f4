/*
 * Drives a staged write to several stations from one dialog: preview first, then a confirmed write
 * in batches. The work is done by m_write, whose signals update one tree row per station, the
 * status line and the progress bar; the dialog itself keeps just a few flags and counts. Start
 * must be called to begin the preview, and previewFinished decides whether a write may follow.
 * askAndWrite lets one write through in the dialog's life, and writeEnded sums it up. The buttons
 * are recomputed by updateButtons after each change of phase, from m_write's state and those
 * flags.
 */
#include "FleetWriteDialog.h"

#include "ErrorBox.h"
#include "fleet/FleetCheck.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Fleet::TFleetWriteOutcome;
using Fleet::TFleetWriteResult;

// What the preview found on a station, as its row says it.
QString previewState(const TFleetWriteOutcome &o)
{
    // Any result but Previewed means that the station has no usable preview; Failed() tells a
    // breakdown from a station that is merely left out, and Error gives the reason for both.
    if (o.Result != TFleetWriteResult::Previewed)
        return (o.Failed() ? QStringLiteral("сбой: ") : QStringLiteral("не будет записана: ")) + o.Error;
    if (o.NothingToSend)
        return QStringLiteral("уже содержит это, записывать нечего");
    // Reached with something to send but no field changed, so the row must not claim that there is
    // nothing to write.
    if (o.ChangeLines.isEmpty())
        return QStringLiteral("поля не меняются, будут записаны только байты, которых нет на страницах");
    return Fleet::CountWords(int(o.ChangeLines.size()), "изменение", "изменения", "изменений");
}

QStringList previewLines(const TFleetWriteOutcome &o)
{
    QStringList lines = o.ChangeLines;
    // Notes are left out when nothing will be sent, while the check's warnings below are listed in
    // either case.
    if (!o.NothingToSend)
        lines << o.Notes;
    for (const QString &w : o.Warnings)
        lines << QStringLiteral("Проверка: ") + w;
    return lines;
}

QString writeState(const TFleetWriteOutcome &o)
{
    const QString word = Fleet::FleetWriteResultText(o.Result);
    // Both texts go in through one arg call, so a "%1" or "%2" inside the error text stays as it
    // is.
    return o.Error.isEmpty() ? word : QStringLiteral("%1: %2").arg(word, o.Error);
}

QStringList writeLines(const TFleetWriteOutcome &o)
{
    QStringList lines;
    // Other results give an empty list, which written() takes as a sign to leave the preview's
    // lines under the row.
    if (o.Result == TFleetWriteResult::Written) {
        // Ten characters of the revision's id are shown, and an empty id gets no line.
        if (!o.BackupRevision.isEmpty())
            lines << QStringLiteral("Резервная копия — ревизия %1").arg(o.BackupRevision.left(10));
        if (!o.WrittenRevision.isEmpty())
            lines << QStringLiteral("Записанное — ревизия %1").arg(o.WrittenRevision.left(10));
        lines << o.Notices;
    }
    return lines;
}

} // namespace

TfmFleetWrite::TfmFleetWrite(const Library::TSettings &library, const QString &iniPath,
                             const Library::TRoster &stations, Fleet::TWriteTarget target, const QString &what,
                             int jobs, QWidget *parent)
    : QDialog(parent), m_rollback(target.IsRollback())
{
    // m_rollback was taken from target in the initialiser list; target is moved into m_write
    // further down and must not be asked after that.
    setWindowTitle(m_rollback ? QStringLiteral("Возврат ревизии") : QStringLiteral("Запись шаблона"));
    setObjectName(QStringLiteral("fmFleetWrite"));
    resize(960, 560);

    lblWhat = new QLabel(what, this);
    lblWhat->setObjectName(QStringLiteral("lblWhat"));
    lblWhat->setWordWrap(true);
    lblWhat->setTextInteractionFlags(Qt::TextSelectableByMouse);

    twStations = new QTreeWidget(this);
    twStations->setObjectName(QStringLiteral("twStations"));
    twStations->setAccessibleName(QStringLiteral("Станции"));
    twStations->setColumnCount(ColumnCount);
    twStations->setHeaderLabels({QStringLiteral("Станция"), QStringLiteral("Партия"), QStringLiteral("Состояние")});
    twStations->header()->setStretchLastSection(true);
    twStations->setWordWrap(false);

    auto *batchLabel = new QLabel(QStringLiteral("Станций в &партии:"), this);
    sbBatch = new QSpinBox(this);
    sbBatch->setObjectName(QStringLiteral("sbBatch"));
    sbBatch->setRange(1, 10000);
    sbBatch->setValue(Fleet::TFleetWriteOptions::DefaultBatch);
    batchLabel->setBuddy(sbBatch);
    auto *failuresLabel = new QLabel(QStringLiteral("Допустимо с&боев:"), this);
    sbMaxFailures = new QSpinBox(this);
    sbMaxFailures->setObjectName(QStringLiteral("sbMaxFailures"));
    sbMaxFailures->setRange(0, 10000);
    sbMaxFailures->setValue(0);
    sbMaxFailures->setToolTip(QStringLiteral("Когда сбоев станет больше, следующая партия не начнётся"));
    failuresLabel->setBuddy(sbMaxFailures);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setAccessibleName(QStringLiteral("Ход записи"));
    pbProgress->setFormat(QStringLiteral("%v из %m"));

    btnWrite = new QPushButton(QStringLiteral("&Записать…"), this);
    btnStop = new QPushButton(QStringLiteral("&Стоп"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnStop->setToolTip(QStringLiteral("Остановить после текущей команды каждой станции; новые не начнутся"));
    // With no auto-default button, Enter pressed in a spin box doesn't set off a button of the
    // dialog.
    for (QPushButton *b : {btnWrite, btnStop, btnClose})
        b->setAutoDefault(false);

    auto *settings = new QHBoxLayout;
    settings->addWidget(batchLabel);
    settings->addWidget(sbBatch);
    settings->addSpacing(16);
    settings->addWidget(failuresLabel);
    settings->addWidget(sbMaxFailures);
    settings->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnWrite);
    buttons->addWidget(btnStop);
    buttons->addWidget(pbProgress, 1);
    buttons->addWidget(btnClose);
    auto *box = new QVBoxLayout(this);
    box->addWidget(lblWhat);
    box->addWidget(twStations, 1);
    box->addLayout(settings);
    box->addWidget(lblStatus);
    box->addLayout(buttons);
    // One station back to a revision: no batches to set.
    if (m_rollback && stations.size() == 1) {
        // Hidden, not removed: askAndWrite still reads both boxes, so the write runs with the
        // default batch size and no failures allowed.
        batchLabel->hide();
        sbBatch->hide();
        failuresLabel->hide();
        sbMaxFailures->hide();
    }

    // The library has to exist before m_write, which is built on it. The members are declared in
    // the same order, so m_write is destroyed first.
    m_library = std::make_unique<Library::TLibrary>(library.Path);
    Fleet::TFleetWriteOptions options;
    options.Jobs = jobs;
    options.IniPath = iniPath;
    options.Label = QStringLiteral("окно");
    options.Author = library.Author;
    options.Email = library.Email;
    m_write = std::make_unique<Fleet::TFleetWrite>(*m_library, stations, std::move(target), options);
    // Rows are made from m_write's own list rather than the parameter, so they stand in the order
    // that askAndWrite later numbers batches by.
    for (const Library::TRosterStation &s : m_write->Stations()) {
        auto *item = new QTreeWidgetItem(twStations, {Library::StationLabel(s.Name, s.Key), QString(),
                                                      QStringLiteral("просматривается…")});
        // The first column shows a label, so the key is kept in the item's data. m_rows finds the
        // row by key when a signal names a station; the tree owns the items.
        item->setData(ColStation, Qt::UserRole, s.Key);
        m_rows.insert(s.Key, item);
    }
    twStations->resizeColumnToContents(ColStation);
    twStations->resizeColumnToContents(ColBatch);

    connect(m_write.get(), &Fleet::TFleetWrite::StationPreviewed, this, &TfmFleetWrite::previewed);
    connect(m_write.get(), &Fleet::TFleetWrite::PreviewFinished, this, &TfmFleetWrite::previewFinished);
    // The numbers are kept because later Progress signals redraw the same status line without
    // carrying them.
    connect(m_write.get(), &Fleet::TFleetWrite::BatchStarted, this, [this](int batch, int batches) {
        m_batch = batch;
        m_batches = batches;
        showWriteProgress();
    });
    connect(m_write.get(), &Fleet::TFleetWrite::StationStarted, this, [this](const QString &key) {
        if (QTreeWidgetItem *item = m_rows.value(key))
            item->setText(ColState, QStringLiteral("записывается…"));
        emit stationStarted(key);
    });
    connect(m_write.get(), &Fleet::TFleetWrite::StationDone, this, &TfmFleetWrite::written);
    // The range is set each time along with the value. The third number goes unused, since
    // showWriteProgress asks m_write for the failures itself.
    connect(m_write.get(), &Fleet::TFleetWrite::Progress, this, [this](int done, int total, int) {
        pbProgress->setRange(0, total);
        pbProgress->setValue(done);
        showWriteProgress();
    });
    connect(m_write.get(), &Fleet::TFleetWrite::Finished, this, &TfmFleetWrite::writeEnded);
    connect(btnWrite, &QPushButton::clicked, this, Guarded([this] { askAndWrite(); }));
    connect(btnStop, &QPushButton::clicked, this, &TfmFleetWrite::stop);
    // Closing a QDialog ends in done(), as rejecting it does, so the stop placed there covers this
    // button, Esc and the window's own close button.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

// Still running when the fleet's window goes: ended at once, as Abort ends it.
TfmFleetWrite::~TfmFleetWrite() = default;

void TfmFleetWrite::Start()
{
    // The bar gets its range before the preview starts, because previewed() moves just the value.
    pbProgress->setRange(0, m_write->Total());
    pbProgress->setValue(0);
    lblStatus->setText(QStringLiteral("Просмотр: 0 из %1").arg(m_write->Total()));
    m_write->StartPreview();
    // Has to follow StartPreview: the buttons depend on IsRunning, and «Стоп» would stay disabled
    // otherwise.
    updateButtons();
    emit busy();
}

bool TfmFleetWrite::Running() const
{
    return m_write->IsRunning();
}

void TfmFleetWrite::showLines(const QString &key, const QStringList &lines)
{
    QTreeWidgetItem *item = m_rows.value(key);
    if (!item)
        return;
    // takeChildren hands the old lines over to the caller, so they are deleted here. The new lines
    // replace them rather than add to them, which is how a write's lines take the place of the
    // preview's.
    qDeleteAll(item->takeChildren());
    for (const QString &line : lines) {
        auto *child = new QTreeWidgetItem(item, {line});
        // Spanning works on an item that is already in a tree, which the parent given to its
        // constructor sees to. The tool tip repeats the line, as a long one may be cut off.
        child->setFirstColumnSpanned(true);
        child->setToolTip(ColStation, line);
    }
    item->setExpanded(true);
}

void TfmFleetWrite::previewed(const TFleetWriteOutcome &o)
{
    if (QTreeWidgetItem *item = m_rows.value(o.Key)) {
        item->setText(ColState, previewState(o));
        item->setToolTip(ColState, item->text(ColState));
    }
    showLines(o.Key, previewLines(o));
    // The count is read from m_write rather than kept here, so the bar and the status line agree.
    pbProgress->setValue(int(m_write->Previews().size()));
    lblStatus->setText(QStringLiteral("Просмотр: %1 из %2").arg(m_write->Previews().size()).arg(m_write->Total()));
}

void TfmFleetWrite::previewFinished()
{
    m_previewDone = true;
    int unchanged = 0, failed = 0;
    m_toWrite = 0;
    for (const TFleetWriteOutcome &o : m_write->Previews()) {
        // The conditional picks which counter to raise. Of five stations, three with changes, one
        // already holding the content and one failed give m_toWrite 3, unchanged 1 and failed 1.
        // NotTried stations fall under failed too.
        if (o.Result == TFleetWriteResult::Previewed)
            ++(o.NothingToSend ? unchanged : m_toWrite);
        else
            ++failed;
    }
    QString words = QStringLiteral("%1: %2; будут записаны %3, уже содержат это %4, не прочитаны или не будут "
                                   "записаны %5")
                        .arg(m_write->IsStopped() ? QStringLiteral("Просмотр остановлен") : QStringLiteral("Просмотр"))
                        .arg(Fleet::CountWords(m_write->Total(), "станция", "станции", "станций"))
                        .arg(m_toWrite)
                        .arg(unchanged)
                        .arg(failed);
    // A preview stopped before some station showed only the others: nothing
    // is written after it, since the write would go to stations unseen.
    const bool unseen = std::any_of(m_write->Previews().cbegin(), m_write->Previews().cend(),
                                    [](const TFleetWriteOutcome &o) { return o.Result == TFleetWriteResult::NotTried; });
    // Zeroing m_toWrite is what bars the write, in updateButtons and in askAndWrite alike. The
    // sentence above was built before that and keeps the real count. A stop that came after every
    // station had its preview doesn't bar anything.
    if (m_write->IsStopped() && unseen) {
        m_toWrite = 0;
        words += QStringLiteral(". Записи не будет: просмотрены не все станции");
    } else if (m_toWrite == 0) {
        words += QStringLiteral(". Записывать нечего");
    }
    lblStatus->setText(words);
    updateButtons();
    emit idle();
}

void TfmFleetWrite::askAndWrite()
{
    // The same conditions as the button's, checked again at the click. m_wrote is never cleared,
    // so a second write needs a new dialog.
    if (!m_previewDone || m_write->IsRunning() || m_toWrite == 0 || m_wrote)
        return;
    QString question;
    if (m_rollback && m_write->Total() == 1)
        question = QStringLiteral("Записать ревизию в контроллер станции %1? Перед записью то, что он хранит, "
                                  "сохранится в библиотеке.")
                       .arg(Library::StationLabel(m_write->Stations().first().Name, m_write->Stations().first().Key));
    else
        question = QStringLiteral("Записать в %1 партиями по %2 (следующая партия не начнётся, если сбоев больше %3)?")
                       .arg(Fleet::CountWords(m_toWrite, "станцию", "станции", "станций"))
                       .arg(sbBatch->value())
                       .arg(sbMaxFailures->value());
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("FleetWriteBox"));
    QPushButton *yes = box.addButton(QStringLiteral("Записать"), QMessageBox::AcceptRole);
    QPushButton *no = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Enter nor Esc starts a write by
    // accident.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() != yes)
        return;
    // Set once the user has agreed, so a refusal leaves the dialog ready to ask again. From here
    // updateButtons locks the two boxes, and writeEnded can still quote the limit that the write
    // was given.
    m_wrote = true;
    // The batch size and the limit must reach m_write before StartWrite.
    m_write->SetBatches(sbBatch->value(), sbMaxFailures->value());
    // Keeps the divisor below at 1 or more, whatever range the box is given.
    const int batch = std::max(1, sbBatch->value());
    const Library::TRoster &stations = m_write->Stations();
    for (int i = 0; i < stations.size(); ++i)
        if (QTreeWidgetItem *item = m_rows.value(stations[i].Key)) {
            // Batches are numbered from 1 by place in the list: with 10 a batch, indexes 0 to 9
            // give 1 and index 10 gives 2.
            item->setText(ColBatch, QString::number(i / batch + 1));
            item->setText(ColState, QStringLiteral("в очереди"));
        }
    // The bar served the preview and is full by now, so it starts again from zero.
    pbProgress->setRange(0, m_write->Total());
    pbProgress->setValue(0);
    m_write->StartWrite();
    updateButtons();
    emit busy();
}

void TfmFleetWrite::written(const TFleetWriteOutcome &o)
{
    if (QTreeWidgetItem *item = m_rows.value(o.Key)) {
        item->setText(ColState, writeState(o));
        item->setToolTip(ColState, item->text(ColState));
    }
    const QStringList lines = writeLines(o);
    // Without lines of its own, a failed or skipped station keeps what the preview showed under
    // it.
    if (!lines.isEmpty())
        showLines(o.Key, lines);
    emit stationDone(o);
}

void TfmFleetWrite::writeEnded()
{
    // Indexed by the result's enum value, so the array must have a place for each value of
    // TFleetWriteResult; a new result needs a longer array.
    int counts[5] = {0, 0, 0, 0, 0};
    for (const TFleetWriteOutcome &o : m_write->Outcomes())
        ++counts[int(o.Result)];
    // A stop by the user is named first, even if the failures had passed the limit as well.
    const QString how = m_write->IsStopped() ? QStringLiteral("Запись остановлена")
                        : m_write->Halted()  ? QStringLiteral("Запись прекращена: сбоев больше, чем допускается (%1)")
                                                  .arg(sbMaxFailures->value())
                                             : QStringLiteral("Запись закончена");
    lblStatus->setText(QStringLiteral("%1: записано и проверено %2, без изменений %3, сбоев %4, не записывалось %5")
                           .arg(how)
                           .arg(counts[int(TFleetWriteResult::Written)])
                           .arg(counts[int(TFleetWriteResult::Unchanged)])
                           .arg(counts[int(TFleetWriteResult::Failed)])
                           .arg(counts[int(TFleetWriteResult::NotTried)]));
    updateButtons();
    // Listeners hear writeFinished before idle; the end of a preview sends idle alone.
    emit writeFinished();
    emit idle();
}

void TfmFleetWrite::showWriteProgress()
{
    // Once stopped, the message set by stop() must stay, though Progress signals still arrive from
    // stations finishing their command. A zero m_batch means that no batch has started, so there
    // is no number to show.
    if (m_write->IsStopped() || !m_write->IsRunning() || m_batch == 0)
        return;
    lblStatus->setText(QStringLiteral("Партия %1 из %2: записано %3 из %4, сбоев: %5")
                           .arg(m_batch)
                           .arg(m_batches)
                           .arg(m_write->Done())
                           .arg(m_write->Total())
                           .arg(m_write->FailedCount()));
}

void TfmFleetWrite::stop()
{
    // Makes repeated calls harmless: done() calls this whether or not anything runs.
    if (!m_write->IsRunning() || m_write->IsStopped())
        return;
    m_write->Stop();
    lblStatus->setText(QStringLiteral("Останавливается: каждая станция закончит команду, которая идёт сейчас; новые "
                                      "не начнутся"));
    // Must come after Stop(), as «Стоп» is disabled by IsStopped.
    updateButtons();
}

void TfmFleetWrite::updateButtons()
{
    const bool running = m_write->IsRunning();
    // Write needs a finished preview with something to send, nothing running and no write made
    // before. The boxes below stay open during the preview, since their values are read when the
    // write is confirmed.
    btnWrite->setEnabled(m_previewDone && !running && !m_wrote && m_toWrite > 0);
    btnStop->setEnabled(running && !m_write->IsStopped());
    sbBatch->setEnabled(!m_wrote);
    sbMaxFailures->setEnabled(!m_wrote);
}

void TfmFleetWrite::done(int result)
{
    // Closed while running: it stops as «Стоп» stops it.
    stop();
    QDialog::done(result);
}
