/*
 * Carries one computation at a time from request() to a thread, and its result back through a
 * queued call to finished(), which either starts the waiting request or applies the result.
 * running_, pending_ and busyWorkers have no lock, so request() and stop() belong on the interface
 * thread; the stop flag is atomic because the computing thread reads it too.
 */
#include "latest_worker.h"

#include "block_cache.h"
#include "worker_pool.h"

#include <QCoreApplication>
#include <QTimer>

#include <new>

namespace {

// Workers with a request running or waiting, for waitIdle.
int busyWorkers = 0;

// How long after the last update the kept blocks go back to the system.
constexpr int kReleaseAfterMs = 1500;

}  // namespace

struct LatestWorker::Run {
    std::atomic<bool> stop{false};
    std::thread thread;
};

LatestWorker::LatestWorker(QObject* parent) : QObject(parent) {
    release_ = new QTimer(this);
    release_->setSingleShot(true);
    release_->setInterval(kReleaseAfterMs);
    connect(release_, &QTimer::timeout, this, [] { workers::releaseKeptBlock(); });
}

LatestWorker::~LatestWorker() { stop(); }

void LatestWorker::stop() {
    // Read before the members are cleared, or the count would not come down and waitIdle() would
    // not return.
    const bool wasBusy = busy();
    pending_.reset();
    if (running_) {
        running_->stop = true;
        if (running_->thread.joinable())
            running_->thread.join();
        running_.reset();
    }
    if (wasBusy)
        --busyWorkers;
}

void LatestWorker::request(Compute compute) {
    release_->stop();
    if (!busy())
        ++busyWorkers;
    if (running_) {
        running_->stop = true;
        // With A running and B, then C requested, C replaces B here and finished() starts C once A
        // has ended. Nothing is joined here, so the interface does not wait for A.
        pending_ = std::make_unique<Compute>(std::move(compute));
        return;
    }
    start(std::move(compute));
}

void LatestWorker::start(Compute compute) {
    running_ = std::make_unique<Run>();
    Run* run = running_.get();
    run->thread = std::thread([this, run, compute = std::move(compute)] {
        std::function<void()> apply;
        try {
            const workers::CancelScope scope(&run->stop);
            apply = compute();
        } catch (const workers::Cancelled&) {
            // A null result still goes to finished(), which has to run for the join, the next
            // request and the count.
            apply = nullptr;
        } catch (const std::bad_alloc&) {
            apply = nullptr;
        }
        // Back on the interface thread; dropped there if this worker has gone.
        QMetaObject::invokeMethod(this, [this, run, apply = std::move(apply)]() mutable { finished(run, std::move(apply)); },
                                  Qt::QueuedConnection);
    });
}

void LatestWorker::finished(Run* run, std::function<void()> apply) {
    if (run != running_.get())
        return;
    if (running_->thread.joinable())
        running_->thread.join();
    const bool stopped = running_->stop;
    running_.reset();
    if (pending_) {
        std::unique_ptr<Compute> next = std::move(pending_);
        start(std::move(*next));
        return;
    }
    // Lowered before apply runs, so that a request made from within apply is counted anew.
    --busyWorkers;
    if (!stopped && apply)
        apply();
    release_->start();
}

void LatestWorker::waitIdle() {
    while (busyWorkers > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
