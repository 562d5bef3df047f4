/*
 * Shows the archive of stations: a filtered list of stations, the revisions of the chosen one and
 * the differences between two states as text. Control runs downwards, as a change of the filter
 * refills the stations, a change of station refills the revisions, and a change of their selection
 * recomputes the differences. Two buttons replace that text with a comparison against the
 * program's pages or another station. Opening and writing aren't done here: the dialog records the
 * choice in m_choice and accepts, leaving the action to its caller. Station keys and revision ids
 * travel in the items' user data, apart from the texts on display.
 */
#include "UfmLibrary.h"

#include "config/ConfigDiff.h"
#include "library/Compare.h"
#include "library/Roster.h"
#include "config/Error.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels set in the constructor. ColumnCount stands last and so
// gives the number of columns.
enum Column { ColWhen, ColAuthor, ColWhat, ColumnCount };

constexpr char TimeForm[] = "yyyy-MM-dd HH:mm:ss";

// A revision as a title names it: its kind and when it was taken.
QString revisionName(const QTreeWidgetItem *item)
{
    return QStringLiteral("«%1» %2").arg(item->text(ColWhat), item->text(ColWhen));
}

// One difference per line. An empty list gives a phrase instead of an empty box, so equal states
// can be told from a comparison that wasn't made.
QString lines(const QList<TDifference> &list)
{
    QStringList out;
    for (const TDifference &d : list)
        out << FormatDifference(d);
    return out.isEmpty() ? QStringLiteral("Различий нет") : out.join(QLatin1Char('\n'));
}

} // namespace

