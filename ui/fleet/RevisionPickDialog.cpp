/*
 * Lets the user choose one revision from a station's log. The dialog keeps its own copy of the log
 * and lists it in a tree, one top-level row per entry in the same order, so a row's index is also
 * the index into the log. The confirm button follows the selection, and the caller reads the
 * choice through Chosen. Nothing is written from here.
 */
#include "RevisionPickDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr char TimeForm[] = "yyyy-MM-dd HH:mm:ss";

} // namespace

QString RevisionTitle(const Library::TRevision &revision)
{
    // Both values go in through one arg call, so a "%2" typed in a summary isn't taken for a place
    // to fill.
    return QStringLiteral("«%1» от %2").arg(revision.Summary, revision.When.toString(QLatin1String(TimeForm)));
}

TfmRevisionPick::TfmRevisionPick(const QString &station, const QList<Library::TRevision> &log, QWidget *parent)
    : QDialog(parent), m_log(log)
{
    setWindowTitle(QStringLiteral("Вернуть ревизию"));
    setObjectName(QStringLiteral("fmRevisionPick"));
    resize(720, 420);

    lblStation = new QLabel(QStringLiteral("Ревизия станции %1, которую записать в её контроллер:").arg(station), this);
    lblStation->setObjectName(QStringLiteral("lblStation"));
    lblStation->setWordWrap(true);

    lvRevisions = new QTreeWidget(this);
    lvRevisions->setObjectName(QStringLiteral("lvRevisions"));
    lvRevisions->setAccessibleName(QStringLiteral("Ревизии"));
    lvRevisions->setColumnCount(ColumnCount);
    lvRevisions->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Автор"), QStringLiteral("Что")});
    lvRevisions->setRootIsDecorated(false);
    lvRevisions->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRevisions->header()->setStretchLastSection(true);
    for (const Library::TRevision &r : m_log) {
        auto *item = new QTreeWidgetItem(lvRevisions, {r.When.toString(QLatin1String(TimeForm)), r.Author, r.Summary});
        // The outer trim removes the line break left at the end when the revision has no body.
        item->setToolTip(ColWhat, QStringLiteral("Ревизия %1\n%2").arg(r.Id, r.Body.trimmed()).trimmed());
    }
    lvRevisions->resizeColumnToContents(ColWhen);
    lvRevisions->resizeColumnToContents(ColAuthor);
    lblStation->setBuddy(lvRevisions);

    btnOk = new QPushButton(QStringLiteral("&Далее…"), this);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk->setToolTip(QStringLiteral("Прочитать контроллер и показать, что изменится; записи ещё не будет"));
    // No row is selected yet; the selection handler below enables the button once Chosen finds
    // one.
    btnOk->setEnabled(false);
    btnOk->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *box = new QVBoxLayout(this);
    box->addWidget(lblStation);
    box->addWidget(lvRevisions, 1);
    box->addLayout(buttons);

    connect(lvRevisions, &QTreeWidget::itemSelectionChanged, this, [this] { btnOk->setEnabled(Chosen() != nullptr); });
    // Accepts without asking the button, as a double click has already selected the row it hit.
    connect(lvRevisions, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    lvRevisions->setFocus();
}

// The pointer leads into m_log, so it is good only while the dialog lives; copy the revision to
// keep it longer. Null means that nothing is selected.
const Library::TRevision *TfmRevisionPick::Chosen() const
{
    const QList<QTreeWidgetItem *> chosen = lvRevisions->selectedItems();
    if (chosen.isEmpty())
        return nullptr;
    // Row and log index match because the list isn't sorted; turning sorting on would return the
    // wrong revision. The range check also covers the -1 given for an item that isn't at the top
    // level.
    const int row = lvRevisions->indexOfTopLevelItem(chosen.first());
    return row >= 0 && row < m_log.size() ? &m_log[row] : nullptr;
}
