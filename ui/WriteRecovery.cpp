/*
 * Follows up a controller write that "Стоп" cut short, leaving tank tables partly written. The
 * document's list of such tables drives a status bar warning, and the runner's stop signal opens a
 * box that can offer to repeat the write or put the earlier tables back. Either choice runs as a
 * new transfer, started from the event loop because the signal arrives while the stopped Run is
 * still on the stack.
 */
#include "WriteRecovery.h"

#include "ErrorBox.h"
#include "MainActions.h"
#include "MainStatus.h"
#include "StationDocument.h"
#include "StationLink.h"
#include "TransferRunner.h"
#include "UfmMain.h"

#include <QAction>
#include <QTimer>

namespace {

// Indexes count from zero and tanks from one: {0, 2} gives "1, 3".
QString tankList(const QList<int> &tables)
{
    QStringList numbers;
    for (int i : tables)
        numbers << QString::number(i + 1);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

TWriteRecovery::TWriteRecovery(TfmMain &window) : QObject(&window), m_window(window)
{
    connect(window.Transfer, &TTransferRunner::stopped, this, &TWriteRecovery::stopped);
    connect(window.Document, &TStationDocument::partlyWrittenChanged, this, &TWriteRecovery::showPartlyWritten);
}

QString TWriteRecovery::PartlyWrittenText(const QList<int> &tables)
{
    if (tables.isEmpty())
        return {};
    return tables.size() == 1
        ? QStringLiteral("Таблица резервуара %1 в контроллере записана частично: запишите её снова").arg(tables[0] + 1)
        : QStringLiteral("Таблицы резервуаров %1 в контроллере записаны частично: запишите их снова")
              .arg(tankList(tables));
}

void TWriteRecovery::showPartlyWritten()
{
    // With no table left partly written the text is empty.
    m_window.Status->ShowWarning(PartlyWrittenText(m_window.Document->PartlyWritten()));
}

void TWriteRecovery::stopped(const QString &statement)
{
    const QList<int> partly = m_window.Document->PartlyWritten();
    QList<int> restorable;
    for (int i : partly) {
        if (m_window.Document->HeldBefore(i).Loaded)
            restorable << i;
    }
    // The runner's statement starts with "Запись" when a write was stopped; after a stopped read,
    // tables still partly written from before bring no offer.
    if (partly.isEmpty() || restorable.isEmpty() || !statement.startsWith(QStringLiteral("Запись"))) {
        m_window.Ask(MakeQuestion(TQuestionId::TransferStopped, QuestionText(TQuestionId::TransferStopped, {statement}),
                                  &m_window));
        return;
    }
    // Names just the tables that can be put back: with 0 and 2 partly written and an earlier copy
    // of 2 alone, the box says tank 3.
    const QString what = restorable.size() == 1
        ? QStringLiteral("таблицу резервуара %1").arg(restorable[0] + 1)
        : QStringLiteral("таблицы резервуаров %1").arg(tankList(restorable));
    const TAnswer answer = m_window.Ask(MakeQuestion(
        TQuestionId::WriteStoppedPartly, QuestionText(TQuestionId::WriteStoppedPartly, {statement, what}), &m_window));
    // After the stopped transfer has wound up.
    if (answer == TAnswer::WriteAgain)
        QTimer::singleShot(0, m_window.Actions->acIcWrite, &QAction::trigger);
    else if (answer == TAnswer::PutBack)
        QTimer::singleShot(0, this, [this, restorable] { RunGuarded([&] { putBack(restorable); }); });
}

void TWriteRecovery::putBack(const QList<int> &tables)
{
    // Another transfer may have begun between the answer and this deferred call.
    if (m_window.Transfer->Busy())
        return;
    // False means stopped or abandoned, so no success is reported; other failures raise to
    // RunGuarded.
    if (!m_window.Transfer->Run([&] {
            for (int i : tables) {
                m_window.Transfer->ShowProgress(
                    QStringLiteral("Возврат прежней таблицы резервуара %1…").arg(i + 1));
                m_window.Document->PutBackTable(*m_window.Link->Terminal, i, m_window.Transfer->Steps());
            }
        }))
        return;
    m_window.Status->ShowResult(tables.size() == 1
                                    ? QStringLiteral("В контроллер возвращена прежняя таблица резервуара %1")
                                          .arg(tables[0] + 1)
                                    : QStringLiteral("В контроллер возвращены прежние таблицы резервуаров %1")
                                          .arg(tankList(tables)));
}
