#include "TransferRunner.h"

#include "StationDocument.h"
#include "StationLink.h"
#include "config/Error.h"
#include "terminal/Terminal.h"

#include <QTimer>

TTransferRunner::TTransferRunner(TStationLink &link, TStationDocument &document, QObject *parent)
    : QObject(parent), m_link(link), m_document(document)
{
    connect(&m_link, &TStationLink::closed, this, [this] {
        // A broken link may come back to another controller: what this
        // session knew of the controller is read again before a write.
        m_document.ControllerState.Forget();
        // A transfer abandoned to close the window: the window decides.
        if (!m_abandoned)
            m_link.TryOpenPort();
    });
}

bool TTransferRunner::Run(const std::function<void()> &work, const QString &finishedBeforeStop)
{
    m_busy = true;
    emit busyChanged(true);
    bool stopTooLate = false;
    try {
        // One transfer: "Стоп" ends it before its next command.
        TTransfer transfer(*m_link.Terminal);
        work();
        // "Стоп" came during the last command: it had nothing left to stop.
        stopTooLate = !finishedBeforeStop.isEmpty() && m_link.Terminal->StopRequested();
    } catch (const TError &e) {
        const bool byUser = e.Kind() == TErrorKind::Stopped && !m_abandoned;
        end(byUser, e.Kind() == TErrorKind::Timeout);
        if (byUser) {
            emit stopped(stoppedText());
            return false;
        }
        if (!m_abandoned)
            throw;
        // A write abandoned by closing the window: before it closes, the user
        // learns what the controller holds now, the window still there.
        if (m_writing)
            emit writeAbandoned(m_written.Holds());
        closeAfterAbandon();
        return false;
    } catch (...) {
        end(false, false);
        if (!m_abandoned)
            throw;
        closeAfterAbandon();
        return false;
    }
    end(true, false);
    if (stopTooLate && !m_abandoned)
        emit stopped(finishedBeforeStop);
    closeAfterAbandon();
    return !m_abandoned;
}

void TTransferRunner::closeAfterAbandon()
{
    if (m_abandoned)
        QTimer::singleShot(0, this, [this] { emit abandoned(); });
}

bool TTransferRunner::RunWrite(const std::function<void(TWriteState &written)> &work)
{
    m_written = TWriteState();
    struct TWriting {
        bool &flag;
        ~TWriting() { flag = false; }
    } writing{m_writing};
    m_writing = true;
    return Run([&] { work(m_written); });
}

void TTransferRunner::end(bool succeeded, bool timedOut)
{
    m_busy = false;
    emit busyChanged(false);
    HideProgress();
    // Tables the transfer read are as the controller holds them, not edits.
    m_document.AdoptReadTables();
    // Until a command succeeds again, the status says the controller did not answer.
    if ((succeeded || timedOut) && m_link.Silent() != timedOut)
        m_link.SetSilent(timedOut);
}

void TTransferRunner::Stop()
{
    if (!m_busy)
        return;
    m_link.Terminal->RequestStop();
    ShowProgress(QStringLiteral("Остановка: дожидаемся ответа на текущую команду…"));
}

QString TTransferRunner::AbandonQuestion() const
{
    return m_writing ? QStringLiteral("Идёт запись в контроллер. Прервать её и закрыть программу?\n\nПрерванная "
                                      "запись может оставить в контроллере частично записанный файл: перед "
                                      "закрытием программа скажет, что он содержит.")
                     : QStringLiteral("Идёт обмен с контроллером. Прервать его и закрыть программу?");
}

void TTransferRunner::Abandon()
{
    m_abandoned = true;
    m_link.Terminal->Close(); // ends the waiting command; the transfer's end then sends abandoned
}

bool TTransferRunner::TakeAbandoned()
{
    const bool was = m_abandoned;
    m_abandoned = false;
    return was;
}

QString TTransferRunner::stoppedText() const
{
    if (m_writing)
        return QStringLiteral("Запись в контроллер остановлена.\n") + m_written.Holds();
    if (m_document.HoldsNoConfig())
        return QStringLiteral("Чтение из контроллера остановлено. Страницы не содержат конфигурации: считайте её "
                              "из контроллера или загрузите из файла, прежде чем записывать.");
    return QStringLiteral("Обмен с контроллером остановлен. Конфигурация контроллера не изменена.");
}

void TTransferRunner::ShowProgress(const QString &text, int done, int total)
{
    emit progressChanged(text, done, total);
}

void TTransferRunner::HideProgress()
{
    emit progressHidden();
}

void TTransferRunner::StepProgress(const QString &step, int done, int total)
{
    if (total > 1)
        ShowProgress(QStringLiteral("%1: %2 из %3").arg(step).arg(done).arg(total), done, total);
    else
        ShowProgress(step + QStringLiteral("…"));
}

TStepProgress TTransferRunner::Steps()
{
    return [this](const QString &step, int done, int total) { StepProgress(step, done, total); };
}

std::function<void(int index)> TTransferRunner::TableReadProgress(const QList<int> &wanted)
{
    return [this, wanted](int index) {
        if (m_link.Terminal->StopRequested())
            throw TError(QStringLiteral("Обмен с контроллером прерван"), {}, TErrorKind::Stopped);
        StepProgress(QStringLiteral("Чтение градуировочной таблицы резервуара %1").arg(index + 1),
                     int(wanted.indexOf(index)), int(wanted.size()));
    };
}