// Builds the widgets, connects them, and then loads the stations. The first fill comes last
// because it relies on the lists, buttons and labels it updates.
TfmLibrary::TfmLibrary(Library::TLibrary &library, const TTerminalConfig &pages, const TTankTables &pagesTables,
                       QWidget *parent)
    : QDialog(parent), m_library(library), m_pages(pages), m_pagesTables(pagesTables)
{
    setWindowTitle(QStringLiteral("Архив станций"));
    setObjectName(QStringLiteral("fmLibrary"));
    resize(980, 600);

    auto *filterLabel = new QLabel(QStringLiteral("&Станция:"), this);
    eFilter = new QLineEdit(this);
    eFilter->setObjectName(QStringLiteral("eFilter"));
    eFilter->setPlaceholderText(QStringLiteral("фильтр по имени"));
    eFilter->setClearButtonEnabled(true);
    filterLabel->setBuddy(eFilter);
    lbStations = new QListWidget(this);
    lbStations->setObjectName(QStringLiteral("lbStations"));
    lbStations->setAccessibleName(QStringLiteral("Станции"));

    auto *revLabel = new QLabel(QStringLiteral("&Ревизии (две выбранные сравниваются между собой):"), this);
    lvRevisions = new QTreeWidget(this);
    lvRevisions->setObjectName(QStringLiteral("lvRevisions"));
    lvRevisions->setColumnCount(ColumnCount);
    lvRevisions->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Автор"), QStringLiteral("Что")});
    lvRevisions->setRootIsDecorated(false);
    // Lets the user mark two revisions; showDifferences handles one, two or more.
    lvRevisions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvRevisions->header()->setSectionResizeMode(ColWhat, QHeaderView::Stretch);
    revLabel->setBuddy(lvRevisions);

    lblDetails = new QLabel(this);
    lblDetails->setObjectName(QStringLiteral("lblDetails"));
    lblDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDetails->setWordWrap(true);
    lblDetails->setAccessibleName(QStringLiteral("Подробности ревизии"));

    lblDiff = new QLabel(this);
    lblDiff->setObjectName(QStringLiteral("lblDiff"));
    mDiff = new QPlainTextEdit(this);
    mDiff->setObjectName(QStringLiteral("mDiff"));
    mDiff->setReadOnly(true);
    mDiff->setAccessibleName(QStringLiteral("Различия"));
    lblDiff->setBuddy(mDiff);

    btnOpen = new QPushButton(QStringLiteral("&Открыть"), this);
    btnWrite = new QPushButton(QStringLiteral("&Записать в контроллер"), this);
    btnComparePages = new QPushButton(QStringLiteral("Сравнить со &страницами"), this);
    btnCompareStation = new QPushButton(QStringLiteral("Сравнить с &другой станцией…"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnComparePages->setObjectName(QStringLiteral("btnComparePages"));
    btnCompareStation->setObjectName(QStringLiteral("btnCompareStation"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Buttons in a dialog are auto-default unless told otherwise, so Enter in the filter field
    // could press one. Opening and writing are taken out of that.
    btnOpen->setAutoDefault(false);
    btnWrite->setAutoDefault(false);

    auto *left = new QWidget(this);
    auto *leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->addWidget(filterLabel);
    leftBox->addWidget(eFilter);
    leftBox->addWidget(lbStations);
    auto *right = new QWidget(this);
    auto *rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    rightBox->addWidget(revLabel);
    rightBox->addWidget(lvRevisions, 2);
    rightBox->addWidget(lblDetails);
    rightBox->addWidget(lblDiff);
    rightBox->addWidget(mDiff, 3);
    auto *split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 3);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnWrite);
    buttons->addStretch();
    buttons->addWidget(btnComparePages);
    buttons->addWidget(btnCompareStation);
    buttons->addWidget(btnClose);
    auto *box = new QVBoxLayout(this);
    box->addWidget(split);
    box->addLayout(buttons);

    // Kept in a member so that the question can be replaced. It gets station keys and must return
    // one of them, or an empty string to give up.
    AskStation = [this](const QStringList &others) {
        QStringList labels;
        for (const QString &key : others)
            labels << Library::StationLabel(m_names.value(key), key);
        bool ok = false;
        const QString s = QInputDialog::getItem(this, QStringLiteral("Сравнить с другой станцией"),
                                                QStringLiteral("Станция:"), labels, 0, false, &ok);
        // The labels run parallel to the keys, so the position of the chosen label leads back to
        // its key. A text that isn't found gives −1, for which value() returns an empty string.
        return ok ? others.value(int(labels.indexOf(s))) : QString();
    };

    connect(eFilter, &QLineEdit::textChanged, this, [this] { fillStations(); });
    connect(lbStations, &QListWidget::currentRowChanged, this, [this] { fillRevisions(); });
    connect(lvRevisions, &QTreeWidget::itemSelectionChanged, this, [this] { showDifferences(); });
    connect(btnComparePages, &QPushButton::clicked, this, [this] { compareWithPages(); });
    connect(btnCompareStation, &QPushButton::clicked, this, [this] { compareWithStation(); });
    // The choice is stored before accept(), as the caller may look at it as soon as the dialog
    // ends. Closing by "Закрыть" rejects the dialog and leaves m_choice alone.
    connect(btnOpen, &QPushButton::clicked, this, [this] {
        m_choice = TChoice::Open;
        accept();
    });
    connect(btnWrite, &QPushButton::clicked, this, [this] {
        m_choice = TChoice::Write;
        accept();
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // Stations and names are read once, on opening. Filtering then works on these copies, without
    // asking the library for the names at each keystroke.
    m_stations = m_library.Stations();
    for (const QString &key : std::as_const(m_stations))
        m_names.insert(key, Library::StationName(m_library, key));
    fillStations();
}

// The key from the item's data, not its label. Empty when no row is current, which the other
// methods take as no station chosen.
QString TfmLibrary::ChosenStation() const
{
    const QListWidgetItem *item = lbStations->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Falls back to the top row when nothing is selected, so a station with a history still yields a
// revision. Empty just when the list has no rows.
QString TfmLibrary::ChosenRevision() const
{
    const QList<QTreeWidgetItem *> chosen = lvRevisions->selectedItems();
    const QTreeWidgetItem *item = chosen.isEmpty() ? lvRevisions->topLevelItem(0) : chosen.first();
    return item ? item->data(ColWhen, Qt::UserRole).toString() : QString();
}

// Rebuilds the list for the filter and keeps the chosen station if it still matches; otherwise the
// first match becomes current.
void TfmLibrary::fillStations()
{
    // Read before clear(), which removes the item that holds the key.
    const QString keep = ChosenStation();
    const QString filter = eFilter->text().trimmed();
    lbStations->clear();
    int again = 0;
    for (const QString &key : std::as_const(m_stations)) {
        const QString name = m_names.value(key);
        // A station passes if the filter occurs in its key or in its name, in either case of
        // letters. An empty filter lets them all through.
        if (!filter.isEmpty() && !key.contains(filter, Qt::CaseInsensitive) && !name.contains(filter, Qt::CaseInsensitive))
            continue;
        auto *item = new QListWidgetItem(Library::StationLabel(name, key), lbStations);
        item->setData(Qt::UserRole, key);
        // The item has just been appended, so its row is the count less one: as the third match it
        // gets row 2.
        if (key == keep)
            again = lbStations->count() - 1;
    }
    lbStations->setCurrentRow(again);
    // Selecting a row normally fills the revisions through the signal, but an empty list has no
    // row to select. The direct call covers that case, so the buttons and the label still get set.
    fillRevisions();
}

// Lists the chosen station's revisions, enables the buttons to suit and selects the top revision.
// Without a station it disables them and says that the library has none, or none that match the
// filter.
void TfmLibrary::fillRevisions()
{
    lvRevisions->clear();
    const QString key = ChosenStation();
    const bool any = !key.isEmpty();
    btnOpen->setEnabled(any);
    btnWrite->setEnabled(any);
    btnComparePages->setEnabled(any);
    // Counts all the stations, not the filtered ones, since compareWithStation offers those hidden
    // by the filter too.
    btnCompareStation->setEnabled(any && m_stations.size() > 1);
    if (!any) {
        lblDiff->setText(QStringLiteral("В библиотеке нет станций") + (eFilter->text().isEmpty() ? QString()
                                                                           : QStringLiteral(" с таким именем")));
        mDiff->clear();
        return;
    }
    // The rows keep the order of the log, and the rest of the dialog reads a lower row as an older
    // revision, so the log must come newest first.
    for (const Library::TRevision &r : m_library.Log(key)) {
        auto *item = new QTreeWidgetItem(lvRevisions);
        item->setText(ColWhen, r.When.toString(QLatin1String(TimeForm)));
        item->setText(ColAuthor, r.Author);
        item->setText(ColWhat, r.Summary);
        // The id sits in the date column's user data and the note in that of ColWhat;
        // showDifferences and ChosenRevision read them from there.
        item->setData(ColWhen, Qt::UserRole, r.Id);
        // The details: the revision's id, and a note's words (a stopped write).
        QString body = r.Body.trimmed();
        // A note is kept just when the body's last line names the station, and that line is cut
        // off: "Стоп" followed by "Станция: А" leaves "Стоп". A body of the station line alone
        // leaves an empty note, which isn't shown.
        if (body.section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("Станция: ")))
            item->setData(ColWhat, Qt::UserRole, body.section(QLatin1Char('\n'), 0, -2).trimmed());
        item->setToolTip(ColWhat, r.Body.trimmed());
    }
    lvRevisions->resizeColumnToContents(ColWhen);
    lvRevisions->resizeColumnToContents(ColAuthor);
    if (QTreeWidgetItem *first = lvRevisions->topLevelItem(0))
        first->setSelected(true);
    // Selecting the first row has already run this through the signal. For a station with an empty
    // log nothing was selected, and this call clears the previous station's text.
    showDifferences();
}

// The order of the arguments sets the direction: the differences are read as changes from before
// to after, and the title should name them in that order.
void TfmLibrary::showList(const QString &title, const Library::TSnapshot &before, const Library::TSnapshot &after)
{
    lblDiff->setText(title);
    mDiff->setPlainText(lines(Library::CompareSnapshots(before, after)));
}

// Compares the selected revisions, or a single one with its predecessor, and describes the newer
// of the pair. It runs at each change of selection and so also replaces the text left by the
// compare buttons.
void TfmLibrary::showDifferences()
{
    const QString key = ChosenStation();
    QList<QTreeWidgetItem *> chosen = lvRevisions->selectedItems();
    if (key.isEmpty() || chosen.isEmpty()) {
        mDiff->clear();
        lblDetails->clear();
        lblDiff->setText(QStringLiteral("Выберите ревизию"));
        return;
    }
    // The order of selectedItems() isn't one to rely on, so the rows are sorted by position, the
    // lowest and therefore oldest first.
    std::sort(chosen.begin(), chosen.end(), [this](QTreeWidgetItem *x, QTreeWidgetItem *y) {
        return lvRevisions->indexOfTopLevelItem(x) > lvRevisions->indexOfTopLevelItem(y); // older first
    });
    QTreeWidgetItem *newer = chosen.last();
    // With several selected, just the two ends count: rows 0, 2 and 5 compare row 5 with row 0. A
    // single row 3 is compared with row 4 below it. Below the last row there is no item, and the
    // null pointer marks the station's first revision.
    QTreeWidgetItem *older = chosen.size() > 1 ? chosen.first()
                                               : lvRevisions->topLevelItem(lvRevisions->indexOfTopLevelItem(newer) + 1);
    const auto id = [](QTreeWidgetItem *i) { return i->data(ColWhen, Qt::UserRole).toString(); };
    QString details = QStringLiteral("Ревизия %1, %2, %3").arg(id(newer), newer->text(ColAuthor), newer->text(ColWhen));
    const QString note = newer->data(ColWhat, Qt::UserRole).toString();
    if (!note.isEmpty())
        details += QLatin1Char('\n') + note;
    lblDetails->setText(details);
    const Library::TSnapshot after = m_library.Files(key, id(newer));
    // With no predecessor, an empty snapshot stands on the left, so the whole first revision is
    // listed as differences.
    if (!older) {
        showList(QStringLiteral("Первая ревизия станции: отличия от пустой конфигурации"), {}, after);
        return;
    }
    showList(QStringLiteral("Различия: %1 → %2").arg(revisionName(older), revisionName(newer)),
             m_library.Files(key, id(older)), after);
}

// Sets the chosen revision against the configuration and tank tables the dialog was given on
// opening. Those are already in parsed form, so the revision is brought to the same form first.
void TfmLibrary::compareWithPages()
{
    const QString key = ChosenStation(), rev = ChosenRevision();
    if (key.isEmpty() || rev.isEmpty())
        return;
    TTerminalConfig a;
    TTankTables ta;
    // Fills a and ta from the revision's files; both must be ready before CompareStations reads
    // them.
    Library::FromSnapshot(m_library.Files(key, rev), a, ta);
    lblDiff->setText(QStringLiteral("Различия: ревизия → страницы"));
    mDiff->setPlainText(lines(Library::CompareStations(a, ta, m_pages, m_pagesTables)));
}

// Compares the chosen revision of this station, which may be an old one, with the current state of
// another. Cancelling the question leaves the text on display as it was.
void TfmLibrary::compareWithStation()
{
    const QString key = ChosenStation(), rev = ChosenRevision();
    // A copy, since the chosen station is taken out of it and m_stations must stay whole for the
    // list.
    QStringList others = m_stations;
    others.removeAll(key);
    if (key.isEmpty() || rev.isEmpty() || others.isEmpty())
        return;
    const QString other = AskStation(others);
    // AskStation can be replaced, so its answer is checked against the keys offered before the
    // library is asked for that station.
    if (other.isEmpty() || !others.contains(other))
        return;
    showList(QStringLiteral("Различия: %1 → %2 (текущая ревизия)")
                 .arg(Library::StationLabel(m_names.value(key), key), Library::StationLabel(m_names.value(other), other)),
             m_library.Files(key, rev), m_library.Current(other));
}
