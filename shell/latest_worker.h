// Work that only its newest request matters for, off the interface thread:
// a spectrum window's mask tint and its Masked Inverse after an edit. Each
// request runs on a thread of its own (splitting its work on the worker pool
// as ever); a request made while one runs stops that one at its next piece
// of work and takes the place of any that waited, so that a burst of edits
// costs one update, and only the newest request's result is shown.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QTimer;

class LatestWorker : public QObject {
public:
    // Computes off the interface thread and returns what to do with the
    // result on the interface thread (null: nothing).
    using Compute = std::function<std::function<void()>()>;

    explicit LatestWorker(QObject* parent = nullptr);
    // Stops the running request and waits for its thread; nothing is shown.
    ~LatestWorker() override;

    void request(Compute compute);
    // Stops the running request, drops a waiting one and waits for the thread.
    void stop();
    bool busy() const { return running_ != nullptr || pending_ != nullptr; }

    // Lets the event loop run until no worker has a request (tests, benchmarks).
    static void waitIdle();

private:
    struct Run;
    void start(Compute compute);
    void finished(Run* run, std::function<void()> apply);

    std::unique_ptr<Run> running_;
    std::unique_ptr<Compute> pending_;
    // After the last update, the blocks the replaced images gave back are
    // let go: they are kept while edits follow one another, so that the next
    // result reuses pages already faulted in.
    QTimer* release_ = nullptr;
};
