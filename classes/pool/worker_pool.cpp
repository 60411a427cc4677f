// The worker pool: threads made on first use and kept for later operations;
// each call hands its ranges out through one atomic counter.
#include "worker_pool.h"

#include "cpu_budget.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace workers {

std::optional<int> parseThreadCount(std::string_view text) {
    int n = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last || n < 1 || n > kMaxThreads)
        return std::nullopt;
    return n;
}

namespace {

int defaultThreadCount() {
    if (const char* env = std::getenv("QUVO_THREADS"))
        if (const std::optional<int> n = parseThreadCount(env))
            return *n;
    // The CPUs this process may run on, not those of the machine: under
    // taskset or a batch system's CPU set or quota, more workers only queue.
    if (const std::optional<int> usable = usableCpus())
        return std::clamp(*usable, 1, kMaxThreads);
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(std::min<unsigned>(hw, kMaxThreads));
}

std::atomic<int>& chosenCount() {
    static std::atomic<int> count{0};  // 0: not chosen yet
    return count;
}

// Set while a thread runs ranges of a call, so that a nested call stays on it.
thread_local bool insideCall = false;
// The flag of the thread's CancelScope, if any.
thread_local const std::atomic<bool>* cancelFlag = nullptr;

bool cancelled(const std::atomic<bool>* flag) { return flag && flag->load(std::memory_order_relaxed); }

// The thread's progress and the absolute share its innermost span covers.
thread_local Progress* progressSink = nullptr;
thread_local double spanFrom = 0.0;
thread_local double spanTo = 1.0;
thread_local bool spanOpen = false;

// What a parallelFor call inside a span reports to, shared by its threads.
struct SpanReport {
    Progress* sink = nullptr;
    double from = 0.0;
    double width = 0.0;
    std::size_t n = 0;
    std::atomic<std::size_t> done{0};
    void add(std::size_t items) {
        const std::size_t now = done.fetch_add(items, std::memory_order_relaxed) + items;
        sink->report(from + width * static_cast<double>(now) / static_cast<double>(n));
    }
};

struct Job {
    std::size_t n = 0;
    std::size_t chunk = 1;
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    SpanReport* progress = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;

    void run() {
        insideCall = true;
        for (;;) {
            if (cancelled(cancel)) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error)
                    error = std::make_exception_ptr(Cancelled());
                break;
            }
            const std::size_t b = next.fetch_add(chunk, std::memory_order_relaxed);
            if (b >= n)
                break;
            try {
                (*body)(b, std::min(n, b + chunk));
                if (progress)
                    progress->add(std::min(n, b + chunk) - b);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error)
                    error = std::current_exception();
            }
        }
        insideCall = false;
    }
};

class Pool {
public:
    // Where the system gives fewer threads (a limit on processes or on
    // address space for their stacks), the pool works with those it got.
    explicit Pool(int helpers) : requested_(helpers) {
        threads_.reserve(static_cast<std::size_t>(helpers));
        for (int t = 0; t < helpers; ++t) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int requested() const { return requested_; }

    void run(Job& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        job.run();
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = nullptr;  // helpers that wake from now on find nothing to join
        done_.wait(lock, [this] { return active_ == 0; });
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        std::uint64_t seen = 0;
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            Job* job = job_;
            if (job == nullptr)
                continue;
            ++active_;
            lock.unlock();
            job->run();
            lock.lock();
            if (--active_ == 0)
                done_.notify_all();
        }
    }

    int requested_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    int active_ = 0;
    bool stop_ = false;
};

// One call at a time uses the pool; it is remade when the count changes.
std::mutex& poolMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<Pool>& thePool() {
    static std::unique_ptr<Pool> pool;
    return pool;
}

}  // namespace

int threadCount() {
    int n = chosenCount().load();
    if (n == 0) {
        int expected = 0;
        chosenCount().compare_exchange_strong(expected, defaultThreadCount());
        n = chosenCount().load();
    }
    return n;
}

void setThreadCount(int n) { chosenCount().store(std::clamp(n, 1, kMaxThreads)); }

