// SPDX-License-Identifier: MIT
// The command's frame loop: items worked on by a pool of workers and consumed in input
// order on a thread of their own; a failure of a worker or of the consumer reaches the
// producer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cli_common.h"
#include "parallel.h"

namespace tavrin {
namespace {

TEST(CliPipeline, ResultsAreConsumedInInputOrder) {
    for (int workers : {1, 3, 8}) {
        std::vector<int> seen;
        {
            OrderedPipeline<int, int> pipeline(
                workers, 2 * workers + 2,
                [](int, int& item) {
                    // Later items often finish first.
                    std::this_thread::sleep_for(std::chrono::microseconds((item * 7919) % 5 * 100));
                    return item * 2;
                },
                [&](int& r) { seen.push_back(r); });
            for (int i = 0; i < 200; ++i) pipeline.Submit(i);
            pipeline.Finish();
        }
        ASSERT_EQ(seen.size(), 200u) << workers;
        for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[std::size_t(i)], 2 * i) << workers;
    }
}

TEST(CliPipeline, AtMostTheWindowIsInFlight) {
    std::atomic<int> submitted{0}, consumed{0}, most{0};
    OrderedPipeline<int, int> pipeline(
        4, 6,
        [&](int, int& item) {
            const int now = submitted.load() - consumed.load();
            for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {}
            return item;
        },
        [&](int&) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++consumed;
        });
    for (int i = 0; i < 100; ++i) {
        pipeline.Submit(i);
        ++submitted;
    }
    pipeline.Finish();
    EXPECT_EQ(consumed.load(), 100);
    EXPECT_LE(most.load(), 6 + 1);  // +1: an item counted as submitted just after Submit returned
}

TEST(CliPipeline, FailuresReachTheProducer) {
    // A worker's failure, then a consumer's: Submit or Finish throws it, and nothing
    // after the failing item is consumed.
    for (bool inWorker : {true, false}) {
        std::vector<int> seen;
        bool thrown = false;
        try {
            OrderedPipeline<int, int> pipeline(
                3, 8,
                [&](int, int& item) {
                    if (inWorker && item == 17) Fail("worker failed at 17");
                    return item;
                },
                [&](int& r) {
                    if (!inWorker && r == 17) Fail("consumer failed at 17");
                    seen.push_back(r);
                });
            for (int i = 0; i < 1000; ++i) pipeline.Submit(i);
            pipeline.Finish();
        } catch (const Failure& f) {
            thrown = true;
            EXPECT_NE(f.message.find("failed at 17"), std::string::npos) << f.message;
        }
        EXPECT_TRUE(thrown) << inWorker;
        ASSERT_LE(seen.size(), 17u);
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], int(i));
    }
}

}  // namespace
}  // namespace tavrin
