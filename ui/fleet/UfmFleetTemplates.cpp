// «Парк станций»'s templates and writes: «Проверить по шаблону…»,
// «Записать шаблон…» and a station's «Вернуть ревизию…» (UfmFleet.h).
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
#include "library/Roster.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>

namespace {

using TTone = TFleetTableModel::TTone;

} // namespace

// Asks for a template file. An empty string means the user cancelled or picked nothing, and
// callers then stop without a message. The folder is remembered only after a file was chosen, so a
// cancelled dialog leaves the history as it was.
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
    // Cancelled or refused: loadTemplate has already put any error on the status line, so there is
    // nothing to add here.
    if (!loaded)
        return;
    const TTemplate &wanted = *loaded;
    if (!QDir(m_library.Path).exists()) {
        lblStatus->setText(QStringLiteral("Библиотеки %1 нет: станции не с чем сравнить").arg(QDir::toNativeSeparators(m_library.Path)));
        return;
    }
    // Qt keeps override cursors on a stack, so this one needs exactly one restore on each way out:
    // the catch block restores and rethrows, the normal path restores below.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // All results are gathered before the table is touched. If a check throws, the marks of the
    // previous check stay as they were.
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

    // Every row is cleared, not just the checked ones, so that marks from an earlier template do
    // not stand beside the new ones.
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
            // The cell gets only the number of differing fields, with the three Russian plural
            // forms to choose from. The differences themselves go along as separate text, one to a
            // line.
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
    // The results window is shown without waiting for it, so the table stays usable. If it is
    // already open, it is refilled and brought to the front.
    CheckResults->ShowCheck(name, wanted, checks);
    CheckResults->show();
    CheckResults->raise();
    CheckResults->activateWindow();
}

// Turns a chosen file into a parsed template. No value comes back both for a cancelled dialog and
// for a refused file; only the second writes to the status line. The name is set before parsing,
// because the parser receives it too, and so it is filled even when parsing fails. Only TError is
// handled here; other exceptions go on to the caller.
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
    // A running sweep or write makes the request end silently, before any dialog opens.
    if (m_sweep || Writing())
        return;
    const QStringList keys = chosenOrShown();
    if (keys.isEmpty())
        return;
    QString name;
    // Not const, because the template is moved into the write target at the end.
    std::optional<TTemplate> wanted = loadTemplate(QStringLiteral("Шаблон для записи в станции"), name);
    if (!wanted)
        return;
    QStringList fields;
    for (const TTemplateValue &v : wanted->Values)
        fields << v.Key;
    // The description is finished before the template is moved away below; it could not be built
    // from the template afterwards.
    const QString what = QStringLiteral("Шаблон %1, %2: %3")
                             .arg(name, Fleet::CountWords(int(wanted->Values.size()), "поле", "поля", "полей"),
                                  fields.join(QStringLiteral(", ")));
    startWrite(Fleet::ChooseStations(m_roster, keys), Fleet::TWriteTarget::ForTemplate(std::move(*wanted)), what);
}

// The position is in viewport coordinates. The index found there belongs to the sorting and
// filtering proxy, so it is mapped back to the source row before the model is asked: the station
// displayed in row 0 may be row 7 of the model.
void TfmFleet::stationMenu(const QPoint &pos)
{
    const QModelIndex index = tvStations->indexAt(pos);
    if (!index.isValid())
        return;
    // The key is kept in a member because popup returns at once and the menu's choice arrives
    // later.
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
    // Without the library's folder the log stays empty and ends in the same message as a station
    // with no revisions.
    QList<Library::TRevision> log;
    if (QDir(m_library.Path).exists()) {
        const Library::TLibrary library(m_library.Path, false);
        log = library.Log(key);
    }
    // Built before the pick dialog runs its own event loop, so the pointer into the roster is not
    // used after it.
    const QString label = Library::StationLabel(station->Name, key);
    if (log.isEmpty()) {
        lblStatus->setText(QStringLiteral("В библиотеке нет ни одной ревизии станции %1: вернуть нечего.").arg(label));
        return;
    }
    TfmRevisionPick pick(label, log, this);
    if (pick.exec() != QDialog::Accepted || !pick.Chosen())
        return;
    const Library::TRevision revision = *pick.Chosen();
    // The target carries the full revision id; the ten-character cut is only for the text the user
    // reads.
    startWrite(Fleet::ChooseStations(m_roster, {key}), Fleet::TWriteTarget::ForRevision(revision.Id),
               QStringLiteral("Станция %1: ревизия %2 %3").arg(label, revision.Id.left(10), RevisionTitle(revision)));
}

// The common end of template writes and rollbacks: replaces the previous write dialog, connects
// the new one to the table and the buttons, and starts it. An empty roster opens nothing. The
// target is taken by value so that it can be moved into the dialog.
void TfmFleet::startWrite(const Library::TRoster &stations, Fleet::TWriteTarget target, const QString &what)
{
    if (stations.isEmpty())
        return;
    // Deleted from the event loop and not at once, so a handler of the old dialog that is still
    // running can finish.
    if (WriteDialog)
        WriteDialog->deleteLater();
    WriteDialog = new TfmFleetWrite(m_library, m_iniPath, stations, std::move(target), what, Jobs, this);
    // Closing the dialog only hides it. The object lives on, with its status text, until the next
    // write replaces it.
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
    // Started only after the connections are made, so that not even the first station's signals
    // are missed.
    WriteDialog->Start();
    updateButtons();
}

// Puts one station's outcome into its row: the result's word, with the error after a colon when
// there is one, and a tone for each kind of result. Only a real write clears the compliance mark,
// since the other outcomes do not report a changed configuration.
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
    // Neither outcome wrote anything or failed, so the row gets the text without a tone.
    case TFleetWriteResult::NotTried:
    case TFleetWriteResult::Previewed:
        Model->SetResult(o.Key, TTone::None, text);
        break;
    }
}