void parallelFor(std::size_t n, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
    if (n == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    const int threads = threadCount();
    const std::size_t pieces = (n + grain - 1) / grain;
    // A cancellable call is handed out in pieces of about 1/256 of a thread's
    // share, so that a stop is seen within one of them.
    const std::atomic<bool>* cancel = insideCall ? nullptr : cancelFlag;
    const std::size_t cancelPieces = static_cast<std::size_t>(threads) * 256;
    const std::size_t cancelPiece = std::max(grain, (n + cancelPieces - 1) / cancelPieces);
    // Inside a span of a progress scope, finished ranges are reported.
    SpanReport report;
    SpanReport* progress = nullptr;
    if (!insideCall && progressSink && spanOpen) {
        report.sink = progressSink;
        report.from = spanFrom;
        report.width = spanTo - spanFrom;
        report.n = n;
        progress = &report;
    }
    std::unique_lock<std::mutex> lock(poolMutex(), std::defer_lock);
    if (threads == 1 || pieces == 1 || insideCall || !lock.try_lock()) {
        if (!cancel && !progress) {
            body(0, n);
            return;
        }
        // Pieces, so that a stop is seen and the share told on the way.
        const std::size_t piece = cancel ? cancelPiece : std::max(grain, (n + 63) / 64);
        for (std::size_t b = 0; b < n; b += piece) {
            if (cancelled(cancel))
                throw Cancelled();
            body(b, std::min(n, b + piece));
            if (progress)
                progress->add(std::min(n, b + piece) - b);
        }
        return;
    }
    std::unique_ptr<Pool>& pool = thePool();
    if (!pool || pool->requested() != threads - 1) {
        pool.reset();
        pool = std::make_unique<Pool>(threads - 1);
    }
    // A few ranges per thread even out threads that start late or run slow.
    Job job;
    job.n = n;
    job.body = &body;
    const std::size_t target = static_cast<std::size_t>(threads) * 4;
    job.chunk = std::max(grain, (n + target - 1) / target);
    if (cancel) {
        job.cancel = cancel;
        job.chunk = std::min(job.chunk, cancelPiece);
    }
    job.progress = progress;
    pool->run(job);
    if (job.error)
        std::rethrow_exception(job.error);
}

CancelScope::CancelScope(const std::atomic<bool>* flag) : outer_(cancelFlag) { cancelFlag = flag; }

CancelScope::~CancelScope() { cancelFlag = outer_; }

void throwIfCancelled() {
    if (cancelled(cancelFlag))
        throw Cancelled();
}

double Progress::fraction() const {
    const std::uint32_t p = parts_.load(std::memory_order_relaxed);
    return p == kNone ? -1.0 : p / 1e6;
}

void Progress::report(double share) {
    const auto p = static_cast<std::uint32_t>(std::clamp(share, 0.0, 1.0) * 1e6);
    std::uint32_t now = parts_.load(std::memory_order_relaxed);
    while ((now == kNone || p > now) && !parts_.compare_exchange_weak(now, p, std::memory_order_relaxed)) {
    }
}

void Progress::reset() { parts_.store(kNone, std::memory_order_relaxed); }

ProgressScope::ProgressScope(Progress* progress)
    : outerProgress_(progressSink), outerFrom_(spanFrom), outerTo_(spanTo), outerOpen_(spanOpen) {
    progressSink = progress;
    spanFrom = 0.0;
    spanTo = 1.0;
    spanOpen = false;
}

ProgressScope::~ProgressScope() {
    progressSink = outerProgress_;
    spanFrom = outerFrom_;
    spanTo = outerTo_;
    spanOpen = outerOpen_;
}

ProgressSpan::ProgressSpan(double from, double to) : outerFrom_(spanFrom), outerTo_(spanTo), outerOpen_(spanOpen) {
    const double width = outerTo_ - outerFrom_;
    spanFrom = outerFrom_ + width * from;
    spanTo = outerFrom_ + width * to;
    spanOpen = true;
}

ProgressSpan::~ProgressSpan() {
    // Only a part that ended as it should counts as done.
    if (progressSink && std::uncaught_exceptions() == 0)
        progressSink->report(spanTo);
    spanFrom = outerFrom_;
    spanTo = outerTo_;
    spanOpen = outerOpen_;
}

void reportProgress(std::size_t done, std::size_t total) {
    if (progressSink && spanOpen && total > 0)
        progressSink->report(spanFrom + (spanTo - spanFrom) * static_cast<double>(done) / static_cast<double>(total));
}

}  // namespace workers
