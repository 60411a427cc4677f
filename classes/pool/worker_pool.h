// The library's worker pool: one operation's rows, columns or blocks split
// across a few standard-library threads. The calling thread works too, so a
// count of 1 runs everything on the caller, without any thread.
//
// Callers keep results independent of the split: every item is computed by
// the same arithmetic whichever thread takes it, and nothing is reduced in an
// order that depends on the thread count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

namespace workers {

// The worker count a QUVO_THREADS-style text asks for: a whole number from 1
// to kMaxThreads, nothing else (no sign, no spaces, no suffix).
constexpr int kMaxThreads = 1024;
std::optional<int> parseThreadCount(std::string_view text);

// The count in use: set by setThreadCount, else QUVO_THREADS when it holds a
// valid count, else the CPUs the process may use (usableCpus(): its affinity
// mask and its control group's quota), else hardware_concurrency() (1 when
// unknown).
int threadCount();

// Uses n workers (clamped to 1 .. kMaxThreads) from the next operation on.
void setThreadCount(int n);

// Items per range for a pass of a few operations an element (a copy, a
// mapping, a magnitude): smaller ranges cost more to hand out than to run.
inline constexpr std::size_t kElementsPerTask = std::size_t{1} << 16;

// Calls body(begin, end) on disjoint ranges that together cover [0, n), each
// at least grain items long (the last may be shorter), on up to threadCount()
// threads, and returns when all are done. Called from inside a body, or while
// another thread's call is running, it runs on the calling thread alone. The
// first exception a body throws is rethrown here once every range is done.
void parallelFor(std::size_t n, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

// Stopping a long operation from another thread. While a CancelScope lives,
// the calls of parallelFor made on its thread hand out their ranges in
// smaller pieces (about 1/256 of a thread's share) and, once the flag is set, start no further piece and throw
// Cancelled when the pieces under way are done; whatever the operation had
// made is given back as the exception unwinds. The pieces are ranges like
// any other, so results stay bit-identical whether a scope is there or not.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

class CancelScope {
public:
    explicit CancelScope(const std::atomic<bool>* flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    const std::atomic<bool>* outer_;
};

// Throws Cancelled when the calling thread's scope has its flag set (for
// long loops of a thread that do not go through parallelFor).
void throwIfCancelled();

// How far a long operation has come, read from another thread (a progress
// bar). The share only grows: a report below the last one is ignored.
class Progress {
public:
    // The share done from 0 to 1, or a negative value while nothing was reported.
    double fraction() const;
    void report(double share);
    void reset();

private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    std::atomic<std::uint32_t> parts_{kNone};  // millionths
};

// While a ProgressScope lives, the work of its thread reports into progress.
// Work that knows its share opens a ProgressSpan for each of its parts; a
// parallelFor call inside a span reports its finished ranges as the span's
// share, and a span's end reports the span done. Without a span nothing is
// reported: the bar stays busy. Spans nest, each a part of the one around it.
class ProgressScope {
public:
    explicit ProgressScope(Progress* progress);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    Progress* outerProgress_;
    double outerFrom_, outerTo_;
    bool outerOpen_;
};

class ProgressSpan {
public:
    // The part from..to (shares from 0 to 1) of the span around it.
    ProgressSpan(double from, double to);
    ~ProgressSpan();
    ProgressSpan(const ProgressSpan&) = delete;
    ProgressSpan& operator=(const ProgressSpan&) = delete;

private:
    double outerFrom_, outerTo_;
    bool outerOpen_;
};

// Reports done of total units of the innermost span (loops of a thread).
void reportProgress(std::size_t done, std::size_t total);

}  // namespace workers
