/*
 * Checks the worker pool through its free functions: reading a thread count from text, splitting
 * an index range over threads, and reporting progress. The thread count is shared state that
 * outlives a single call, so the tests that change it run in a fixture that puts it back. Loop
 * bodies run on several threads at once, so they count in atomics or write to separate elements.
 * The progress tests nest spans inside a scope and compare the reported fraction with hand-worked
 * values.
 */
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Restores the worker count a test changes.
class WorkerPoolTest : public ::testing::Test {
protected:
    void TearDown() override { workers::setThreadCount(before_); }

private:
    // Read while the fixture is constructed, before the test body can change the count; GoogleTest
    // builds a new fixture for each test.
    int before_ = workers::threadCount();
};

TEST(WorkerPoolParse, TakesOnlyWholeCountsInRange) {
    struct Case {
        const char* text;
        // 0 can stand for a refusal because the smallest accepted count is 1.
        int want;  // 0: refused
    };
    // 1024 and 1025 sit on either side of the upper limit, and the last text is too large for a
    // 32-bit int.
    const Case cases[] = {{"1", 1},  {"8", 8},   {"1024", 1024}, {"0", 0},  {"1025", 0}, {"-2", 0},
                          {"+3", 0}, {" 4", 0},  {"4 ", 0},      {"4x", 0}, {"", 0},     {"99999999999", 0}};
    for (const Case& c : cases) {
        const auto got = workers::parseThreadCount(c.text);
        EXPECT_EQ(got.value_or(0), c.want) << "'" << c.text << "'";
    }
}

TEST_F(WorkerPoolTest, EveryIndexIsVisitedOnceInRangesOfAtLeastTheGrain) {
    for (int threads : {1, 3, 8}) {
        workers::setThreadCount(threads);
        for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{100003}})
            for (std::size_t grain : {std::size_t{1}, std::size_t{64}}) {
                std::vector<std::atomic<int>> seen(n);
                std::atomic<int> shortRanges{0};
                workers::parallelFor(n, grain, [&](std::size_t b, std::size_t e) {
                    // Only the range that ends at n may be shorter than the grain: with n 7 and
                    // grain 64, the range 0 to 7 is allowed.
                    if (e - b < grain && e != n)
                        ++shortRanges;
                    for (std::size_t i = b; i < e; ++i)
                        ++seen[i];
                });
                // Counts skipped and repeated indices alike, so one check covers all n of them.
                int wrong = 0;
                for (auto& s : seen)
                    wrong += s.load() != 1;
                EXPECT_EQ(wrong, 0) << threads << " threads, n " << n << ", grain " << grain;
                EXPECT_EQ(shortRanges.load(), 0);
            }
    }
}

TEST_F(WorkerPoolTest, NestedAndConcurrentCallsFinishEveryRange) {
    workers::setThreadCount(4);
    std::atomic<long> total{0};
    // Each inner call starts from within a range of the outer one, so it must finish even while
    // other threads are busy with outer ranges. One job adds 64 * 100, and two run at once.
    auto job = [&] {
        workers::parallelFor(64, 1, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                workers::parallelFor(100, 10, [&](std::size_t b2, std::size_t e2) {
                    total += static_cast<long>(e2 - b2);
                });
        });
    };
    std::thread other(job);
    job();
    other.join();
    EXPECT_EQ(total.load(), 2 * 64 * 100);
}

TEST_F(WorkerPoolTest, AnExceptionReachesTheCallerAfterAllRanges) {
    workers::setThreadCount(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(workers::parallelFor(40, 1,
                                      [&](std::size_t b, std::size_t e) {
                                          // Counted before the throw, so the failing range is part
                                          // of the 40 as well.
                                          ran += static_cast<int>(e - b);
                                          if (b == 0)
                                              throw std::runtime_error("first range");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 40);
    // The pool still works afterwards.
    std::atomic<int> again{0};
    workers::parallelFor(40, 1, [&](std::size_t b, std::size_t e) { again += static_cast<int>(e - b); });
    EXPECT_EQ(again.load(), 40);
}

}  // namespace

namespace {

// The shares a progress took, sampled by another thread as a bar would read them.
struct Sampled {
    // Has no lock: only the reader appends, and the test looks at it after the join.
    std::vector<double> seen;
    std::atomic<bool> done{false};
};

}  // namespace

TEST_F(WorkerPoolTest, ProgressGrowsThroughItsSpansAndIsSilentWithoutOne) {
    for (const int threads : {1, 4}) {
        workers::setThreadCount(threads);
        workers::Progress progress;
        Sampled sampled;
        std::thread reader([&] {
            while (!sampled.done.load())
                sampled.seen.push_back(progress.fraction());
        });
        // One is filled without a progress and the other with it; comparing them at the end shows
        // that reporting does not change the results.
        std::vector<int> plain(100000), told(100000);
        auto fill = [](std::vector<int>& v) {
            workers::parallelFor(v.size(), 64, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i)
                    v[i] = static_cast<int>(i * 7 % 13);
            });
        };
        fill(plain);
        {
            const workers::ProgressScope scope(&progress);
            // Work outside any span tells nothing: the bar stays busy.
            fill(told);
            EXPECT_LT(progress.fraction(), 0.0) << threads;
            {
                const workers::ProgressSpan first(0.0, 0.25);
                fill(told);
                EXPECT_DOUBLE_EQ(progress.fraction(), 0.25) << threads;
            }
            // Declared after the scope, so it is destroyed first, while the progress is still
            // attached; its end brings the fraction to 1.
            const workers::ProgressSpan rest(0.25, 1.0);
            {
                // A part of the part: 0.25 + 0.75 * 0.5.
                const workers::ProgressSpan half(0.0, 0.5);
                // Half of the inner span, which is itself half of the outer one: 0.25 + 0.75 *
                // 0.25 = 0.4375.
                workers::reportProgress(1, 2);
                EXPECT_NEAR(progress.fraction(), 0.25 + 0.75 * 0.25, 1e-6) << threads;
            }
            // Leaving the inner span normally completes it, though only half was reported: 0.25 +
            // 0.75 * 0.5 = 0.625.
            EXPECT_NEAR(progress.fraction(), 0.625, 1e-6) << threads;
            // A report below the last one is ignored.
            workers::reportProgress(0, 2);
            EXPECT_NEAR(progress.fraction(), 0.625, 1e-6) << threads;
        }
        EXPECT_DOUBLE_EQ(progress.fraction(), 1.0) << threads;
        // Must come before the join, or the reader would loop forever. The checks up to here are
        // EXPECTs because a failed ASSERT would return with the thread still joinable, which ends
        // the process.
        sampled.done = true;
        reader.join();
        EXPECT_EQ(plain, told) << threads;
        for (std::size_t k = 1; k < sampled.seen.size(); ++k)
            ASSERT_GE(sampled.seen[k], sampled.seen[k - 1]) << threads;
    }
}

TEST_F(WorkerPoolTest, ASpanLeftByAnExceptionDoesNotCountAsDone) {
    workers::Progress progress;
    const workers::ProgressScope scope(&progress);
    try {
        const workers::ProgressSpan part(0.0, 0.5);
        throw workers::Cancelled();
    } catch (const workers::Cancelled&) {
    }
    // A normal exit would have left 0.5; after unwinding the fraction is still negative, as before
    // any report.
    EXPECT_LT(progress.fraction(), 0.0);
}
