/*
 * Covers the parsing of a thread count and the parallelFor built on it: how the indices are cut
 * into ranges, nested and simultaneous calls, and an exception thrown in a range. The thread count
 * outlives a test, so the tests that change it share a fixture that puts the earlier value back.
 * Range bodies may run on several threads at once and therefore count into atomics, which are read
 * after parallelFor has returned.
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
    // Read when the fixture is built, before the test body can change the count.
    int before_ = workers::threadCount();
};

TEST(WorkerPoolParse, TakesOnlyWholeCountsInRange) {
    struct Case {
        const char* text;
        int want;  // 0: refused
    };
    // Zero can stand for a refusal because "0" is itself outside the accepted range of 1 to 1024.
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
                    // The range that ends at n may be short: 1000 is no multiple of 64, and with n
                    // 7 no range can reach 64.
                    if (e - b < grain && e != n)
                        ++shortRanges;
                    for (std::size_t i = b; i < e; ++i)
                        ++seen[i];
                });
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
    // Two callers, 64 outer indices each, 100 inner indices per outer one: 12800.
    EXPECT_EQ(total.load(), 2 * 64 * 100);
}

TEST_F(WorkerPoolTest, AnExceptionReachesTheCallerAfterAllRanges) {
    workers::setThreadCount(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(workers::parallelFor(40, 1,
                                      [&](std::size_t b, std::size_t e) {
                                          ran += static_cast<int>(e - b);
                                          // Some range has to start at index 0, so one range
                                          // throws; it has added its size already and still counts
                                          // towards the 40.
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
