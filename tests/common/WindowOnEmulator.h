#pragma once
// The real window on the line to tarn-emu, as the window tests drive it: the
// emulator started with a test's fault switches, the window's settings
// naming its line as port 1, backups kept in the test's folder; and what a
// user does with it again and again: click a tool button, answer the write's
// preview, open a tank's calibration table.
//
// A test class derives from QObject first, then from this.
#include "GridModels.h"
#include "ConfigPages.h"
#include "common/MainWindow.h"
#include "UfmPreview.h"
#include "common/EmuProcess.h"
#include "common/ModalCatcher.h"
#include "common/QuestionAnswers.h"
#include "common/UserInput.h"
#include "terminal/Terminal.h"

#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TWindowOnEmulator {
protected:
    QTemporaryDir tmp;
    std::unique_ptr<EmuProcess> emu;
    std::unique_ptr<TfmMain> w;
    // The silence after which the window's commands fail: what a suite gives
    // all its windows; none leaves the window's own default.
    std::optional<std::chrono::milliseconds> commandTimeout;
    // The window's round of open attempts while the port is closed ([conn]
    // reconnect=); none leaves the window's own 5 s.
    std::optional<std::chrono::milliseconds> reconnectInterval;

    QString backups() const { return tmp.filePath(QStringLiteral("backups")); }

    // The window whose settings name `device` as port 1, shown and active,
    // its backups in an empty folder. True once it is active and the port open.
    [[nodiscard]] bool openWindow(const QString &device)
    {
        w.reset();
        const QString ini = tmp.filePath(QStringLiteral("w.ini"));
        QFile::remove(ini);
        QDir(backups()).removeRecursively();
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("ports/1"), device);
            if (commandTimeout)
                s.setValue(QStringLiteral("conn/timeout"), qint64(commandTimeout->count()));
            if (reconnectInterval)
                s.setValue(QStringLiteral("conn/reconnect"), qint64(reconnectInterval->count()));
        }
        w = std::make_unique<TfmMain>(ini);
        w->WriteOptions.BackupFolder = backups();
        // The backup as a file too (beside the library's revision), as these tests read it.
        w->WriteOptions.FlatBackup = true;
        w->show();
        QApplication::setActiveWindow(w.get());
        return QTest::qWaitForWindowActive(w.get()) && w->Link->Terminal->IsOpen();
    }

    // The path the window's settings name when a test puts another emulator
    // in the place of the first (the same station on the same line): a link
    // of the test's own to the emulator's line.
    QString line() const { return tmp.filePath(QStringLiteral("line")); }

    // Points line() at the line of the emulator (started).
    [[nodiscard]] bool linkLine(const EmuProcess &on) const
    {
        QFile::remove(line());
        return QFile::link(on.device(), line());
    }

    // tarn-emu with the given switches, then the window on its line (through
    // line() with onLine); the greeting's prompt has passed before the first
    // command (a controller that never answers sends none).
    [[nodiscard]] bool start(const QStringList &args = {}, bool onLine = false)
    {
        w.reset();
        emu = std::make_unique<EmuProcess>(args);
        if (!emu->start() || (onLine && !linkLine(*emu)) || !openWindow(onLine ? line() : emu->device()))
            return false;
        const qsizetype silent = args.indexOf(QStringLiteral("--silent-after"));
        if (silent < 0 || args.value(silent + 1) != QLatin1String("0"))
            (void)QTest::qWaitFor([this] { return !emu->record().isEmpty(); }, 5000);
        return true;
    }

    // A click on the tool bar's button of an action, which must be enabled;
    // the command runs to its end. The window is active again after a dialog
    // of the command closed, as the window manager makes it.
    void clickTool(QAction *action)
    {
        QWidget *button = w->Actions->ToolBar->widgetForAction(action);
        QVERIFY(button && button->isEnabled());
        User::click(button);
        User::reactivate(w.get());
    }

    // A click on a tab of the window: "Конфигурация" or "Терминал".
    void clickTab(QWidget *page)
    {
        User::click(w->pc->tabBar(), w->pc->tabBar()->tabRect(w->pc->indexOf(page)).center());
    }

    // A click on the "..." button at the right end of a tank's table cell.
    void clickTableButton(int row)
    {
        User::clickNode(w->tsConfig->tvConfig, QStringLiteral("Резервуары"));
        QTableView *grid = w->Pages->grTank;
        const QModelIndex index = grid->model()->index(row, TTankModel::Tbl);
        grid->scrollTo(index);
        QCoreApplication::processEvents();
        const QRect cell = grid->visualRect(index);
        User::click(grid->viewport(), QPoint(cell.right() - 6, cell.center().y()));
    }

    // Answers the write's preview: "Записать" where it offers it, else
    // "Отмена"; any other modal widget is closed.
    static std::function<void(QWidget *)> answerPreview(bool write)
    {
        return [write](QWidget *dialog) {
            if (auto *preview = qobject_cast<TfmPreview *>(dialog))
                User::click(write && preview->btnWrite->isVisible() ? preview->btnWrite : preview->btnCancel);
            else
                dialog->close();
        };
    }

    // Reads the controller through the tool button: the pages fill, no
    // question and no error box.
    void readFromController()
    {
        TQuestionAnswers noQuestion(w.get());
        ModalCatcher noError;
        clickTool(w->Actions->acIcRead);
        QCOMPARE(noQuestion.asked.size(), 0);
        QCOMPARE(noError.count, 0);
        QCOMPARE(w->Pages->dsFuel->rowCount(), 10);
    }

    // "Записать в контроллер", and "Записать" in the preview, which offers
    // it and is the only box on the way.
    void writeThroughPreview()
    {
        bool offered = false;
        ModalCatcher preview([&offered](QWidget *dialog) {
            if (auto *p = qobject_cast<TfmPreview *>(dialog))
                offered = p->btnWrite->isVisible();
            answerPreview(true)(dialog);
        });
        clickTool(w->Actions->acIcWrite);
        QVERIFY(offered);
        QCOMPARE(preview.count, 1);
    }
};
