#pragma once
#include "LinkSettings.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class TTerminal;
class TSessionWorker;

// A station's session: its link and its commands in a worker thread of their
// own, with its own event loop, so that the waits of one station do not hold up
// another's (nested event loops on one thread end last-in-first-out).
//
// The worker makes the session's TTerminal from the link settings and runs the
// jobs handed to it one after another, in the order they were handed, each as
// one transfer (TTransfer) on that terminal. A job runs in the worker thread:
// it never touches a widget, and it reaches what the caller owns only as the
// caller allows from another thread. Its result, or what it raises (a TError
// with its kind), comes back through the future Run returns: watch it with a
// QFutureWatcher (its signals arrive in the caller's thread), or wait for it
// with Await, which runs the caller's event loop meanwhile.
class TStationSession : public QObject {
    Q_OBJECT
public:
    explicit TStationSession(const TLinkSettings &settings, QObject *parent = nullptr);
    // Ends the running job (its port is closed, so the command on the line
    // fails at once with kind PortClosed, or Stopped), fails the jobs not yet
    // started with kind Stopped, closes the port in the worker thread and
    // waits for that thread to end: a moment, since no command is left
    // waiting. Made and destroyed in the caller's thread, never by a job.
    ~TStationSession() override;
    TStationSession(const TStationSession &) = delete;
    TStationSession &operator=(const TStationSession &) = delete;

    const TLinkSettings &LinkSettings() const { return m_settings; }

    // Hands job, a callable taking TTerminal &, to the worker; callable from
    // any thread. Returns the future of what the job returns; what it raises
    // is the future's exception, which result() and waitForFinished() raise again.
    template <typename Job>
    auto Run(Job job) -> QFuture<std::invoke_result_t<Job &, TTerminal &>>;

    // Asks the running job to stop before its next command: the command on the
    // line finishes first, the next raises TError (kind Stopped). Callable
    // from any thread; with no job running it does nothing.
    void RequestStop();

signals:
    // The terminal's events, sent from the worker thread (queued to a
    // receiver in another thread).
    void Opened();
    void Closed();
    void PortError(const QString &text);
    void Received(const QByteArray &data);

private:
    // A job as the worker holds it: run it, or (the session closing before
    // its turn) fail it with error.
    struct TQueuedJob {
        std::function<void(TTerminal &)> Run;
        std::function<void(const std::exception_ptr &error)> Drop;
    };
    friend class TSessionWorker;
    void post(TQueuedJob job);

    const TLinkSettings m_settings;
    QThread m_thread;
    TSessionWorker *m_worker; // lives in m_thread
};

template <typename Job>
auto TStationSession::Run(Job job) -> QFuture<std::invoke_result_t<Job &, TTerminal &>>
{
    using Result = std::invoke_result_t<Job &, TTerminal &>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    TQueuedJob queued;
    queued.Run = [promise, job = std::move(job)](TTerminal &terminal) mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                job(terminal);
            else
                promise->addResult(job(terminal));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    queued.Drop = [promise](const std::exception_ptr &error) {
        promise->setException(error);
        promise->finish();
    };
    post(std::move(queued));
    return future;
}

// Runs an event loop of the calling thread until future has finished, then
// returns its result or raises its exception (a job's TError as it was raised).
template <typename T>
T Await(const QFuture<T> &future)
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    if constexpr (std::is_void_v<T>)
        QFuture<T>(future).waitForFinished();
    else
        return future.result();
}
