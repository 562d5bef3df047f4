/*
 * Joins a tree of page names, a caption bar and a stack of editor pages into one view of the
 * station document. Picking a tree node switches the stack and the caption. When the document is
 * cleared or replaced, the pages are emptied or filled first and a new saved baseline is taken
 * after that. An edit on a page, or a change of the document, renews the marks of changed values
 * and the Hmax warning. Comparisons store the pages over a copy of the configuration, so only
 * StoreEditor and EditTable write into the document's configuration or tables.
 */
#include "ConfigTab.h"

#include "ConfigPages.h"
#include "StationDocument.h"
#include "TextFit.h"
#include "UfmTankCalibration.h"
#include "config/ConfigDiff.h"
#include "config/Error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <cstring>

TConfigTab::TConfigTab(TStationDocument &document, QWidget *parent) : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("tsConfig"));
    tvConfig = new QTreeWidget(this);
    tvConfig->setObjectName(QStringLiteral("tvConfig"));
    tvConfig->setAccessibleName(QStringLiteral("tvConfig"));
    tvConfig->setHeaderHidden(true);
    tvConfig->setIndentation(19);
    tvConfig->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvConfig->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *captionBar = new QWidget(this);
    captionBar->setObjectName(QStringLiteral("CaptionBar"));
    captionBar->setFixedHeight(25);
    // A plain child widget paints its palette's Window colour only with this set; without it the
    // bar's colour below would not show.
    captionBar->setAutoFillBackground(true);
    QPalette barPalette = captionBar->palette();
    barPalette.setColor(QPalette::Window, palette().color(QPalette::Inactive, QPalette::Highlight));
    barPalette.setColor(QPalette::WindowText, palette().color(QPalette::Inactive, QPalette::HighlightedText));
    captionBar->setPalette(barPalette);
    lblConfigCaption = new QLabel(captionBar);
    lblConfigCaption->setObjectName(QStringLiteral("lblConfigCaption"));
    QFont bold = lblConfigCaption->font();
    bold.setBold(true);
    lblConfigCaption->setFont(bold);
    auto *barLayout = new QHBoxLayout(captionBar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->addWidget(lblConfigCaption);
    barLayout->addStretch(1);
    lblNoConfig = new QLabel(QStringLiteral("Конфигурация не прочитана"), captionBar);
    lblNoConfig->setObjectName(QStringLiteral("lblNoConfig"));
    lblNoConfig->setFont(bold);
    lblNoConfig->setToolTip(QStringLiteral("Чтение из контроллера не удалось или остановлено: страницы пусты. "
                                           "Считайте конфигурацию из контроллера или загрузите её из файла."));
    lblNoConfig->hide();
    barLayout->addWidget(lblNoConfig);
    connect(&m_document, &TStationDocument::noConfigChanged, lblNoConfig, &QWidget::setVisible);

    pcConfig = new QStackedWidget(this);
    pcConfig->setObjectName(QStringLiteral("pcConfig"));
    Pages = new TConfigPages(pcConfig, this);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(captionBar);
    right->addWidget(pcConfig);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(tvConfig);
    layout->addLayout(right);
    // Needs the pages in place: it selects the first node, and showNode then reads the title of
    // the page it shows.
    buildTree();
    connect(&m_document, &TStationDocument::cleared, this, [this] {
        Pages->ClearEditor();
        // Empty pages hold nothing to lose.
        SetSaved({});
    });
    // The pages are filled before SetSaved, which reads the baseline back from them. In the other
    // order the baseline would hold the previous pages' values and the new configuration would
    // look edited.
    connect(&m_document, &TStationDocument::replaced, this, [this](const QString &name) {
        Pages->ShowConfig(m_document.Config);
        SetSaved(name);
    });
    // Hmax edited, or a table read (by a save, or to check it) under an Hmax already lower.
    connect(Pages, &TConfigPages::edited, this, &TConfigTab::sayTableRowsCut);
    connect(&m_document, &TStationDocument::changed, this, &TConfigTab::sayTableRowsCut);
    // The marks of changed values follow every edit, save, read and load.
    connect(Pages, &TConfigPages::edited, this, &TConfigTab::ShowChanges);
    connect(&m_document, &TStationDocument::changed, this, &TConfigTab::ShowChanges);
}

