// The window says and does what the engineer at the station expects: a
// reload leaves the keyboard where the user put it, a question comes when
// the pages are about to be replaced and names what replaces them, the title
// says where the pages came from, a failed read offers the station's last
// revision. Driven as a user drives them, against tarn-emu.
#include "ConfigPages.h"
#include "GridModels.h"
#include "UfmCheck.h"
#include "UfmConn.h"
#include "UfmLibrary.h"
#include "UfmPreview.h"
#include "common/MainWindow.h"
#include "common/ModalCatcher.h"
#include "common/ToolRun.h"
#include "common/QuestionAnswers.h"
#include "common/UserInput.h"
#include "common/WindowOnEmulator.h"
#include "library/Library.h"
#include "terminal/StationOps.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

using namespace std::chrono_literals;

namespace {

QString git(const QString &dir, const QStringList &args)
{
    const ToolRun r = runTool(QStringLiteral("git"), QStringList{"-c", "core.quotepath=off", "-C", dir} + args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

} // namespace

class TstHonestWindow : public QObject, TWindowOnEmulator {
    Q_OBJECT

    QString lib() const { return tmp.filePath(QStringLiteral("library")); }

    [[nodiscard]] bool startWithLibrary(const QStringList &args = {})
    {
        if (!start(args))
            return false;
        w->LibrarySettings.Path = lib();
        w->LibrarySettings.Author = QStringLiteral("Инженер");
        return true;
    }

    // "Архив станций…": the first station's newest revision, opened or written.
    void openRevisionFromLibrary(bool write = false)
    {
        ModalCatcher act([write](QWidget *dialog) {
            if (auto *d = qobject_cast<TfmLibrary *>(dialog)) {
                User::click(d->lbStations->viewport(),
                            d->lbStations->visualItemRect(d->lbStations->item(0)).center());
                QTreeWidgetItem *newest = d->lvRevisions->topLevelItem(0);
                User::click(d->lvRevisions->viewport(), d->lvRevisions->visualItemRect(newest).center());
                User::click(write ? d->btnWrite : d->btnOpen);
            } else {
                answerPreview(true)(dialog);
            }
        });
        clickTool(w->Actions->acLibrary);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    int tank1HMax() const { return w->Pages->dsTank->intAt(0, TTankModel::HMax); }

private slots:
    void initTestCase() { qputenv("GIT_CONFIG_NOSYSTEM", "1"); }

    // Each test starts with no library.
    void init() { QVERIFY(QDir(lib()).removeRecursively()); }

    void cleanup()
    {
        w.reset();
        emu.reset();
    }

    // After a read, a write, a file opened or a library revision opened the
    // keyboard stays in the page tree where the user left it: a digit typed
    // next reaches no cell (the tank grid keeps its editor open, unfocused).
    void reloadLeavesTheFocusWhereItWas_data()
    {
        QTest::addColumn<QString>("reload");
        for (const char *reload : {"read", "write", "file", "revision"})
            QTest::newRow(reload) << QString::fromLatin1(reload);
    }
    void reloadLeavesTheFocusWhereItWas()
    {
        QFETCH(QString, reload);
        QVERIFY(startWithLibrary());
        readFromController();
        const QString file = tmp.filePath(QStringLiteral("focus.cfg"));
        w->Files->ChooseFile = [file](bool) { return file; };
        if (reload == QLatin1String("file"))
            clickTool(w->Actions->acWriteToFile);
        const int hmax = tank1HMax();
        QVERIFY(hmax > 7);

        // The user was at a cell of the tank grid's third row, then went back to the page tree.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        QVERIFY(User::editCell(w->Pages->grTank, 2, TTankModel::HMin));
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        QCOMPARE(User::focus(), w->tsConfig->tvConfig);

        if (reload == QLatin1String("read")) {
            ModalCatcher noBox;
            User::key(Qt::Key_F5);
            QTRY_VERIFY(!w->Transfer->Busy());
            QCOMPARE(noBox.count, 0);
        } else if (reload == QLatin1String("write")) {
            ModalCatcher preview(answerPreview(true));
            User::key(Qt::Key_F6);
            QTRY_VERIFY(!w->Transfer->Busy());
            QCOMPARE(preview.count, 1);
        } else if (reload == QLatin1String("file")) {
            ModalCatcher noBox;
            User::key(Qt::Key_O, Qt::ControlModifier);
            QCOMPARE(noBox.count, 0);
            QCOMPARE(w->Document->Name(), QStringLiteral("focus.cfg"));
        } else {
            openRevisionFromLibrary();
        }
        User::reactivate(w.get());
        // The tank grid's editor is open on its current cell, without the focus.
        QTableView *grid = w->Pages->grTank;
        QCOMPARE(User::focus(), w->tsConfig->tvConfig);
        QCOMPARE(grid->currentIndex().row(), 0);
        QVERIFY(grid->indexWidget(grid->currentIndex()));
        User::type(QStringLiteral("7"));
        QCOMPARE(tank1HMax(), hmax);
        QVERIFY(!w->tsConfig->HasUnsavedEdits());

        // Tab from the tree reaches the grid's editor open on the current cell.
        User::key(Qt::Key_Tab);
        QWidget *editor = grid->indexWidget(grid->currentIndex());
        QVERIFY2(editor && (User::focus() == editor || editor->isAncestorOf(User::focus())),
                 User::focus() ? User::focus()->metaObject()->className() : "none");
    }

    // The title says where the pages came from: the port, the station and
    // the time of the read; a port chosen afterwards shows in the status
    // bar, and the title goes on naming the controller the pages came from.
    void titleNamesWhereThePagesCameFrom()
    {
        QVERIFY(start());
        readFromController();
        const QString station = w->Pages->eAzsInfoAzs->text();
        QVERIFY(!station.isEmpty());
        const QRegularExpression read(
            QStringLiteral("^Контроллер COM1: %1, считано \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\\[\\*\\] - tarn-conf v")
                .arg(QRegularExpression::escape(station)));
        const QString title = w->windowTitle();
        QVERIFY2(read.match(title).hasMatch(), qPrintable(title));

        ModalCatcher user([](QWidget *dialog) {
            auto *conn = qobject_cast<TfmConn *>(dialog);
            if (!conn) {
                dialog->close();
                return;
            }
            User::click(conn->eComPort);
            User::retype(QStringLiteral("3"));
            User::click(conn->btnOk);
        });
        clickTool(w->Actions->acConfig);
        QCOMPARE(user.count, 1);
        QCOMPARE(w->windowTitle(), title);
        QVERIFY2(w->Status->PortText().contains(QStringLiteral("COM3")), qPrintable(w->Status->PortText()));
    }

    // With edits on the pages, "Архив станций…" asks nothing until a
    // revision is about to replace them, and then names it: the station, the
    // revision's time and what it was. "Отмена" keeps the edits, "Не
    // сохранять" opens the revision.
    void revisionAsksAsItReplacesTheEdits()
    {
        QVERIFY(startWithLibrary());
        readFromController();
        const QString station = w->Pages->eAzsInfoAzs->text();
        const Library::TLibrary library(lib());
        QCOMPARE(library.Stations().size(), 1);
        const QString key = library.Stations().first();
        const Library::TRevision revision = library.Log(key).first();

        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("Правка"));
        QVERIFY(w->tsConfig->HasUnsavedEdits());

        TQuestionAnswers questions(w.get());
        {
            // Looked at and closed: nothing was to be replaced, nothing asked.
            ModalCatcher close([](QWidget *dialog) {
                if (auto *d = qobject_cast<TfmLibrary *>(dialog))
                    User::click(d->btnClose);
                else
                    dialog->close();
            });
            clickTool(w->Actions->acLibrary);
            QTRY_VERIFY(!QApplication::activeModalWidget());
            QCOMPARE(close.count, 1);
            QCOMPARE(questions.asked.size(), 0);
        }
        const QString asked = QStringLiteral("Изменения конфигурации не записаны в контроллер и не сохранены в "
                                             "файл.\nРевизия станции %1 (%2) от %3 («Чтение, COM1») заменит их.")
                                  .arg(station, key,
                                       revision.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        questions.give(TQuestionId::UnsavedEdits, TAnswer::Cancel);
        openRevisionFromLibrary();
        QCOMPARE(questions.texts(TQuestionId::UnsavedEdits), QStringList{asked});
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), QStringLiteral("Правка"));

        questions.give(TQuestionId::UnsavedEdits, TAnswer::Discard);
        openRevisionFromLibrary();
        QCOMPARE(questions.texts(TQuestionId::UnsavedEdits), (QStringList{asked, asked}));
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), station);
        QVERIFY(!w->tsConfig->HasUnsavedEdits());
        // Named by the station's name and key, the revision's kind, time and
        // author; never by its id.
        QVERIFY2(w->windowTitle().startsWith(
                     QStringLiteral("%1 (%2), ревизия «Чтение, COM1» от %3, ")
                         .arg(station, key, revision.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))),
                 qPrintable(w->windowTitle()));
        QVERIFY2(!w->windowTitle().contains(revision.Id.left(7)), qPrintable(w->windowTitle()));
    }

    // A read that fails leaves the pages empty; its box offers the newest
    // revision of the station the library read from that port, and opening
    // it fills the pages. Without such a revision the box is the plain one.
    void failedReadOffersTheLastRevision_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("station known on the port") << true;
        QTest::newRow("no library") << false;
    }
    void failedReadOffersTheLastRevision()
    {
        QFETCH(bool, known);
        commandTimeout = 1000ms;
        // The first read is answered; the controller is silent after it.
        QVERIFY(startWithLibrary({QStringLiteral("--silent-after"), QStringLiteral("1")}));
        if (!known)
            w->LibrarySettings.Path.clear();
        readFromController();
        const QString station = w->Pages->eAzsInfoAzs->text();

        bool offered = false;
        ModalCatcher box([&offered](QWidget *dialog) {
            auto *open = dialog->findChild<QPushButton *>(QStringLiteral("btnOpenLastRevision"));
            offered = open && open->isVisible();
            if (offered)
                User::click(open);
            else
                dialog->close();
        });
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::key(Qt::Key_F5);
        QTRY_COMPARE(box.count, 1);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(offered, known);
        QVERIFY(!box.texts.value(0).isEmpty());
        if (!known) {
            QVERIFY(w->Document->HoldsNoConfig());
            QVERIFY(w->Pages->eAzsInfoAzs->text().isEmpty());
            return;
        }
        const QString key = Library::TLibrary(lib()).Stations().first();
        QVERIFY2(box.texts.value(0).contains(QStringLiteral("последняя ревизия станции %1 с этого порта").arg(key)),
                 qPrintable(box.texts.value(0)));
        QCOMPARE(w->Pages->eAzsInfoAzs->text(), station);
        QCOMPARE(w->Pages->dsFuel->rowCount(), 10);
        QVERIFY(!w->Document->HoldsNoConfig());
        QVERIFY(w->tsConfig->lblNoConfig->isHidden());
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("%1 (%2), ревизия «Чтение, COM1» от ").arg(station, key)),
                 qPrintable(w->windowTitle()));
    }

    // The write's preview names the revision that will hold what the
    // controller holds: the read's, when the controller still holds what was
    // read into the library (no "Перед записью" is made then), and a new
    // "Перед записью" when the library does not hold it.
    void previewNamesTheRevisionThatHoldsTheBackup_data()
    {
        QTest::addColumn<bool>("heldByTheRead");
        QTest::newRow("read into the library") << true;
        QTest::newRow("library set after the read") << false;
    }
    void previewNamesTheRevisionThatHoldsTheBackup()
    {
        QFETCH(bool, heldByTheRead);
        QVERIFY(start());
        w->WriteOptions.FlatBackup = false;
        w->LibrarySettings.Author = QStringLiteral("Инженер");
        if (heldByTheRead)
            w->LibrarySettings.Path = lib();
        readFromController();
        w->LibrarySettings.Path = lib();
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Регистрационная информация"));
        User::click(w->Pages->eAzsInfoAzs);
        User::retype(QStringLiteral("АЗС 9"));

        QString statement;
        ModalCatcher preview([&statement](QWidget *dialog) {
            auto *p = qobject_cast<TfmPreview *>(dialog);
            if (!p) {
                dialog->close();
                return;
            }
            statement = p->lblBackup->isVisible() ? p->lblBackup->text() : QString();
            User::click(p->btnWrite);
        });
        User::key(Qt::Key_F6);
        QTRY_VERIFY(!w->Transfer->Busy() && preview.count == 1);
        QCOMPARE(w->Status->ResultText(), QStringLiteral("Конфигурация записана и проверена"));
        const QStringList log = git(lib(), {"log", "--format=%s"}).split(QLatin1Char('\n'));
        if (heldByTheRead) {
            QVERIFY2(statement.contains(QStringLiteral("ревизия «Чтение, COM1» от ")), qPrintable(statement));
            QVERIFY2(!statement.contains(QStringLiteral("Перед записью")), qPrintable(statement));
            QCOMPARE(log, (QStringList{QStringLiteral("Записано и проверено: 1 изменение"),
                                       QStringLiteral("Чтение, COM1")}));
        } else {
            QVERIFY2(statement.contains(QStringLiteral("ревизия «Перед записью»")), qPrintable(statement));
            QCOMPARE(log, (QStringList{QStringLiteral("Записано и проверено: 1 изменение"),
                                       QStringLiteral("Перед записью")}));
        }
    }

    // "О программе" names where the backups really go: the station library's
    // revisions, and a folder of files only where files are written too.
    void aboutNamesWhereBackupsGo_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("library") << false;
        QTest::newRow("library and files") << true;
    }
    void aboutNamesWhereBackupsGo()
    {
        QFETCH(bool, files);
        QVERIFY(startWithLibrary());
        w->WriteOptions.FlatBackup = files;
        QString text;
        ModalCatcher about([&text](QWidget *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                text = box->text();
            dialog->close();
        });
        QMenuBar *bar = w->menuBar();
        User::click(bar, bar->actionGeometry(w->Actions->mnHelp->menuAction()).center());
        QTRY_VERIFY(w->Actions->mnHelp->isVisible());
        User::click(w->Actions->mnHelp, w->Actions->mnHelp->actionGeometry(w->Actions->acAbout).center());
        QTRY_COMPARE(about.count, 1);
        QVERIFY2(text.contains(QStringLiteral("Резервные копии: библиотека станций %1, ревизии «Перед записью»")
                                   .arg(QDir::toNativeSeparators(lib()))),
                 qPrintable(text));
        QCOMPARE(text.contains(QDir::toNativeSeparators(backups())), files);
    }

    // "Проверить" counts in its summary the tables it could not judge; a
    // table's finding from "Считать и проверить" stays after the next read of
    // the configuration (which does not read the tables), until the table is
    // read again.
    void checkCountsWhatItDidNotJudge()
    {
        emu = std::make_unique<EmuProcess>();
        // Every calibration table of the controller holds zeros.
        emu->writeFile(QStringLiteral("tanks.tbl"), QByteArray(16 * TTankTable::Bytes, '\0'));
        QVERIFY(emu->start());
        QVERIFY(openWindow(emu->device()));
        QVERIFY(QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 5000));
        readFromController();
        const int inUse = int(TablesInUse(w->Document->Config).size());
        QVERIFY(inUse > 0);
        const auto tableFindings = [this] {
            QStringList texts;
            QTreeWidget *list = w->CheckList->lvCheck;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                if (list->topLevelItem(i)->text(TfmCheck::ColId) == QLatin1String("table-zero"))
                    texts << list->topLevelItem(i)->text(TfmCheck::ColText);
            }
            return texts;
        };
        const QString unchecked = QStringLiteral("не проверено градуировочных таблиц: %1").arg(inUse);

        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        User::key(Qt::Key_F7);
        QTRY_VERIFY(w->CheckList->isVisible());
        QString summary = w->CheckList->lblCheckSummary->text();
        QVERIFY2(summary.contains(unchecked), qPrintable(summary));
        QVERIFY2(summary != QStringLiteral("Конфигурация проверена: предупреждений и замечаний нет."), qPrintable(summary));
        QCOMPARE(tableFindings().size(), 0);

        User::click(w->CheckList->btnReadAndCheck);
        QTRY_COMPARE(tableFindings().size(), inUse);
        QVERIFY(w->CheckList->lblUnchecked->isHidden());
        summary = w->CheckList->lblCheckSummary->text();
        QVERIFY2(!summary.contains(QStringLiteral("не проверено")), qPrintable(summary));

        // The configuration read again: its tables are not, and what was found in them stays.
        {
            ModalCatcher noBox;
            User::key(Qt::Key_F5);
            QTRY_VERIFY(!w->Transfer->Busy());
            QCOMPARE(noBox.count, 0);
        }
        User::key(Qt::Key_F7);
        QCOMPARE(tableFindings().size(), inUse);
        for (const QString &text : tableFindings())
            QVERIFY2(text.endsWith(QStringLiteral("(по таблице, считанной ранее: таблица не прочитана снова)")),
                     qPrintable(text));
        QVERIFY(w->CheckList->lblUnchecked->isVisible());
        summary = w->CheckList->lblCheckSummary->text();
        QVERIFY2(summary.startsWith(QStringLiteral("Предупреждений: %1").arg(inUse)) && summary.contains(unchecked),
                 qPrintable(summary));

        // Read again, the tables are judged anew.
        User::click(w->CheckList->btnReadAndCheck);
        QTRY_VERIFY(w->CheckList->lblUnchecked->isHidden());
        QCOMPARE(tableFindings().size(), inUse);
        for (const QString &text : tableFindings())
            QVERIFY2(!text.contains(QStringLiteral("ранее")), qPrintable(text));
    }

    // Hmax lowered below levels where a read table holds volumes: the status
    // bar says those levels will not go into the file and the write; saved
    // and opened again, the write's preview names the lowered Hmax as the
    // cause of the table's changes.
    void lowerHMaxSaysWhatTheTableLoses()
    {
        QVERIFY(start());
        readFromController();
        // The tables read through the check list's button.
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        User::key(Qt::Key_F7);
        QTRY_VERIFY(w->CheckList->btnReadAndCheck->isVisible());
        User::click(w->CheckList->btnReadAndCheck);
        QTRY_VERIFY(w->CheckList->lblUnchecked->isHidden());
        QVERIFY(w->Document->Tables[1].Loaded);

        // The emulator's table of tank 2 rises up to its Hmax.
        const int hmax = w->Pages->dsTank->intAt(1, TTankModel::HMax);
        TTankTable held;
        held.FillFromBytes(emu->file(QStringLiteral("tanks.tbl")).mid(TTankTable::Bytes, TTankTable::Bytes));
        int top = 0;
        for (int j = 0; j < TTankTable::Entries; ++j) {
            if (held.Volumes[j] != 0)
                top = 10 * j;
        }
        QVERIFY2(top >= hmax - 40 && hmax > 100, qPrintable(QStringLiteral("%1 %2").arg(top).arg(hmax)));
        const int lowered = hmax - 50;
        const QString levels =
            QStringLiteral("уровни %1–%2 таблицы резервуара 2").arg((lowered / 10 + 1) * 10).arg(top);

        QWidget *editor = User::editCell(w->Pages->grTank, 1, TTankModel::HMax);
        QVERIFY(editor);
        User::retype(QString::number(lowered));
        User::key(Qt::Key_Return);
        QTRY_COMPARE(w->Pages->dsTank->intAt(1, TTankModel::HMax), lowered);
        QCOMPARE(w->Status->ResultText(),
                 QStringLiteral("Hmax ниже уровней таблицы: %1 не войдут в файл и в запись").arg(levels));

        const QString file = tmp.filePath(QStringLiteral("lowered.cfg"));
        w->Files->ChooseFile = [file](bool) { return file; };
        User::key(Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(w->Document->Name(), QStringLiteral("lowered.cfg"));
        User::key(Qt::Key_O, Qt::ControlModifier);
        QVERIFY(w->Document->Tables[1].Loaded);

        QString summary;
        ModalCatcher preview([&summary](QWidget *dialog) {
            if (auto *p = qobject_cast<TfmPreview *>(dialog)) {
                summary = p->lblSummary->text();
                User::click(p->btnCancel);
            } else {
                dialog->close();
            }
        });
        User::key(Qt::Key_F6);
        QTRY_VERIFY(!w->Transfer->Busy() && preview.count == 1);
        QVERIFY2(summary.contains(QStringLiteral("Hmax резервуара 2 — %1: %2 выше него не входят в файл и в запись, в "
                                                 "контроллере они станут нулями.")
                                      .arg(lowered)
                                      .arg(levels)),
                 qPrintable(summary));
    }
};

QTEST_MAIN(TstHonestWindow)
#include "tst_honestwindow.moc"
