#pragma once
// «Запись шаблона» and «Возврат ревизии»: the fleet's staged write
// (Fleet::TFleetWrite) as «Парк станций» runs it, shown beside the fleet's
// window. It opens with the preview of every chosen station (what changes
// on each, the whole-configuration check's warnings, the previews that
// failed); «Записать…» asks, then writes batch after batch, as many
// stations a batch and as many failures allowed as the dialog's boxes say,
// each station's row following it; «Стоп» ends each station after its
// command on the line, and no further one starts. Closing the dialog while
// it runs stops it as «Стоп» does.
#include "fleet/FleetWrite.h"
#include "library/Library.h"
#include "library/Settings.h"

#include <QDialog>
#include <QHash>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

class TfmFleetWrite : public QDialog {
    Q_OBJECT
public:
    // stations: the roster's, written in the order of their keys; what: the
    // line above the list ("Шаблон X, 2 поля: ..."; "Станция ...: ревизия ...").
    TfmFleetWrite(const Library::TSettings &library, const QString &iniPath, const Library::TRoster &stations,
                  Fleet::TWriteTarget target, const QString &what, int jobs, QWidget *parent = nullptr);
    ~TfmFleetWrite() override;

    // Starts the preview; returns at once.
    void Start();
    // A preview or a write runs.
    bool Running() const;
    bool Written() const { return m_wrote; }

    enum Column { ColStation, ColBatch, ColState, ColumnCount };

    QLabel *lblWhat;
    QTreeWidget *twStations; // a station a row, its changes, warnings and failure under it
    QSpinBox *sbBatch;       // stations a batch
    QSpinBox *sbMaxFailures; // failures allowed before no further batch starts
    QLabel *lblStatus;
    QProgressBar *pbProgress;
    QPushButton *btnWrite, *btnStop, *btnClose;

    void done(int result) override;

signals:
    void stationStarted(const QString &key);
    void stationDone(const Fleet::TFleetWriteOutcome &outcome);
    // The write (not the preview) ended.
    void writeFinished();
    // The preview or the write started.
    void busy();
    // The preview or the write ended.
    void idle();

private:
    void previewed(const Fleet::TFleetWriteOutcome &o);
    void previewFinished();
    void askAndWrite();
    void written(const Fleet::TFleetWriteOutcome &o);
    void writeEnded();
    void showWriteProgress();
    void stop();
    void updateButtons();
    // The station's row with these lines under it.
    void showLines(const QString &key, const QStringList &lines);

    std::unique_ptr<Library::TLibrary> m_library;
    std::unique_ptr<Fleet::TFleetWrite> m_write;
    bool m_rollback = false;
    bool m_previewDone = false;
    bool m_wrote = false;
    int m_toWrite = 0;
    int m_batch = 0, m_batches = 0; // the batch being written, from 1, of all
    QHash<QString, QTreeWidgetItem *> m_rows;
};