void TConfigTab::ShowChanges()
{
    // Starts from the document's configuration, so whatever the pages do not store keeps the
    // document's value in the comparison.
    TTerminalConfig pages = m_document.Config;
    try {
        Pages->StoreValues(pages);
    } catch (const TError &) {
        return; // a value beyond 32 bits: the store that takes it says so
    }
    const TSavedState &saved = m_document.Saved();
    // Empty tables on both sides keep the tables out of these differences; the loop below compares
    // them itself.
    Pages->ShowChanges(CompareConfigs(saved.Config, TTankTables{}, pages, TTankTables{}));
    using TState = TTankModel::TTableState;
    TTankModel *tanks = Pages->dsTank;
    for (int row = 0; row < tanks->rowCount(); ++row) {
        const int i = tanks->slotIndex(row);
        if (i < 0 || i >= int(m_document.Tables.size()))
            continue;
        const TTankTable &now = m_document.Tables[size_t(i)];
        const TTankTable &was = saved.Tables[size_t(i)];
        // Volumes are compared only when both tables are loaded: the first test has already
        // settled the case where just one is.
        const bool differs = now.Loaded != was.Loaded
                             || (now.Loaded && std::memcmp(now.Volumes, was.Volumes, sizeof now.Volumes) != 0);
        // The order decides. An edited table shows as Edited even for a tank that is not active;
        // an inactive tank with an unedited table shows as NotUsed, though the table is loaded.
        TState state = TState::NotRead;
        if (now.Loaded && differs && now.Modified)
            state = TState::Edited;
        else if (tanks->intAt(row, TTankModel::Active) == 0)
            state = TState::NotUsed;
        else if (now.Loaded)
            state = TState::Read;
        tanks->setTableState(row, state);
    }
}

// Runs on every edit, but emits only when the list of cut tables differs from the last one sent.
// Hmax comes from the pages, so a value not yet stored in the document counts too. When the last
// cut table goes, the empty text is sent once.
void TConfigTab::sayTableRowsCut()
{
    QStringList cut;
    for (int i = 0; i < int(m_document.Tables.size()); ++i) {
        const TTankTable &table = m_document.Tables[size_t(i)];
        const auto levels = table.Loaded ? LevelsAboveHMax(table, Pages->TankHMax(i)) : std::nullopt;
        if (levels)
            cut << LevelsAboveHMaxText(*levels, i) + QStringLiteral(" не войдут в файл и в запись");
    }
    if (cut == m_rowsCut)
        return;
    m_rowsCut = cut;
    emit tableRowsCut(cut.isEmpty() ? QString() : QStringLiteral("Hmax ниже уровней таблицы: ") + cut.join(QStringLiteral("; ")));
}

void TConfigTab::buildTree()
{
    struct Node {
        const char *text;
        int level;
        int page;
    };
    static constexpr Node nodes[] = {
        {"Регистрационная информация", 1, 7},
        {"Конфигурация АЗС", 1, 0}, {"Виды топлива", 2, 0}, {"Резервуары", 2, 1}, {"ТРК", 2, 2},
        {"Устройства", 1, 3}, {"Модем", 2, 3}, {"Принтер", 2, 8},
        {"Связь", 1, 4}, {"Сервер", 2, 4}, {"Хост", 2, 5},
        {"Сервис", 1, 6}, {"Пользователи", 2, 6},
    };
    // The latest level 1 item, under which the level 2 items that follow are hung; the list must
    // therefore begin with a level 1 entry.
    QTreeWidgetItem *parent = nullptr;
    for (const Node &n : nodes) {
        auto *item = n.level == 1 ? new QTreeWidgetItem(tvConfig) : new QTreeWidgetItem(parent);
        item->setText(0, QString::fromUtf8(n.text));
        item->setData(0, Qt::UserRole, n.page);
        if (n.level == 1)
            parent = item;
    }
    tvConfig->expandAll();
    // 185 wide, or as wide as its longest item needs in the machine's font.
    tvConfig->setFixedWidth(TreeFitWidth(tvConfig, 185));
    connect(tvConfig, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) { showNode(node); });
    tvConfig->setCurrentItem(tvConfig->topLevelItem(0));
    // The signal comes only when the current item changes, so the direct call makes sure that page
    // and caption match the first node.
    showNode(tvConfig->topLevelItem(0));
}

