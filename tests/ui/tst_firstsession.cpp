// The window as a newcomer meets it in a first session: the first start's
// hint and «Связь», the words the status line says after a read and a save
// and how it uses its width, the file dialogs' folders and offered names, the
// network address dialog, the menus' keys, the console's tool bar, and a
// comparison that finds nothing.
#include "Console.h"
#include "ElidedLabel.h"
#include "FileHistory.h"
#include "NetAddressDialog.h"
#include "StartHint.h"
#include "TextFit.h"
#include "UfmConn.h"
#include "UfmPreview.h"
#include "common/EmuProcess.h"
#include "common/MainWindow.h"
#include "common/ModalCatcher.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "terminal/Terminal.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace std::chrono_literals;
using User::focus;
using User::key;

namespace {

// A TCP port on the loopback that nothing listens on.
quint16 deadPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// The name the file dialog offers: what its name field holds.
QString offeredName(QFileDialog *dialog)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    return name ? name->text() : QString();
}

} // namespace

class TstFirstSession : public QObject, TWindowOnEmulator {
    Q_OBJECT

    QString ini() const { return tmp.filePath(QStringLiteral("w.ini")); }

    // The window opened with settings of the test's own (no file: the first start).
    void openWith(const QMap<QString, QVariant> &settings)
    {
        w.reset();
        QFile::remove(ini());
        if (!settings.isEmpty()) {
            QSettings s(ini(), QSettings::IniFormat);
            for (auto it = settings.cbegin(); it != settings.cend(); ++it)
                s.setValue(it.key(), it.value());
        }
        w = std::make_unique<TfmMain>(ini());
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    // "Сравнить" → "Сравнить с контроллером" from the tool button's list.
    void compareWithController()
    {
        QTimer menuWatch;
        menuWatch.setInterval(10);
        connect(&menuWatch, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            menuWatch.stop();
            User::click(menu, menu->actionGeometry(w->Actions->acCompareWithController).center());
        });
        menuWatch.start();
        clickTool(w->Actions->acCompare);
    }

private slots:
    void cleanup()
    {
        w.reset();
        emu.reset();
    }

    // No settings file: no port opens by itself; the empty pages say what to
    // do, and its button leads to «Связь»; a port chosen there opens, and
    // the hint goes once a read fills the pages.
    void firstStartHintsAndOpensNothing()
    {
        emu = std::make_unique<EmuProcess>();
        QVERIFY(emu->start());
        openWith({});
        auto *hint = w->findChild<TStartHint *>();
        QVERIFY(hint);
        QVERIFY(hint->isVisible());
        QVERIFY2(hint->lblHint->text().contains(QStringLiteral("«Связь»")), qPrintable(hint->lblHint->text()));
        QVERIFY(hint->lblHint->text().contains(QStringLiteral("(F5)")));
        QVERIFY(hint->lblHint->text().contains(QStringLiteral(".cfg")));
        QVERIFY(!w->Link->Terminal->IsOpen());
        QVERIFY(!w->Link->ReconnectTimer->isActive());
        QCOMPARE(w->Status->PortText(), QStringLiteral("Порт не выбран: выберите его в «Связь»"));

        ModalCatcher conn([this](QWidget *dialog) {
            auto *d = qobject_cast<TfmConn *>(dialog);
            if (!d) {
                dialog->close();
                return;
            }
            User::click(d->eComPort);
            User::retype(emu->device());
            User::click(d->btnOk);
        });
        User::click(hint->btnConn);
        User::reactivate(w.get());
        QCOMPARE(conn.count, 1);
        QTRY_VERIFY(w->Link->Terminal->IsOpen());
        QCOMPARE(w->Status->PortText(), QStringLiteral("COM1 (%1) открыт").arg(emu->device()));
        QVERIFY(w->Link->ReconnectTimer->isActive());
        QVERIFY(!w->Link->FirstStart());
        // The hint stays, saying what is left to do.
        QVERIFY(w->findChild<TStartHint *>());
        QVERIFY2(!hint->lblHint->text().contains(QStringLiteral("«Связь»")), qPrintable(hint->lblHint->text()));
        QVERIFY(hint->lblHint->text().contains(QStringLiteral("(F5)")));

        readFromController();
        QTRY_VERIFY(!w->findChild<TStartHint *>());
        // The next start has its port: it opens at once, without the hint.
        w.reset();
        w = std::make_unique<TfmMain>(ini());
        w->show();
        QVERIFY(w->Link->Terminal->IsOpen());
        QTRY_VERIFY(!w->findChild<TStartHint *>());
    }

