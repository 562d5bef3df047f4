// "Архив станций" in the real window on tarn-emu: a read is a revision of
// the station library; a revision written back through the preview and the
// safe write is one more, checked with the `git` command.
#include "UfmLibrary.h"
#include "common/RevisionPairs.h"
#include "common/ToolRun.h"
#include "common/WindowOnEmulator.h"
#include "library/Events.h"
#include "library/Roster.h"

#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace {

QString git(const QString &dir, const QStringList &args)
{
    const ToolRun r = runTool(QStringLiteral("git"), QStringList{"-c", "core.quotepath=off", "-C", dir} + args);
    return r.status == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

} // namespace

class TstWindowLibrary : public QObject, public TWindowOnEmulator {
    Q_OBJECT

    QString lib() const { return tmp.filePath(QStringLiteral("library")); }

    bool startWithLibrary()
    {
        if (!start())
            return false;
        w->LibrarySettings.Path = lib();
        w->LibrarySettings.Author = QStringLiteral("Инженер");
        w->WriteOptions.FlatBackup = false;
        return true;
    }

private slots:
    void initTestCase() { qputenv("GIT_CONFIG_NOSYSTEM", "1"); }

    void readThenWriteRevisionBack()
    {
        QVERIFY(startWithLibrary());
        clickTool(w->Actions->acIcRead);
        QCOMPARE(git(lib(), {"log", "--format=%an|%s"}), QStringLiteral("Инженер|Чтение, COM1"));
        Library::TLibrary library(lib());
        const QStringList stations = library.Stations();
        QCOMPARE(stations.size(), 1);
        const QString key = stations.first();
        // Another engineer's revision of the station, and a second station.
        TTerminalConfig c;
        TTankTables t;
        Library::FromSnapshot(library.Current(key), c, t);
        StrToField(QStringLiteral("archive.apn"), c.modem.apn, 32);
        Library::Record(library, key, Library::MakeSnapshot(c, t, {}), QStringLiteral("Правка"));
        StrToField(QStringLiteral("Соседняя"), c.azsinfo.name, 20);
        Library::Record(library, Library::StationKey(c), Library::MakeSnapshot(c, t, {}), QStringLiteral("Чтение"));

        int stationsShown = -1, filtered = -1, revisions = -1;
        QString diff, neighbour;
        bool previewOffered = false;
        ModalCatcher act([&](QWidget *dialog) {
            if (auto *d = qobject_cast<TfmLibrary *>(dialog)) {
                stationsShown = d->lbStations->count();
                User::click(d->eFilter);
                User::type(key.left(key.size() - 1));
                filtered = d->lbStations->count();
                revisions = d->lvRevisions->topLevelItemCount();
                diff = d->mDiff->toPlainText();
                d->AskStation = [&](const QStringList &others) { return others.value(0); };
                User::click(d->btnCompareStation);
                neighbour = d->mDiff->toPlainText();
                User::click(d->btnWrite);
            } else if (auto *p = qobject_cast<TfmPreview *>(dialog)) {
                previewOffered = p->btnWrite->isVisible();
                User::click(p->btnWrite);
            } else {
                dialog->close();
            }
        });
        QVERIFY(w->Actions->acLibrary->isEnabled());
        clickTool(w->Actions->acLibrary);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(stationsShown, 2);
        QCOMPARE(filtered, 1);
        QCOMPARE(revisions, 2);
        QCOMPARE(diff, QStringLiteral("Модем, APN: «internet» → «archive.apn»"));
        QVERIFY2(neighbour.contains(QStringLiteral("«Соседняя»")), qPrintable(neighbour));
        QVERIFY(previewOffered);
        QCOMPARE(act.count, 2);
        QVERIFY(emu->file(QStringLiteral("config")).contains("archive.apn"));
        // The controller still held the read's configuration: the backup is a
        // revision of its own, and the write's differences are against it.
        QCOMPARE(git(lib(), {"log", "--format=%s", "--", "stations/" + key}).split('\n'),
                 QStringList({"Записано и проверено: 1 изменение", "Перед записью", "Правка", "Чтение, COM1"}));
        QCOMPARE(git(lib(), {"log", "-1", "--format=%b", "--", "stations/" + key}),
                 QStringLiteral("Модем, APN: «internet» → «archive.apn»"));
        QVERIFY(!QDir(backups()).exists());
    }

