#pragma once
// What the window does after "Стоп" ended a transfer: says what it left. When
// a write stopped inside a tank's table, the controller holds a table neither
// old nor new: a warning offers to write again or to put back the table the
// controller held (the backup's), and the status bar keeps saying so until
// the table is whole.
#include <QObject>

class TfmMain;

class TWriteRecovery : public QObject {
    Q_OBJECT
public:
    explicit TWriteRecovery(TfmMain &window);

    // The status bar's words for the tables left partly written; empty: none.
    static QString PartlyWrittenText(const QList<int> &tables);

private:
    void stopped(const QString &statement);
    void putBack(const QList<int> &tables);
    void showPartlyWritten();

    TfmMain &m_window;
};