void TConfigTab::showNode(QTreeWidgetItem *node)
{
    // The tree can report no current item; the first node's page is shown then.
    if (!node)
        node = tvConfig->topLevelItem(0);
    pcConfig->setCurrentIndex(node->data(0, Qt::UserRole).toInt());
    lblConfigCaption->setText(pcConfig->currentWidget()->windowTitle());
}

void TConfigTab::GoToField(const TFieldRef &where)
{
    QWidget *page = Pages->Page(where.Page);
    if (!page)
        return;
    // The page's own node: the last in tree order that shows it (a group shows its first page).
    const int index = pcConfig->indexOf(page);
    QTreeWidgetItem *node = nullptr;
    // For index 3 both "Устройства" and "Модем" match, and the later "Модем" is kept.
    for (QTreeWidgetItemIterator it(tvConfig); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == index)
            node = *it;
    }
    // The change of node shows the page through showNode, and FocusField needs that page to be
    // current.
    if (node)
        tvConfig->setCurrentItem(node);
    Pages->FocusField(where);
}

// Edits the document's table in place; index must be a valid slot. The Hmax from the page is set
// before the bytes are taken for comparison, so a new Hmax alone does not count as a change.
bool TConfigTab::EditTable(int index, const QString &iniPath, const std::function<TAnswer(const TQuestion &)> &ask)
{
    TTankTable &table = m_document.Tables[size_t(index)];
    table.HMax = Pages->TankHMax(index);
    const QByteArray before = table.ToBytes();
    EditTankTable(table, this, iniPath, ask);
    // A table filled by hand without being read counts as loaded from here on, so the marks and
    // the Hmax check take it in.
    if (table.Modified)
        table.Loaded = true;
    return table.ToBytes() != before;
}

void TConfigTab::StoreEditor()
{
    Pages->StoreEditor(m_document.Config);
}

// A TError from the pages passes to the caller, with the document still as it was. Taking the
// typing commits open edits in the pages, which is why this is not const.
TTerminalConfig TConfigTab::PagesConfig(bool takeTyping)
{
    TTerminalConfig pages = m_document.Config;
    if (takeTyping)
        Pages->StoreEditor(pages);
    else
        Pages->StoreValues(pages);
    return pages;
}

// With stored given, the pages are not asked, so edits made since it was built still differ from
// the baseline.
void TConfigTab::SetSaved(const QString &name, const TTerminalConfig *stored)
{
    TTerminalConfig saved = stored ? *stored : m_document.Config;
    if (!stored) {
        try {
            Pages->StoreValues(saved);
        } catch (const TError &) {
            // The failed store may have left the copy partly rebuilt, so it is replaced whole.
            saved = m_document.Config; // a value beyond 32 bits: it differs from anything stored
        }
    }
    m_document.SetSaved(name, saved);
}

// Typed text is asked about first, since StoreValues leaves it out and the comparison would miss
// it.
bool TConfigTab::HasUnsavedEdits() const
{
    if (Pages->HasTypedEdit())
        return true;
    TTerminalConfig pages = m_document.Config;
    try {
        Pages->StoreValues(pages);
    } catch (const TError &) {
        return true;
    }
    return m_document.HasUnsavedEdits(pages);
}

void TConfigTab::ShowAbovePages(QWidget *banner)
{
    // The column on the right: the caption, then the pages.
    if (auto *right = qobject_cast<QVBoxLayout *>(pcConfig->parentWidget()->layout()->itemAt(1)->layout()))
        right->insertWidget(1, banner);
}