    // The window's port opens a station of the fleet's roster: the read and
    // the write are that station's revisions, whatever its configuration's names.
    void rosterStationRecordedUnderItsKey()
    {
        QVERIFY(startWithLibrary());
        const QString lib = tmp.filePath(QStringLiteral("fleet-library"));
        w->LibrarySettings.Path = lib;
        const QString link = w->Link->Terminal->LinkSettings().Device;
        QVERIFY(!link.isEmpty());
        {
            Library::TLibrary library(lib);
            Library::TRosterStation s;
            s.Key = QStringLiteral("azs-north-7");
            s.Name = QStringLiteral("АЗС №7");
            s.Link = link;
            QVERIFY(!Library::SaveRoster(library, {s}, QStringLiteral("Парк станций")).isEmpty());
        }
        clickTool(w->Actions->acIcRead);
        QCOMPARE(git(lib, {"ls-tree", "--name-only", "main", "stations/"}), QStringLiteral("stations/azs-north-7"));
        QCOMPARE(git(lib, {"log", "-1", "--format=%s"}), QStringLiteral("Чтение, COM1"));
        StrToField(QStringLiteral("Другая"), w->Document->Config.azsinfo.organization, 40);
        w->Pages->ShowConfig(w->Document->Config);
        writeThroughPreview();
        QCOMPARE(git(lib, {"ls-tree", "--name-only", "main", "stations/"}), QStringLiteral("stations/azs-north-7"));
        QCOMPARE(git(lib, {"log", "-1", "--format=%s"}), QStringLiteral("Записано и проверено: 1 изменение"));
        QCOMPARE(runTool(QStringLiteral("git"), {"-C", lib, "show", "main:stations/azs-north-7/config"}).out,
                 emu->file(QStringLiteral("config")));
    }

    // The archive as an engineer reads it: the station by its name beside
    // its key; two revisions selected (a click, a Ctrl+click) compared with
    // "Различий нет" exactly when git finds the station's files the same,
    // the header naming both by kind and time to the second; the details
    // name the revision's id, and a note's words.
    void archiveComparesAsGitDoes()
    {
        const QString path = tmp.filePath(QStringLiteral("pairs-library"));
        Library::TLibrary library(path);
        const RevisionPairs::THistory h = RevisionPairs::make(library);
        TfmLibrary d(library, EmptyConfig(), LibraryStation::noTables());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.lbStations->count(), 1);
        QCOMPARE(d.lbStations->item(0)->text(), QStringLiteral("АЗС №7 (%1)").arg(h.Key));
        QCOMPARE(d.ChosenStation(), h.Key);
        const int n = d.lvRevisions->topLevelItemCount();
        QCOMPARE(n, h.Ids.size());
        const auto item = [&](int i) { return d.lvRevisions->topLevelItem(n - 1 - i); };
        const QRegularExpression header(QStringLiteral(
            "^Различия: «[^»]+» \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d → «[^»]+» \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        int same = 0;
        for (const auto &[a, b] : RevisionPairs::pairs()) {
            QTreeWidgetItem *older = item(a), *newer = item(b);
            User::click(d.lvRevisions->viewport(), d.lvRevisions->visualItemRect(older).center());
            QTest::mouseClick(d.lvRevisions->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              d.lvRevisions->visualItemRect(newer).center());
            QCOMPARE(d.lvRevisions->selectedItems().size(), 2);
            const bool equal = RevisionPairs::sameForGit(path, h.Key, h.Ids[a], h.Ids[b]);
            same += equal;
            const QString text = d.mDiff->toPlainText();
            QVERIFY2((text == QStringLiteral("Различий нет")) == equal,
                     qPrintable(QStringLiteral("%1 → %2: %3").arg(a).arg(b).arg(text)));
            QVERIFY2(header.match(d.lblDiff->text()).hasMatch(), qPrintable(d.lblDiff->text()));
            QVERIFY2(d.lblDiff->text().contains(QStringLiteral("«%1» %2").arg(older->text(2), older->text(0))),
                     qPrintable(d.lblDiff->text()));
            QVERIFY2(d.lblDetails->text().startsWith(QStringLiteral("Ревизия ") + h.Ids[b]), qPrintable(d.lblDetails->text()));
        }
        QCOMPARE(same, 1);
        QVERIFY2(d.lblDetails->text().endsWith(QStringLiteral("\nКонтроллер держит ...")), qPrintable(d.lblDetails->text()));
        QVERIFY(!d.windowTitle().contains(h.Ids.last().left(7)));
    }

    // A library that cannot commit: the write goes on, the flat backup is
    // written, and the result line says so.
    void brokenLibraryStillWrites()
    {
        QVERIFY(start());
        const QString notLib = tmp.filePath(QStringLiteral("notlib"));
        QVERIFY(QDir().mkpath(notLib));
        QFile f(notLib + QStringLiteral("/mine.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        w->LibrarySettings.Path = notLib;
        w->WriteOptions.FlatBackup = false;
        clickTool(w->Actions->acIcRead);
        QVERIFY2(w->Status->ResultText().startsWith(QStringLiteral("Библиотека станций: Папка")), qPrintable(w->Status->ResultText()));
        // An edit to write: the organisation's name on the station page.
        StrToField(QStringLiteral("Другая"), w->Document->Config.azsinfo.organization, 40);
        w->Pages->ShowConfig(w->Document->Config);
        const QByteArray before = emu->file(QStringLiteral("config"));
        writeThroughPreview();
        QVERIFY2(w->Status->ResultText().contains(QStringLiteral("не приняла резервную копию")), qPrintable(w->Status->ResultText()));
        QCOMPARE(QDir(backups()).entryList({QStringLiteral("*.cfg")}).size(), 1);
        QVERIFY(emu->file(QStringLiteral("config")) != before);
    }
};

QTEST_MAIN(TstWindowLibrary)
#include "tst_windowlibrary.moc"
