#pragma once
// The main window's configuration tab, the station document's view: the page
// tree beside the pages under their caption, with "Конфигурация не
// прочитана" there while the pages hold no configuration. The pages show the
// document's configuration (emptied when it is cleared, filled when it is
// replaced) and store into it; whether they differ from what it was last
// saved as is asked here, typing not yet taken included.
#include "config/FieldNames.h"
#include "MainQuestions.h"
#include "config/TerminalConfig.h"

#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TConfigPages;
class TStationDocument;

class TConfigTab : public QWidget {
    Q_OBJECT
public:
    explicit TConfigTab(TStationDocument &document, QWidget *parent = nullptr);

    QTreeWidget *tvConfig;
    QLabel *lblConfigCaption;
    QLabel *lblNoConfig;
    QStackedWidget *pcConfig;
    TConfigPages *Pages;

    // A banner between the caption and the pages (a hint for the first start).
    void ShowAbovePages(QWidget *banner);

    // The pages into the document's configuration.
    void StoreEditor();
    // The document's configuration with the pages stored over a copy, the
    // document untouched: as a write would store them (typing taken), or
    // with typing left where it is.
    [[nodiscard]] TTerminalConfig PagesConfig(bool takeTyping = true);
    // The document is saved as name: as the pages store it now, or as
    // stored from them before a transfer (edits made during it stay unsaved).
    void SetSaved(const QString &name, const TTerminalConfig *stored = nullptr);
    // The pages (typing not yet taken included) or the calibration tables
    // differ from what they were last read, loaded, written or saved as.
    bool HasUnsavedEdits() const;

    // Opens the calibration editor on the document's table index (read or
    // not), its top level from the tank's row; true when the table changed.
    bool EditTable(int index, const QString &iniPath, const std::function<TAnswer(const TQuestion &)> &ask);

    // Shows the field's page (this tab must show) and makes its cell or control current.
    void GoToField(const TFieldRef &where);

    // Marks what differs from what was last read, loaded or saved: the
    // pages' fields and cells, and each tank's state in the tables column.
    void ShowChanges();

signals:
    // Hmax lowered below levels that a table read or edited holds volumes at:
    // "Hmax ниже уровней таблицы: уровни 2960–3000 таблицы резервуара 2 не
    // войдут в файл и в запись"; empty once no table is cut so.
    void tableRowsCut(const QString &text);

private:
    void buildTree();
    void sayTableRowsCut();
    void showNode(QTreeWidgetItem *node);

    TStationDocument &m_document;
    QStringList m_rowsCut; // what tableRowsCut said last
};
