// Texts the window shows whole in the fonts the machine has: the page tree,
// the grids' cells, titles and choice boxes, the preview's and the connection
// dialog's lists, the check list and the dialogs' titles. Each check measures
// the text in the font it is drawn in and adds what the style draws around
// it. Every check runs with the window maximised on a laptop's 1024×700
// screen and on a 1920×1080 one.
#include "ConfigPages.h"
#include "GridDelegates.h"
#include "GridModels.h"
#include "TextFit.h"
#include "QtTranslations.h"
#include "UfmCheck.h"
#include "UfmConn.h"
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "UfmTankCalibration.h"
#include "common/ModalCatcher.h"
#include "common/WindowWithStation.h"
#include "config/ConfigCheck.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTreeView>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScopeGuard>
#include <QTimer>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {

int advance(const QFont &font, const QString &text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The room an item view leaves for a cell's text: the style's text margin on
// each side of it, as the view draws it.
int textRoom(const QAbstractItemView *view, const QRect &cell)
{
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return cell.width() - 2 * margin;
}

// A cell of view shows text whole: the text is the cell's, its advance fits
// the room, and the cell lies inside the view's visible area.
void verifyCellShows(QAbstractItemView *view, const QModelIndex &index, const QString &text, int decoration = 0)
{
    QCOMPARE(index.data().toString(), text);
    view->scrollTo(index);
    const QRect cell = view->visualRect(index);
    const int room = textRoom(view, cell) - decoration;
    const int needs = advance(view->font(), text);
    QVERIFY2(room >= needs, qPrintable(QStringLiteral("«%1» needs %2 px, its cell leaves %3").arg(text).arg(needs).arg(room)));
    QVERIFY2(cell.left() >= 0 && cell.right() < view->viewport()->width(),
             qPrintable(QStringLiteral("«%1»: cell %2..%3 outside the view's %4 px")
                            .arg(text).arg(cell.left()).arg(cell.right()).arg(view->viewport()->width())));
}

// A cell of view whose text wraps shows it whole: its lines, each within the
// room the cell leaves, take no more than the cell's height.
void verifyWrappedCellShows(QAbstractItemView *view, const QModelIndex &index, const QString &text)
{
    QCOMPARE(index.data().toString(), text);
    view->scrollTo(index);
    QCoreApplication::processEvents();
    const QRect cell = view->visualRect(index);
    const int room = textRoom(view, cell);
    const QRect needs = QFontMetrics(view->font()).boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text);
    QVERIFY2(needs.width() <= room && needs.height() <= cell.height(),
             qPrintable(QStringLiteral("«%1» needs %2×%3 px, its cell leaves %4×%5")
                            .arg(text).arg(needs.width()).arg(needs.height()).arg(room).arg(cell.height())));
    QVERIFY2(cell.left() >= 0 && cell.right() < view->viewport()->width(),
             qPrintable(QStringLiteral("«%1»: cell %2..%3 outside the view's %4 px")
                            .arg(text).arg(cell.left()).arg(cell.right()).arg(view->viewport()->width())));
}

// The screen named by the global data's size ("1024×700").
QScreen *screenOfSize(const QString &size)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        const QSize s = screen->geometry().size();
        if (QStringLiteral("%1×%2").arg(s.width()).arg(s.height()) == size)
            return screen;
    }
    return nullptr;
}

// A column's title shows whole: its section is at least as wide as the title
// with the style's header margins on both sides.
void verifyTitleShows(QHeaderView *header, int section, const QString &title)
{
    QCOMPARE(header->model()->headerData(section, Qt::Horizontal).toString(), title);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int needs = advance(header->font(), title) + 2 * margin;
    QVERIFY2(header->sectionSize(section) >= needs,
             qPrintable(QStringLiteral("title «%1» needs %2 px, its section is %3")
                            .arg(title).arg(needs).arg(header->sectionSize(section))));
}

