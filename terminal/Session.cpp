#include "Session.h"

#include "Terminal.h"
#include "config/Error.h"

#include <deque>

namespace {

TError stoppedError()
{
    return TError(QStringLiteral("Обмен с контроллером прерван"), {}, TErrorKind::Stopped);
}

} // namespace

// The session's side in the worker thread: everything here runs there.
class TSessionWorker : public QObject {
public:
    explicit TSessionWorker(TStationSession *session) : m_session(session) {}

    void Start()
    {
        m_terminal = std::make_unique<TTerminal>();
        m_terminal->SetLinkSettings(m_session->LinkSettings());
        TStationSession *session = m_session;
        m_terminal->OnOpen = [session](TTerminal *) { emit session->Opened(); };
        m_terminal->OnClose = [session](TTerminal *) { emit session->Closed(); };
        m_terminal->OnError = [session](TTerminal *, const QString &text) { emit session->PortError(text); };
        m_terminal->OnReceive = [session](TTerminal *, const QByteArray &data) { emit session->Received(data); };
    }

    void Enqueue(TStationSession::TQueuedJob job)
    {
        m_queue.push_back(std::move(job));
        pump();
    }

    void RequestStop()
    {
        if (m_running)
            m_terminal->RequestStop();
    }

    // The running job ends first: closing its port ends the command on the
    // line at once, and its end finishes the shutdown.
    void Shutdown()
    {
        m_closing = true;
        if (m_running) {
            m_terminal->RequestStop();
            m_terminal->Close();
            return;
        }
        finish();
    }

private:
    // Runs the queued jobs one after another. A job's commands wait in event
    // loops of their own, in which a job handed meanwhile only joins the queue.
    void pump()
    {
        if (m_running)
            return;
        while (!m_queue.empty() && !m_closing) {
            TStationSession::TQueuedJob job = std::move(m_queue.front());
            m_queue.pop_front();
            m_running = true;
            {
                TTransfer transfer(*m_terminal);
                job.Run(*m_terminal);
            }
            m_running = false;
        }
        if (m_closing)
            finish();
    }

    void finish()
    {
        const std::exception_ptr stopped = std::make_exception_ptr(stoppedError());
        while (!m_queue.empty()) {
            m_queue.front().Drop(stopped);
            m_queue.pop_front();
        }
        // The port closes here, in its own thread; no event of it reaches the session going away.
        m_terminal->OnClose = nullptr;
        m_terminal.reset();
        thread()->quit();
    }

    TStationSession *m_session;
    std::unique_ptr<TTerminal> m_terminal;
    std::deque<TStationSession::TQueuedJob> m_queue;
    bool m_running = false;
    bool m_closing = false;
};

TStationSession::TStationSession(const TLinkSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_worker(new TSessionWorker(this))
{
    m_thread.setObjectName(QStringLiteral("station %1").arg(settings.Name()));
    m_worker->moveToThread(&m_thread);
    TSessionWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->Start(); }, Qt::QueuedConnection);
    m_thread.start();
}

TStationSession::~TStationSession()
{
    TSessionWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->Shutdown(); }, Qt::QueuedConnection);
    m_thread.wait();
    delete m_worker;
}

void TStationSession::post(TQueuedJob job)
{
    TSessionWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, job = std::move(job)]() mutable { worker->Enqueue(std::move(job)); }, Qt::QueuedConnection);
}

void TStationSession::RequestStop()
{
    TSessionWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->RequestStop(); }, Qt::QueuedConnection);
}