    // After a read and a save the status line says what was done, whole
    // where the bar has room; an open names its file too.
    void statusSaysWhatWasDone()
    {
        QVERIFY(start());
        // The window's drawn size, as on a desk's screen.
        w->resize(1135, 632);
        readFromController();
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация считана из контроллера: 898 байт"));
        auto *result = w->Status->findChild<TElidedLabel *>(QStringLiteral("ResultText"));
        QVERIFY(result && result->isVisible());
        QTRY_COMPARE(result->text(), w->Status->ResultText());
        QCOMPARE(result->toolTip(), w->Status->ResultText());

        const QString file = tmp.filePath(QStringLiteral("saved.cfg"));
        w->Files->ChooseFile = [&file](bool) { return file; };
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QFile::exists(file));
        QCOMPARE(w->Status->ResultText(),
                 QStringLiteral("Конфигурация сохранена в файл %1").arg(QDir::toNativeSeparators(file)));
        QTRY_COMPARE(result->text(), w->Status->ResultText());

        key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Открыт файл %1").arg(QDir::toNativeSeparators(file)));
        // A read afterwards says its own words again.
        clickTool(w->Actions->acIcRead);
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация считана из контроллера: 898 байт"));
    }

    // A result longer than the bar loses its middle, not its end, and only
    // while the window is too narrow for it; its tool tip holds it whole.
    void statusLineElidesOnlyWhereItDoesNotFit()
    {
        QVERIFY(start());
        readFromController();
        const QString deep = tmp.filePath(QStringLiteral("станции/север/район-%1/")
                                              .arg(QString(120, QLatin1Char('x'))));
        QVERIFY(QDir().mkpath(deep));
        const QString file = deep + QStringLiteral("азс.cfg");
        w->Files->ChooseFile = [&file](bool) { return file; };
        clickTool(w->Actions->acWriteToFile);
        const QString whole = QStringLiteral("Конфигурация сохранена в файл %1").arg(QDir::toNativeSeparators(file));
        QCOMPARE(w->Status->ResultText(), whole);
        auto *result = w->Status->findChild<TElidedLabel *>(QStringLiteral("ResultText"));
        QVERIFY(result);

        w->resize(800, w->height());
        QTRY_VERIFY(result->Elided());
        const QString shown = result->text();
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(shown.startsWith(QStringLiteral("Конфигурация")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("азс.cfg")), qPrintable(shown));
        QVERIFY(result->fontMetrics().horizontalAdvance(shown) <= result->contentsRect().width());
        QCOMPARE(result->toolTip(), whole);
        // The port's state keeps its words beside it.
        QVERIFY(w->Status->PortStatus->isVisible());
        QVERIFY(w->Status->PortStatus->width() > 0);

        w->resize(1900, w->height());
        QTRY_COMPARE(result->text(), whole);
        QTRY_COMPARE(w->Status->PortStatus->text(), w->Status->PortText());
    }

    // «Связь» lists the network addresses the settings give a number beside
    // the machine's ports; picking one takes its number, and the status names
    // the link by its address.
    void connListsTheNetworkAddressesSet()
    {
        const quint16 port = deadPort();
        QVERIFY(port);
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        const QString secure = QStringLiteral("rfc2217+tls://10.1.2.3:4001");
        emu = std::make_unique<EmuProcess>();
        QVERIFY(emu->start());
        openWith({{QStringLiteral("conn/port"), 1},
                  {QStringLiteral("ports/1"), emu->device()},
                  {QStringLiteral("ports/3"), address},
                  {QStringLiteral("ports/4"), secure}});
        w->EnumeratePorts = [] { return QList<TSerialPortInfo>{}; };
        QList<QStringList> rows;
        QString label;
        ModalCatcher conn([&](QWidget *dialog) {
            auto *d = qobject_cast<TfmConn *>(dialog);
            if (!d) {
                dialog->close();
                return;
            }
            label = d->lblPorts->text();
            for (int r = 0; r < d->lvPorts->topLevelItemCount(); ++r) {
                const QTreeWidgetItem *item = d->lvPorts->topLevelItem(r);
                rows << QStringList{item->text(TfmConn::colNumber), item->text(TfmConn::colDevice),
                                    item->text(TfmConn::colDescription)};
            }
            const QTreeWidgetItem *tcp = d->lvPorts->topLevelItem(0);
            User::click(d->lvPorts->viewport(), d->lvPorts->visualItemRect(tcp).center());
            QCOMPARE(d->eComPort->text(), QStringLiteral("3"));
            QCOMPARE(d->lblDevice->text(), QStringLiteral("→ %1 (TCP)").arg(address));
            User::click(d->btnOk);
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(conn.count, 1);
        QCOMPARE(rows, (QList<QStringList>{{"3", address, "Сетевой адрес, TCP"},
                                           {"4", secure, "Сетевой адрес, RFC 2217 + TLS"}}));
        QCOMPARE(label, QStringLiteral("Сетевые адреса (последовательные порты &компьютера не найдены):"));
        QCOMPARE(w->Link->PortNo(), 3);
        // Nothing listens there: the status says so, naming the address, not "COM3 (…)".
        QTRY_VERIFY2(w->Status->PortText().startsWith(address + QStringLiteral(": ")),
                     qPrintable(w->Status->PortText()));
        QVERIFY(!w->Status->PortText().contains(QStringLiteral("COM3")));
    }

    // The network address dialog: Tab goes as the fields are read, and OK
    // with a field empty names what is missing and puts the cursor there.
    void netAddressDialogReadsInOrder()
    {
        QVERIFY(start());
        // By name: the dialog is gone when they are compared.
        QStringList visited, said, cursorAt;
        const auto name = [](const QWidget *widget) { return widget ? widget->objectName() : QString(); };
        int dialogs = 0;
        ModalCatcher user([&](QWidget *dialog) {
            ++dialogs;
            if (auto *net = qobject_cast<TfmNetAddress *>(dialog)) {
                QTRY_VERIFY(focus() == net->cbKind);
                visited << name(focus());
                for (int i = 0; i < 6; ++i) {
                    key(Qt::Key_Tab);
                    visited << name(focus());
                }
                User::click(net->btnOk);
                said << net->lblWarning->text();
                cursorAt << name(focus());
                User::type(QStringLiteral("127.0.0.1"));
                User::click(net->btnOk);
                said << net->lblWarning->text();
                cursorAt << name(focus());
                User::click(net->eHost);
                key(Qt::Key_A, Qt::ControlModifier);
                key(Qt::Key_Delete);
                User::click(net->ePort);
                User::type(QStringLiteral("4001"));
                User::click(net->btnOk);
                said << net->lblWarning->text();
                cursorAt << name(focus());
                User::click(net->btnCancel);
                return;
            }
            auto *conn = qobject_cast<TfmConn *>(dialog);
            if (!conn || dialogs > 2) {
                dialog->close();
                return;
            }
            User::click(conn->btnNetwork);
            User::click(conn->btnCancel);
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(dialogs, 2);
        QCOMPARE(visited, (QStringList{"cbKind", "eHost", "ePort", "chTls", "btnOk", "btnCancel", "cbKind"}));
        QCOMPARE(said, (QStringList{QStringLiteral("Укажите сервер и его TCP-порт."),
                                    QStringLiteral("Укажите TCP-порт сервера: число от 1 до 65535."),
                                    QStringLiteral("Укажите сервер: IP-адрес или имя узла.")}));
        QCOMPARE(cursorAt, (QStringList{"eHost", "ePort", "eHost"}));
    }

    // The first save of pages read from the controller offers the station's
    // name and the date, in the folder the settings keep for .cfg files; the
    // save keeps the folder, and the next save offers the file saved.
    void saveDialogOffersANameInTheRememberedFolder()
    {
        QVERIFY(start());
        const QString folder = tmp.filePath(QStringLiteral("stations"));
        QVERIFY(QDir().mkpath(folder));
        FileHistory::RememberFolder(w->IniPath(), FileHistory::TKind::Config, folder + QStringLiteral("/old.cfg"));
        readFromController();
        QString startedIn, offered, startedAgain, offeredAgain;
        {
        ModalCatcher first([&](QWidget *d) {
            auto *fd = qobject_cast<QFileDialog *>(d);
            if (!fd) {
                d->close();
                return;
            }
            startedIn = fd->directory().absolutePath();
            offered = offeredName(fd);
            QTRY_VERIFY(focus() && fd->isAncestorOf(focus()));
            key(Qt::Key_Return);
        });
        clickTool(w->Actions->acWriteToFile);
        QCOMPARE(first.count, 1);
        }
        QCOMPARE(startedIn, folder);
        QCOMPARE(offered, QStringLiteral("АЗС_7_%1.cfg").arg(today()));
        const QString saved = QDir(folder).filePath(offered);
        QVERIFY(QFile::exists(saved));
        QCOMPARE(w->Status->ResultText(),
                 QStringLiteral("Конфигурация сохранена в файл %1").arg(QDir::toNativeSeparators(saved)));

        ModalCatcher again([&](QWidget *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                startedAgain = fd->directory().absolutePath();
                offeredAgain = offeredName(fd);
            }
            d->close();
        });
        clickTool(w->Actions->acWriteToFile);
        QCOMPARE(again.count, 1);
        QCOMPARE(startedAgain, folder);
        QCOMPARE(offeredAgain, offered);
    }

    // The .cfg dialog shows its columns whole: the file's size is not cut.
    void cfgDialogShowsItsColumnsWhole()
    {
        QVERIFY(start());
        const QString folder = tmp.filePath(QStringLiteral("big"));
        QVERIFY(QDir().mkpath(folder));
        QFile big(folder + QStringLiteral("/станция с длинным именем файла конфигурации.cfg"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(54321, ' '));
        big.close();
        FileHistory::RememberFolder(w->IniPath(), FileHistory::TKind::Config, big.fileName());
        QStringList cut;
        int columns = 0;
        ModalCatcher dialog([&](QWidget *d) {
            auto *fd = qobject_cast<QFileDialog *>(d);
            auto *tree = fd ? fd->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
            if (tree) {
                QTRY_VERIFY(tree->model()->rowCount(tree->rootIndex()) > 0);
                QTest::qWait(0);
                const QModelIndex row = tree->model()->index(0, 0, tree->rootIndex());
                columns = tree->model()->columnCount(tree->rootIndex());
                for (int c = 1; c < columns; ++c) {
                    const QString text = tree->model()->index(row.row(), c, tree->rootIndex()).data().toString();
                    const int need = tree->fontMetrics().horizontalAdvance(text) + CellTextExtra(tree);
                    if (need > tree->columnWidth(c))
                        cut << QStringLiteral("%1: %2 > %3").arg(text).arg(need).arg(tree->columnWidth(c));
                }
            }
            d->close();
        });
        key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialog.count, 1);
        QVERIFY(columns >= 4);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    // The console's "Сохранить журнал…" and "Запись в файл…" offer a name with
    // the date and time, each in the folder kept for its kind; the capture
    // shows its file beside its button while it runs.
    void consoleDialogsOfferNamesAndFolders()
    {
        QVERIFY(start());
        const QString logs = tmp.filePath(QStringLiteral("logs"));
        const QString captures = tmp.filePath(QStringLiteral("captures"));
        QVERIFY(QDir().mkpath(logs));
        QVERIFY(QDir().mkpath(captures));
        FileHistory::RememberFolder(w->IniPath(), FileHistory::TKind::ConsoleLog, logs + QStringLiteral("/a.log"));
        FileHistory::RememberFolder(w->IniPath(), FileHistory::TKind::Capture, captures + QStringLiteral("/b.log"));
        clickTab(w->tsTerminal);
        QMap<QString, QString> folderOf, nameOf;
        ModalCatcher user([&](QWidget *d) {
            auto *fd = qobject_cast<QFileDialog *>(d);
            if (!fd) {
                d->close();
                return;
            }
            folderOf[fd->objectName()] = fd->directory().absolutePath();
            nameOf[fd->objectName()] = offeredName(fd);
            QTRY_VERIFY(focus() && fd->isAncestorOf(focus()));
            key(Qt::Key_Return);
        });
        User::clickTool(w->Console->ConsoleBar, w->Console->acSaveLog);
        QTRY_COMPARE(user.count, 1);
        User::reactivate(w.get());
        User::clickTool(w->Console->ConsoleBar, w->Console->acCapture);
        QTRY_COMPARE(user.count, 2);
        User::reactivate(w.get());

        const QString stamp = QStringLiteral("_%1_\\d{4}\\.log").arg(today());
        QCOMPARE(folderOf.value(QStringLiteral("SaveLogDialog")), logs);
        QVERIFY2(QRegularExpression(QStringLiteral("^terminal") + stamp + QLatin1Char('$'))
                     .match(nameOf.value(QStringLiteral("SaveLogDialog")))
                     .hasMatch(),
                 qPrintable(nameOf.value(QStringLiteral("SaveLogDialog"))));
        QVERIFY(QFile::exists(QDir(logs).filePath(nameOf.value(QStringLiteral("SaveLogDialog")))));
        QCOMPARE(folderOf.value(QStringLiteral("CaptureDialog")), captures);
        const QString capture = nameOf.value(QStringLiteral("CaptureDialog"));
        QVERIFY2(QRegularExpression(QStringLiteral("^capture") + stamp + QLatin1Char('$')).match(capture).hasMatch(),
                 qPrintable(capture));
        QVERIFY(w->Console->Capturing());
        QVERIFY(w->Console->lblCapture->isVisible());
        QCOMPARE(w->Console->lblCapture->text(), QStringLiteral("→ %1").arg(capture));
        QCOMPARE(w->Console->lblCapture->toolTip(), QDir::toNativeSeparators(QDir(captures).filePath(capture)));
        User::clickTool(w->Console->ConsoleBar, w->Console->acCapture);
        QVERIFY(!w->Console->Capturing());
        QVERIFY(!w->Console->lblCapture->isVisible());
    }

    // Inside each menu every item has a key of its own ("&"), so that the
    // keyboard reaches it after Alt and the menu's letter.
    void menuItemsHaveTheirKeys_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::newRow("Файл") << "mnFile";
        QTest::newRow("Контроллер") << "mnController";
        QTest::newRow("Сравнить") << "CompareMenu";
        QTest::newRow("Вид") << "mnView";
        QTest::newRow("Справка") << "mnHelp";
    }

    void menuItemsHaveTheirKeys()
    {
        QFETCH(QString, menu);
        QVERIFY(start());
        auto *m = w->findChild<QMenu *>(menu);
        QVERIFY(m);
        QSet<QString> keys;
        for (QAction *a : m->actions()) {
            if (a->isSeparator())
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(a->text()));
            const QString letter = mnemonic.toString().section(QLatin1Char('+'), -1).toUpper();
            QVERIFY2(!keys.contains(letter), qPrintable(a->text()));
            keys << letter;
        }
        QVERIFY(!keys.isEmpty());
    }

    // Alt+Ф, П, 1: the first of the recent files opens, as the README says.
    void recentFileByKeys()
    {
        QVERIFY(start());
        const QString file = tmp.filePath(QStringLiteral("recent.cfg"));
        w->Files->ChooseFile = [&file](bool) { return file; };
        clickTool(w->Actions->acWriteToFile);
        QVERIFY(QFile::exists(file));
        readFromController();
        QVERIFY(w->Document->Name() != QStringLiteral("recent.cfg"));
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::press(Qt::Key(0x0424), Qt::AltModifier, QStringLiteral("ф"));
        QTRY_COMPARE(QApplication::activePopupWidget(), w->Actions->mnFile);
        QTRY_VERIFY(User::popupWindow());
        User::press(Qt::Key(0x041F), {}, QStringLiteral("п"));
        QTRY_COMPARE(QApplication::activePopupWidget(), w->Actions->mnRecent);
        QTRY_VERIFY(User::popupWindow());
        key(Qt::Key_1);
        QTRY_COMPARE(w->Document->Name(), QStringLiteral("recent.cfg"));
        User::reactivate(w.get());
    }

    // The "Вид" menu names the previous tab's key as it is on the keyboard.
    void previousTabKeyReadsAsTyped()
    {
        QVERIFY(start());
        QCOMPARE(w->Actions->acPrevTab->shortcut().toString(QKeySequence::PortableText),
                 QStringLiteral("Ctrl+Shift+Tab"));
        clickTab(w->tsTerminal);
        User::click(w->Console->cbTx);
        key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(w->pc->currentWidget(), w->tsConfig);
    }

    // The console's tool bar: every button says what it does in its tool
    // tip, and those that open a dialog end with "…".
    void consoleBarSaysWhatItsButtonsDo()
    {
        QVERIFY(start());
        QStringList dialogs;
        for (QAction *a : w->Console->ConsoleBar->actions()) {
            auto *button = qobject_cast<QToolButton *>(w->Console->ConsoleBar->widgetForAction(a));
            if (!button)
                continue;
            QVERIFY2(!a->toolTip().isEmpty() && a->toolTip() != a->text(), qPrintable(a->text()));
            if (a->text().endsWith(QChar(0x2026)))
                dialogs << a->objectName();
            QVERIFY2(!a->text().endsWith(QStringLiteral("...")), qPrintable(a->text()));
        }
        QCOMPARE(dialogs, (QStringList{"acSaveLog", "acCapture", "acRunFile"}));
        QVERIFY2(w->Console->acFind->toolTip().contains(QStringLiteral("Ctrl+F")), qPrintable(w->Console->acFind->toolTip()));
    }

    // A comparison that finds nothing says so in a small box, not in the
    // room of an empty list.
    void compareWithoutDifferencesIsSmall()
    {
        QVERIFY(start());
        readFromController();
        QString summary;
        QSize size;
        bool listShown = true;
        ModalCatcher dialog([&](QWidget *d) {
            if (auto *p = qobject_cast<TfmPreview *>(d)) {
                summary = p->lblSummary->text();
                size = p->size();
                listShown = p->lvDifferences->isVisible();
                User::click(p->btnCancel);
                return;
            }
            d->close();
        });
        compareWithController();
        QTRY_COMPARE(dialog.count, 1);
        QCOMPARE(summary, QStringLiteral("Различий нет: конфигурация на страницах совпадает с контроллером."));
        QVERIFY(!listShown);
        QVERIFY2(size.height() < 200 && size.width() <= 600,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }

};

QTEST_MAIN(TstFirstSession)
#include "tst_firstsession.moc"