// A window holds its title in the title bar: the title in the application's
// font, bold as title bars mostly draw it, with room for an icon and at
// least two buttons about as wide as the bar is high. A title longer than the
// screen takes the screen's width.
void verifyTitleFits(QWidget *window, const QString &title)
{
    QCOMPARE(window->windowTitle(), title);
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int bar = 2 * QFontMetrics(bold).height();
    const int needs = qMin(advance(bold, title) + 3 * bar, window->screen()->availableGeometry().width());
    QVERIFY2(window->width() >= needs && window->minimumWidth() >= needs,
             qPrintable(QStringLiteral("title «%1» needs %2 px, the window is %3 (at least %4)")
                            .arg(title).arg(needs).arg(window->width()).arg(window->minimumWidth())));
}

} // namespace

class TstTextFit : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<TfmMain> w;

    // A station with gauges and dispenser controllers on both RS-485 lines
    // and a fuel with the longest name its field keeps.
    static TTerminalConfig station()
    {
        TTerminalConfig c = CleanStation();
        c.tanks[1].adapter_comport_no = 3; // RS485-2
        c.pumps[1].adapter_comport_no = 2; // RS485-1
        c.tanks[2].hmin = -32768;
        StrToField(QStringLiteral("ДТ-Зимнее"), c.fuels[2].name, 9);
        return c;
    }

    QString writeCfg(const QString &name, const TTerminalConfig &config)
    {
        return WriteStationCfg(tmp.path(), name, config);
    }

    void openWithStation()
    {
        OpenWindowWithStation(w, tmp.path(), station());
        QCOMPARE(w->Pages->dsTank->rowCount(), 16);
        maximiseOnScreen();
    }

    // The window maximised on the screen the global data names, as a user
    // moves it there and maximises it.
    void maximiseOnScreen()
    {
        QFETCH_GLOBAL(QString, screen);
        QScreen *target = screenOfSize(screen);
        QVERIFY2(target, qPrintable(screen));
        w->windowHandle()->setScreen(target);
        w->move(target->availableGeometry().topLeft());
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        QTRY_COMPARE(w->screen(), target);
        QTRY_COMPARE(w->frameGeometry(), target->availableGeometry());
        QCoreApplication::processEvents();
    }

    void clickTool(QAction *action)
    {
        QWidget *button = w->Actions->ToolBar->widgetForAction(action);
        QVERIFY(button && button->isEnabled());
        User::clickTool(w->Actions->ToolBar, action);
    }

    QTableView *showGrid(const QString &node)
    {
        User::clickNode(w->tsConfig->tvConfig, node);
        QTableView *grid = w->tsConfig->pcConfig->currentWidget()->findChild<QTableView *>();
        return grid;
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1024×700") << QStringLiteral("1024×700");
        QTest::newRow("1920×1080") << QStringLiteral("1920×1080");
    }

    // Qt's own texts in Russian, as the program installs them.
    void initTestCase() { InstallQtTranslations(); }

    void init() { openWithStation(); }
    void cleanup() { w.reset(); }

    // The tree keeps its drawn width as the least and shows its longest item whole.
    void treeShowsEveryItem()
    {
        QTreeWidget *tree = w->tsConfig->tvConfig;
        QVERIFY(tree->width() >= 185);
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QModelIndex index = tree->indexFromItem(*it);
            verifyCellShows(tree, index, (*it)->text(0));
        }
    }

    void cellShowsItsText_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("tank gauge on RS485-1") << "Резервуары" << 0 << int(TTankModel::AdapterPort) << "RS485-1";
        QTest::newRow("tank gauge on RS485-2") << "Резервуары" << 1 << int(TTankModel::AdapterPort) << "RS485-2";
        QTest::newRow("tank fuel") << "Резервуары" << 2 << int(TTankModel::FuelIdx) << "ДТ-Зимнее";
        QTest::newRow("tank gauge type") << "Резервуары" << 0 << int(TTankModel::AdapterType) << "Start Italiano";
        QTest::newRow("tank hmin") << "Резервуары" << 2 << int(TTankModel::HMin) << "-32768";
        QTest::newRow("dispenser on RS485-2") << "ТРК" << 0 << int(TPumpModel::AdapterPort) << "RS485-2";
        QTest::newRow("dispenser on RS485-1") << "ТРК" << 1 << int(TPumpModel::AdapterPort) << "RS485-1";
        QTest::newRow("nozzle's tank") << "ТРК" << 1 << int(TPumpModel::P1) << "3 [ДТ-Зимнее]";
    }

    void cellShowsItsText()
    {
        QFETCH(QString, node);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QTableView *grid = showGrid(node);
        QVERIFY(grid);
        verifyCellShows(grid, grid->model()->index(row, column), text);
    }

    // The calibration cell shows its table's state beside its button, the
    // longest state too.
    void tableCellShowsItsTextBesideTheButton()
    {
        QTableView *grid = showGrid(QStringLiteral("Резервуары"));
        auto *tanks = static_cast<TTankModel *>(grid->model());
        const QModelIndex index = grid->model()->index(0, TTankModel::Tbl);
        const int button = TButtonDelegate::buttonRect(grid->visualRect(index)).width();
        QVERIFY(button >= 16);
        for (const TTankModel::TTableState state : {TTankModel::TTableState::NotRead, TTankModel::TTableState::Read,
                                                     TTankModel::TTableState::Edited, TTankModel::TTableState::NotUsed}) {
            tanks->setTableState(0, state);
            verifyCellShows(grid, index, TTankModel::TableStateText(state), button);
        }
    }

    // A choice cell opened as the user opens it is a combo box as wide as its
    // widest choice needs.
    void choiceBoxHoldsItsWidestChoice_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("widest");
        QTest::newRow("tank gauge port") << "Резервуары" << 1 << int(TTankModel::AdapterPort) << "RS485-2";
        QTest::newRow("tank fuel") << "Резервуары" << 0 << int(TTankModel::FuelIdx) << "ДТ-Зимнее";
        QTest::newRow("tank gauge type") << "Резервуары" << 0 << int(TTankModel::AdapterType) << "Сенсор (Modbus)";
        QTest::newRow("dispenser port") << "ТРК" << 0 << int(TPumpModel::AdapterPort) << "RS485-2";
        QTest::newRow("dispenser type") << "ТРК" << 0 << int(TPumpModel::AdapterType) << "Slavutich";
        QTest::newRow("nozzle") << "ТРК" << 0 << int(TPumpModel::P2) << "3 [ДТ-Зимнее]";
    }

    void choiceBoxHoldsItsWidestChoice()
    {
        QFETCH(QString, node);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, widest);
        QTableView *grid = showGrid(node);
        QVERIFY(grid);
        auto *combo = qobject_cast<QComboBox *>(User::editCell(grid, row, column));
        QVERIFY(combo);
        QVERIFY(combo->findText(widest) >= 0);
        // The box's own size hint measures all its items with its frame and arrow.
        QVERIFY2(combo->width() >= combo->sizeHint().width(),
                 qPrintable(QStringLiteral("the box is %1 px, its items need %2")
                                .arg(combo->width()).arg(combo->sizeHint().width())));
        const int arrow = combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
        QVERIFY(combo->width() >= advance(combo->font(), widest) + arrow);
    }

    void gridTitleShows_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("title");
        QTest::newRow("fuel code") << "Виды топлива" << int(TFuelModel::Code) << "Код";
        QTest::newRow("fuel name") << "Виды топлива" << int(TFuelModel::Name) << "Наименование";
        QTest::newRow("tank fuel") << "Резервуары" << int(TTankModel::FuelIdx) << "Вид топлива";
        QTest::newRow("tank hmin") << "Резервуары" << int(TTankModel::HMin) << "Hmin";
        QTest::newRow("tank hmax") << "Резервуары" << int(TTankModel::HMax) << "Hmax";
        QTest::newRow("gauge port") << "Резервуары" << int(TTankModel::AdapterPort) << "Порт";
        QTest::newRow("gauge address") << "Резервуары" << int(TTankModel::AdapterAdr) << "Адрес";
        QTest::newRow("calibration") << "Резервуары" << int(TTankModel::Tbl) << "Град. табл.";
        QTest::newRow("controller port") << "ТРК" << int(TPumpModel::AdapterPort) << "Порт";
        QTest::newRow("controller address") << "ТРК" << int(TPumpModel::AdapterAdr) << "Адрес";
    }

    void gridTitleShows()
    {
        QFETCH(QString, node);
        QFETCH(int, column);
        QFETCH(QString, title);
        QTableView *grid = showGrid(node);
        QVERIFY(grid);
        verifyTitleShows(grid->horizontalHeader(), column, title);
    }

    // The compare preview lists a difference on the station page with the
    // page's name whole; the dialog holds its title, which names the file.
    void previewShowsThePageWhole()
    {
        TTerminalConfig other = station();
        StrToField(QStringLiteral("АЗС №4"), other.azsinfo.name, 19);
        const QString name = QStringLiteral("станция-%1.cfg").arg(QString(80, QLatin1Char('x')));
        const QString cfg = writeCfg(name, other);
        w->Files->ChooseFile = [cfg](bool) { return cfg; };
        bool seen = false;
        ModalCatcher catcher([&](QWidget *dialog) {
            auto *preview = qobject_cast<TfmPreview *>(dialog);
            if (!preview)
                return;
            seen = true;
            const auto close = qScopeGuard([preview] { preview->reject(); });
            QTreeWidget *list = preview->lvDifferences;
            QVERIFY(list->topLevelItemCount() >= 1);
            QTreeWidgetItem *item = list->topLevelItem(0);
            verifyCellShows(list, list->indexFromItem(item, 0), QStringLiteral("Регистрационная информация"));
            verifyTitleShows(list->header(), 0, QStringLiteral("Страница"));
            verifyTitleFits(preview, QStringLiteral("Сравнение с файлом %1").arg(name));
        });
        // A click on "Сравнить", then on the item of its drop-down menu.
        QTimer menuWatch;
        menuWatch.setInterval(10);
        connect(&menuWatch, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            menuWatch.stop();
            User::click(menu, menu->actionGeometry(w->Actions->acCompareWithFile).center());
        });
        menuWatch.start();
        clickTool(w->Actions->acCompare);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 5000);
    }

    // The connection dialog holds its title and each column title of its port list.
    void connectionDialogShowsItsTitles_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("title");
        QTest::newRow("number") << int(TfmConn::colNumber) << "№";
        QTest::newRow("device") << int(TfmConn::colDevice) << "Устройство";
        QTest::newRow("description") << int(TfmConn::colDescription) << "Описание";
        QTest::newRow("manufacturer") << int(TfmConn::colManufacturer) << "Изготовитель";
        QTest::newRow("serial number") << int(TfmConn::colSerialNumber) << "Серийный номер";
    }

    void connectionDialogShowsItsTitles()
    {
        QFETCH(int, column);
        QFETCH(QString, title);
        TSerialPortInfo port;
        port.Device = QStringLiteral("/dev/ttyUSB0");
        port.Description = QStringLiteral("FT232R USB UART");
        port.Manufacturer = QStringLiteral("FTDI");
        port.SerialNumber = QStringLiteral("A50285BI");
        port.StableName = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        w->EnumeratePorts = [port] { return QList<TSerialPortInfo>{port}; };
        bool seen = false;
        ModalCatcher catcher([&](QWidget *dialog) {
            auto *conn = qobject_cast<TfmConn *>(dialog);
            if (!conn)
                return;
            seen = true;
            const auto close = qScopeGuard([conn] { conn->reject(); });
            QVERIFY(conn->lvPorts->topLevelItemCount() == 1);
            verifyTitleShows(conn->lvPorts->header(), column, title);
            QTreeWidgetItem *item = conn->lvPorts->topLevelItem(0);
            if (!item->text(column).isEmpty())
                verifyCellShows(conn->lvPorts, conn->lvPorts->indexFromItem(item, column), item->text(column));
            verifyTitleFits(conn, QStringLiteral("Настройки подключения"));
        });
        clickTool(w->Actions->acConfig);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 5000);
    }

    // The calibration editor, opened by the cell's button, holds its title.
    void calibrationEditorHoldsItsTitle()
    {
        QTableView *grid = showGrid(QStringLiteral("Резервуары"));
        bool seen = false;
        ModalCatcher catcher([&](QWidget *dialog) {
            auto *editor = qobject_cast<TfmTankCalibration *>(dialog);
            if (!editor)
                return;
            seen = true;
            const auto close = qScopeGuard([editor] { editor->reject(); });
            verifyTitleFits(editor, QStringLiteral("Р#1: Градуировочная таблица"));
        });
        const QRect cell = grid->visualRect(grid->model()->index(0, TTankModel::Tbl));
        User::clickCell(grid, 0, TTankModel::Tbl, QPoint(cell.width() - 6, cell.height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(seen, 5000);
    }

    // One column of each grid takes the room the window gives; the others
    // keep the widths that fit their texts. At the window's least size the
    // stretched column keeps its fitted width and the grid scrolls sideways.
    void gridColumnStretchesWithTheWindow_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("stretched");
        QTest::newRow("fuels: name") << "Виды топлива" << int(TFuelModel::Name);
        QTest::newRow("tanks: gauge type") << "Резервуары" << int(TTankModel::AdapterType);
        QTest::newRow("dispensers: controller type") << "ТРК" << int(TPumpModel::AdapterType);
    }

    void gridColumnStretchesWithTheWindow()
    {
        QFETCH(QString, node);
        QFETCH(int, stretched);
        QTableView *grid = showGrid(node);
        QVERIFY(grid);
        QHeaderView *header = grid->horizontalHeader();
        const auto widths = [header] {
            QList<int> list;
            for (int c = 0; c < header->count(); ++c)
                list << header->sectionSize(c);
            return list;
        };
        const QList<int> wide = widths();
        const int room = grid->viewport()->width();

        // The least window: the others keep their widths, the stretched one narrows.
        w->showNormal();
        QTRY_VERIFY(!w->isMaximized());
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        w->resize(least);
        QTRY_COMPARE(w->size(), least);
        QCoreApplication::processEvents();
        const QList<int> narrow = widths();
        for (int c = 0; c < header->count(); ++c) {
            if (c != stretched)
                QCOMPARE(narrow[c], wide[c]);
        }
        // Maximised, it took what the others left, or kept its fitted width
        // where they leave less (the grid scrolls then).
        const int others = header->length() - narrow[stretched];
        QCOMPARE(wide[stretched], qMax(narrow[stretched], room - others));
        QVERIFY(header->length() >= grid->viewport()->width());
        // Every choice of the stretched column still shows whole.
        const QStringList items = static_cast<TGridModel *>(grid->model())->choiceList(stretched).items;
        for (int row = 0; row < grid->model()->rowCount() && !items.isEmpty(); ++row) {
            const QString text = grid->model()->index(row, stretched).data().toString();
            if (!text.isEmpty())
                verifyCellShows(grid, grid->model()->index(row, stretched), text);
        }

        // Maximised again: as wide as before.
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        QTRY_COMPARE(widths(), wide);
    }

    // The check list's "Что не так" wraps a long finding onto more lines.
    void checkListShowsLongFindingsWhole()
    {
        TTerminalConfig none = station();
        for (auto &fuel : none.fuels)
            fuel.active = 0;
        for (auto &tank : none.tanks)
            tank.active = 0;
        for (auto &pump : none.pumps)
            pump.active = 0;
        const QString cfg = writeCfg(QStringLiteral("none.cfg"), none);
        w->Files->ChooseFile = [cfg](bool) { return cfg; };
        clickTool(w->Actions->acLoadFromFile);
        QCOMPARE(w->Document->Name(), QStringLiteral("none.cfg"));
        clickTool(w->Actions->acCheck);
        QTreeWidget *list = w->CheckList->lvCheck;
        QTRY_VERIFY(list->isVisible());
        QCoreApplication::processEvents();
        bool longOne = false;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QModelIndex index = list->indexFromItem(list->topLevelItem(row), TfmCheck::ColText);
            const QString text = index.data().toString();
            longOne = longOne || advance(list->font(), text) > textRoom(list, list->visualRect(index));
            verifyWrappedCellShows(list, index, text);
        }
        // On the small screen the empty-station warning is longer than its column: it wraps.
        QFETCH_GLOBAL(QString, screen);
        if (screen == QLatin1String("1024×700"))
            QVERIFY(longOne);
    }

    // The write's preview: a long warning and long values "В контроллере"
    // and "Станет" wrap within their columns.
    void previewWrapsLongTexts()
    {
        TTerminalConfig none;
        ResetConfig(none);
        const TFindings warnings = CheckConfig(none, CleanTables());
        QVERIFY(!warnings.isEmpty());
        TDifference organization;
        organization.Ref = {TPage::Station, -1, QStringLiteral("organization")};
        organization.Page = QStringLiteral("Регистрационная информация");
        organization.Column = QStringLiteral("Организация");
        organization.Old = QStringLiteral("Общество с ограниченной ответственностью «Тарн-Ойл Северо-Запад»");
        organization.New = QStringLiteral("Общество с ограниченной ответственностью «Тарн-Ойл Центр» (Тверь)");
        TfmPreview preview(TfmPreview::WriteMode, w.get());
        preview.SetDifferences({organization}, QStringLiteral("В контроллере"), QStringLiteral("Станет"));
        preview.SetWarnings(warnings);
        preview.SetCanWrite(true);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QCoreApplication::processEvents();
        QTreeWidget *list = preview.lvWarnings;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QModelIndex index = list->indexFromItem(list->topLevelItem(row), 1);
            verifyWrappedCellShows(list, index, index.data().toString());
        }
        QTreeWidget *differences = preview.lvDifferences;
        verifyTitleShows(differences->header(), 3, QStringLiteral("В контроллере"));
        verifyTitleShows(differences->header(), 4, QStringLiteral("Станет"));
        QTreeWidgetItem *item = differences->topLevelItem(0);
        verifyWrappedCellShows(differences, differences->indexFromItem(item, 3), organization.Old);
        verifyWrappedCellShows(differences, differences->indexFromItem(item, 4), organization.New);
        verifyCellShows(differences, differences->indexFromItem(item, 0), organization.Page);
        preview.reject();
    }

    // Qt's own file dialog, opened by Ctrl+O: its places ("Компьютер", the
    // home folder) show whole beside the files, a folder's kind reads
    // "Папка", and the dialog lies within the screen.
    void fileDialogShowsItsPlacesWhole()
    {
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("stations")));
        w->Files->ChooseFile = nullptr; // the real dialog
        QStringList places;
        QString kind;
        ModalCatcher catcher([&](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            if (!files) {
                dialog->close();
                return;
            }
            const auto close = qScopeGuard([files] { files->reject(); });
            QCOMPARE(files->directory().absolutePath(), QDir(tmp.path()).absolutePath());
            const QRect free = files->screen()->availableGeometry();
            QVERIFY(free.contains(files->frameGeometry()));
            auto *sidebar = files->findChild<QListView *>(QStringLiteral("sidebar"));
            QVERIFY(sidebar && sidebar->isVisible());
            const int icon = sidebar->iconSize().width() + CellTextExtra(sidebar);
            for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
                const QModelIndex index = sidebar->model()->index(row, 0);
                places << index.data().toString();
                verifyCellShows(sidebar, index, index.data().toString(), icon);
            }
            auto *model = files->findChild<QFileSystemModel *>();
            QVERIFY(model);
            QModelIndex folder;
            QTRY_VERIFY((folder = model->index(tmp.filePath(QStringLiteral("stations")))).isValid());
            QTRY_VERIFY(!model->index(folder.row(), 2, folder.parent()).data().toString().isEmpty());
            kind = model->index(folder.row(), 2, folder.parent()).data().toString();
        });
        User::key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(catcher.count, 1);
        QVERIFY2(places.contains(QStringLiteral("Компьютер")), qPrintable(places.join(QStringLiteral(", "))));
        QCOMPARE(kind, QStringLiteral("Папка"));
    }

    // A message box sizes itself from its text: a short question under a
    // long title still holds the title.
    void messageBoxHoldsALongTitle()
    {
        const QString title = QStringLiteral("Р#16: Градуировочная таблица");
        QMessageBox box(QMessageBox::Question, title, QStringLiteral("Да?"), QMessageBox::Yes | QMessageBox::No,
                        w.get());
        FitTitle(&box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        verifyTitleFits(&box, title);
        // A title set later counts too.
        const QString longer = title + QStringLiteral(" (изменена)");
        box.setWindowTitle(longer);
        box.hide();
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        verifyTitleFits(&box, longer);
    }
};

QTEST_MAIN(TstTextFit)
#include "tst_textfit.moc"
