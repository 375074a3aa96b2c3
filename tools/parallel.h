// SPDX-License-Identifier: MIT
// Frames processed by a pool of workers, each with its own state (its own codec
// instance), while the results are consumed in input order on a thread of their own
// (writing a file while the producer goes on reading). The producer submits items one
// at a time; at most `window` items are in flight, so memory stays bounded.
#pragma once

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli_common.h"

namespace tavrin {

template <typename Item, typename Result>
class OrderedPipeline {
public:
    // work(workerIndex, item) runs on worker threads, consume(result) on the consumer
    // thread in input order. A Failure either throws stops the pipeline and is rethrown
    // to the producer by the next Submit or by Finish.
    using Work = std::function<Result(int, Item&)>;
    using Consume = std::function<void(Result&)>;

    OrderedPipeline(int workers, int window, Work work, Consume consume)
        : work_(std::move(work)), consume_(std::move(consume)), window_(window) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Run(i); });
        consumer_ = std::thread([this] { Drain(); });
    }
    ~OrderedPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        WakeAll();
        consumer_.join();
        for (auto& t : threads_) t.join();
    }
    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // Hands an item to the workers; blocks while `window` items are in flight.
    void Submit(Item item) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return failed_ || submitted_ - consumed_ < window_; });
        Rethrow();
        queue_.emplace_back(submitted_++, std::move(item));
        work_cv_.notify_one();
    }

    // Items submitted that no worker has taken yet: while there are as many as workers,
    // the producer has time to spare (it would soon wait for room).
    std::size_t Queued() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

    // Waits until every submitted item is consumed.
    void Finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return failed_ || consumed_ == submitted_; });
        Rethrow();
    }

private:
    void Rethrow() {
        if (failed_) throw failure_;
    }
    void Stop(const Failure& f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failed_) failure_ = f;
            failed_ = true;
        }
        WakeAll();
    }
    void WakeAll() {
        work_cv_.notify_all();
        ready_.notify_all();
        room_.notify_all();
    }

    void Run(int index) {
        // Workers yield to the thread that reads and the one that writes when the cores
        // are all busy: those two are on every frame's path.
#if defined(__linux__)
        const long tid = syscall(SYS_gettid);
        setpriority(PRIO_PROCESS, id_t(tid), getpriority(PRIO_PROCESS, id_t(tid)) + 2);
#endif
        for (;;) {
            std::pair<std::int64_t, Item> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_cv_.wait(lock, [&] { return stop_ || failed_ || !queue_.empty(); });
                if (stop_ || failed_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                Result r = work_(index, job.second);
                bool next;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    results_.emplace(job.first, std::move(r));
                    next = job.first == consumed_;
                }
                if (next) ready_.notify_one();
            } catch (const Failure& f) {
                Stop(f);
            } catch (...) {
                Stop(Failure{kExitRuntime, "internal error in a worker"});
            }
        }
    }

    // The consumer: each result in input order as soon as it is there.
    void Drain() {
        for (;;) {
            Result r;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return stop_ || failed_ || results_.count(consumed_) != 0; });
                if (stop_ || failed_) return;
                auto it = results_.find(consumed_);
                r = std::move(it->second);
                results_.erase(it);
            }
            try {
                consume_(r);
            } catch (const Failure& f) {
                Stop(f);
            } catch (...) {
                Stop(Failure{kExitRuntime, "internal error while writing"});
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++consumed_;
            }
            room_.notify_all();
        }
    }

    Work work_;
    Consume consume_;
    std::int64_t window_;
    std::vector<std::thread> threads_;
    std::thread consumer_;
    std::mutex mutex_;
    std::condition_variable work_cv_, ready_, room_;  // an item to work on, the next result, room
    std::deque<std::pair<std::int64_t, Item>> queue_;
    std::map<std::int64_t, Result> results_;
    std::int64_t submitted_ = 0, consumed_ = 0;
    bool stop_ = false, failed_ = false;
    Failure failure_{0, ""};
};

}  // namespace tavrin
