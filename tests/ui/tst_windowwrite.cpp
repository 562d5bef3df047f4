// Writing to a live controller from the window, as a user does it: edits are
// never lost without a question, and the title says what the pages hold.
// Runs the real window against tarn-emu; clicks tool buttons, tree nodes and
// controls, and types into whatever has the focus.
#include "ConfigPages.h"
#include "GridModels.h"
#include "UfmMain.h"
#include "UfmTankCalibration.h"
#include "GutterEdit.h"
#include "common/EmuProcess.h"
#include "common/ModalCatcher.h"
#include "config/TerminalConfig.h"
#include "terminal/ConfigFile.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalCommand.h"

#include <QAction>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

using namespace std::chrono_literals;

namespace {

// Answers the unsaved-edits question with the button of the given name, and
// any other box with its default; records what was asked.
std::function<void(QWidget *)> answer(const QString &button)
{
    return [button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->objectName() == QLatin1String("UnsavedEditsBox")) {
            auto *b = box->findChild<QPushButton *>(button);
            QVERIFY2(b, qPrintable(button));
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            w->close();
        }
    };
}

} // namespace

class TstWindowWrite : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<EmuProcess> emu;
    std::unique_ptr<TfmMain> w;

    [[nodiscard]] bool start(const QStringList &args = {})
    {
        emu = std::make_unique<EmuProcess>(args);
        if (!emu->start())
            return false;
        const QString ini = tmp.filePath(QStringLiteral("w.ini"));
        QFile::remove(ini);
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("ports/1"), emu->device());
        s.sync();
        w = std::make_unique<TfmMain>(ini);
        (void)QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 3000);
        w->show();
        if (!QTest::qWaitForWindowActive(w.get()))
            return false;
        return w->Terminal->IsOpen();
    }

    // The user's hands.
    void click(QAction *action)
    {
        QWidget *button = w->ToolBar1->widgetForAction(action);
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void openPage(const QString &node)
    {
        const auto items = w->tvConfig->findItems(node, Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY(!items.isEmpty());
        const QRect rect = w->tvConfig->visualItemRect(items.first());
        QTest::mouseClick(w->tvConfig->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(w->lblConfigCaption->text(), node);
    }
    void clickInto(QWidget *control)
    {
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 2, control->height() / 2));
        QTRY_VERIFY(QApplication::focusWidget() == control);
    }
    void clickCell(QTableView *grid, int row, int column)
    {
        const QRect rect = grid->visualRect(grid->model()->index(row, column));
        QVERIFY(rect.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Types text into the focus widget, a key a character (Cyrillic too).
    void type(const QString &text)
    {
        QVERIFY(QApplication::focusWidget());
        for (const QChar c : text) {
            QWidget *focus = QApplication::focusWidget();
            if (c.unicode() < 0x80) {
                QTest::keyClick(focus, char(c.unicode()));
            } else {
                QTest::sendKeyEvent(QTest::Press, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
    }
    void selectAllAndType(const QString &text)
    {
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        type(text);
    }
    // Reads the controller through the tool button; no question expected.
    void readFromController()
    {
        ModalCatcher none;
        click(w->acIcRead);
        QCOMPARE(none.count, 0);
        QCOMPARE(w->Pages->dsFuel->rowCount(), 10);
    }
    // Types a new station name on the station page.
    void editStationName(const QString &name)
    {
        openPage(QStringLiteral("Регистрационная информация"));
        clickInto(w->Pages->eAzsInfoAzs);
        selectAllAndType(name);
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), name);
    }
    static QString savedStationName(const QString &file)
    {
        TTerminalConfig config = EmptyConfig();
        TTankTables tables{};
        LoadFromFile(file, config, tables, QString());
        return FieldToStr(config.azsinfo.name, 19);
    }
    // What the user sees in a cell: its editor's text while one is open.
    static QString cellText(QTableView *grid, int row, int column)
    {
        const QModelIndex index = grid->model()->index(row, column);
        if (auto *edit = qobject_cast<QLineEdit *>(grid->indexWidget(index)))
            return edit->text();
        return index.data().toString();
    }

private slots:
    void init() { TTerminalCommand::Timeout = 5000ms; }
    void cleanup()
    {
        w.reset();
        emu.reset();
        TTerminalCommand::Timeout = 10000ms;
    }

    void titleShowsWhereThePagesCameFromAndTheirEdits()
    {
        QVERIFY(start());
        QCOMPARE(w->windowTitle(), QStringLiteral("tarn-conf v2.1.10"));
        QVERIFY(!w->isWindowModified());

        readFromController();
        QCOMPARE(w->windowTitle(), QStringLiteral("Контроллер COM1[*] - tarn-conf v2.1.10"));
        QVERIFY(!w->isWindowModified());

        editStationName(QStringLiteral("АЗС 8"));
        QVERIFY(w->isWindowModified());

        const QString file = tmp.filePath(QStringLiteral("station.cfg"));
        w->ChooseFile = [&](bool) { return file; };
        click(w->acWriteToFile);
        QCOMPARE(w->windowTitle(), QStringLiteral("station.cfg[*] - tarn-conf v2.1.10"));
        QVERIFY(!w->isWindowModified());
        QVERIFY(!w->HasUnsavedEdits());

        // A grid cell typed into counts before the cell is left.
        openPage(QStringLiteral("Виды топлива"));
        clickCell(w->Pages->DBGridEh4, 0, TFuelModel::Name);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        type(QStringLiteral("X"));
        QVERIFY(w->isWindowModified());

        ModalCatcher none;
        click(w->acIcWrite);
        QCOMPARE(none.count, 0);
        QCOMPARE(w->windowTitle(), QStringLiteral("Контроллер COM1[*] - tarn-conf v2.1.10"));
        QVERIFY(!w->isWindowModified());
    }

    void movingThroughCellsIsNoEdit()
    {
        QVERIFY(start());
        readFromController();
        openPage(QStringLiteral("Резервуары"));
        clickCell(w->Pages->grTank, 0, TTankModel::HMin);
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        openPage(QStringLiteral("Виды топлива"));
        clickCell(w->Pages->DBGridEh4, 1, TFuelModel::Code);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(!w->HasUnsavedEdits());
        ModalCatcher none;
        QVERIFY(w->close());
        QCOMPARE(none.count, 0);
    }

    void closingWithUnsavedEditsAsks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saves");
        QTest::newRow("cancel keeps the window and the edit") << "btnCancel" << false << false;
        QTest::newRow("discard closes") << "btnDiscardEdits" << true << false;
        QTest::newRow("save to a file, then close") << "btnSaveEdits" << true << true;
    }
    void closingWithUnsavedEditsAsks()
    {
        QFETCH(QString, button);
        QFETCH(bool, closes);
        QFETCH(bool, saves);
        QVERIFY(start());
        readFromController();
        editStationName(QStringLiteral("Новая"));
        const QString file = tmp.filePath(QStringLiteral("closing.cfg"));
        QFile::remove(file);
        w->ChooseFile = [&](bool) { return file; };

        ModalCatcher catcher(answer(button));
        w->close();
        QCOMPARE(catcher.count, 1);
        QCOMPARE(catcher.texts[0], QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены "
                                                  "в файл.\nПри закрытии программы они будут потеряны."));
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(w->Terminal->IsOpen(), !closes);
        QCOMPARE(QFile::exists(file), saves);
        if (saves)
            QCOMPARE(savedStationName(file), QStringLiteral("Новая"));
        if (!closes)
            QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Новая"));
    }

    void saveChosenAtCloseButCancelledInTheDialogKeepsTheWindow()
    {
        QVERIFY(start());
        readFromController();
        editStationName(QStringLiteral("Новая"));
        w->ChooseFile = [](bool) { return QString(); }; // the user cancels the save dialog
        ModalCatcher catcher(answer(QStringLiteral("btnSaveEdits")));
        w->close();
        QCOMPARE(catcher.count, 1);
        QVERIFY(w->isVisible());
        QVERIFY(w->HasUnsavedEdits());
    }

    void readingOverUnsavedEditsAsks()
    {
        QVERIFY(start());
        readFromController();
        openPage(QStringLiteral("Виды топлива"));
        clickCell(w->Pages->DBGridEh4, 0, TFuelModel::Name);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        selectAllAndType(QStringLiteral("А-80"));
        {
            ModalCatcher cancel(answer(QStringLiteral("btnCancel")));
            click(w->acIcRead);
            QCOMPARE(cancel.count, 1);
            QCOMPARE(cancel.texts[0], QStringLiteral("Изменения конфигурации не записаны в контроллер и не "
                                                     "сохранены в файл.\nКонфигурация, считанная из контроллера, "
                                                     "заменит их."));
        }
        QCOMPARE(emu->commands().size(), 1); // nothing read
        QCOMPARE(cellText(w->Pages->DBGridEh4, 0, TFuelModel::Name), QStringLiteral("А-80"));
        {
            ModalCatcher discard(answer(QStringLiteral("btnDiscardEdits")));
            click(w->acIcRead);
            QCOMPARE(discard.count, 1);
        }
        QCOMPARE(emu->commands(), (QList<QByteArray>{"rdfile config 0 0", "rdfile config 0 0"}));
        QCOMPARE(w->Pages->dsFuel->textAt(0), QStringLiteral("АИ-92"));
        QVERIFY(!w->HasUnsavedEdits());
    }

    void loadingOverUnsavedEditsAsks()
    {
        QVERIFY(start());
        readFromController();
        const QString file = tmp.filePath(QStringLiteral("other.cfg"));
        w->ChooseFile = [&](bool) { return file; };
        click(w->acWriteToFile);
        editStationName(QStringLiteral("Правка"));
        {
            ModalCatcher cancel(answer(QStringLiteral("btnCancel")));
            click(w->acLoadFromFile);
            QCOMPARE(cancel.count, 1);
            QVERIFY(cancel.texts[0].endsWith(QStringLiteral("Конфигурация из файла заменит их.")));
        }
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Правка"));
        {
            ModalCatcher discard(answer(QStringLiteral("btnDiscardEdits")));
            click(w->acLoadFromFile);
            QCOMPARE(discard.count, 1);
        }
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("АЗС №7"));
        QCOMPARE(w->windowTitle(), QStringLiteral("other.cfg[*] - tarn-conf v2.1.10"));
        QVERIFY(!w->isWindowModified());
    }

    void choiceAndTableEditsCount()
    {
        QVERIFY(start());
        readFromController();
        openPage(QStringLiteral("Модем"));
        // Click the choice box: its list drops down; move to the other item and press Enter.
        TChoiceBox *box = w->Pages->eModemActive;
        const int before = box->currentIndex();
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(QApplication::focusWidget() == box->view());
        QTest::keyClick(QApplication::focusWidget(), before > 0 ? Qt::Key_Up : Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(box->currentIndex() != before);
        QVERIFY(w->HasUnsavedEdits());
        click(w->acIcWrite);
        QVERIFY(!w->HasUnsavedEdits());

        // A table changed in the calibration editor is an edit too.
        QStringList refusals;
        ModalCatcher editor([&](QWidget *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                refusals << box->text();
                box->close();
                return;
            }
            auto *cal = qobject_cast<TfmTankCalibration *>(dialog);
            if (!cal || QApplication::activeWindow() != cal)
                return;
            // The last volume times ten and one: still the largest.
            QTest::mouseClick(cal->Editor->viewport(), Qt::LeftButton);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
            QTest::mouseClick(cal->btnOk, Qt::LeftButton);
        });
        openPage(QStringLiteral("Резервуары"));
        const QRect cell = w->Pages->grTank->visualRect(w->Pages->dsTank->index(0, TTankModel::Tbl));
        QTest::mouseClick(w->Pages->grTank->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 4, cell.center().y()));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(refusals, QStringList());
        QVERIFY(w->TankTables[0].Modified);
        QVERIFY(w->HasUnsavedEdits());
    }

    void editsMadeWhileWritingStayMarked()
    {
        QVERIFY(start({QStringLiteral("--baud"), QStringLiteral("9600")}));
        readFromController();
        editStationName(QStringLiteral("Первая"));
        // The user types on while the write waits for the controller.
        bool typed = false;
        QTimer::singleShot(300, this, [&] {
            clickInto(w->Pages->eAzsInfoOrg);
            type(QStringLiteral("!"));
            typed = true;
        });
        click(w->acIcWrite);
        QVERIFY(typed);
        QVERIFY(w->HasUnsavedEdits());
        QVERIFY(w->isWindowModified());
    }
};

QTEST_MAIN(TstWindowWrite)
#include "tst_windowwrite.moc"
