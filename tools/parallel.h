// Frames processed by a pool of workers, each with its own state (its own codec
// instance), while the results come back in input order. The producer submits items
// one at a time; at most `window` items are in flight, so memory stays bounded.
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_common.h"

namespace tavrin {

template <typename Item, typename Result>
class OrderedPool {
public:
    // work(workerIndex, item) runs on worker threads; a Failure it throws stops the pool
    // and is rethrown to the producer by the next Submit or Next.
    using Work = std::function<Result(int, Item&)>;

    OrderedPool(int workers, int window, Work work) : work_(std::move(work)), window_(window) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Run(i); });
    }
    ~OrderedPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    std::int64_t InFlight() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return submitted_ - taken_;
    }
    bool Full() const { return InFlight() >= window_; }

    void Submit(Item item) {
        std::lock_guard<std::mutex> lock(mutex_);
        Rethrow();
        queue_.emplace_back(submitted_++, std::move(item));
        wake_.notify_one();
    }

    // The next result in input order; blocks until it is ready. Only with InFlight() > 0.
    Result Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return failed_ || results_.count(taken_) != 0; });
        Rethrow();
        auto it = results_.find(taken_);
        Result r = std::move(it->second);
        results_.erase(it);
        ++taken_;
        return r;
    }

    // The next result if it is ready already.
    std::optional<Result> TryNext() {
        std::lock_guard<std::mutex> lock(mutex_);
        Rethrow();
        auto it = results_.find(taken_);
        if (it == results_.end()) return std::nullopt;
        Result r = std::move(it->second);
        results_.erase(it);
        ++taken_;
        return r;
    }

private:
    void Rethrow() {
        if (failed_) throw failure_;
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
                wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                Result r = work_(index, job.second);
                std::lock_guard<std::mutex> lock(mutex_);
                results_.emplace(job.first, std::move(r));
            } catch (const Failure& f) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failed_) failure_ = f;
                failed_ = true;
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failed_) failure_ = Failure{kExitRuntime, "internal error in a worker"};
                failed_ = true;
            }
            done_.notify_all();
        }
    }

    Work work_;
    std::int64_t window_;
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::pair<std::int64_t, Item>> queue_;
    std::map<std::int64_t, Result> results_;
    std::int64_t submitted_ = 0, taken_ = 0;
    bool stop_ = false, failed_ = false;
    Failure failure_{0, ""};
};

}  // namespace tavrin

namespace tavrin {

// One thread that consumes items in the order they are pushed (writing a file while the
// producer goes on reading). Push blocks while `depth` items wait; a Failure thrown by
// the consumer is rethrown by the next Push or by Finish.
template <typename Item>
class SerialStage {
public:
    SerialStage(int depth, std::function<void(Item&)> consume)
        : consume_(std::move(consume)), depth_(std::size_t(depth)), thread_([this] { Run(); }) {}
    ~SerialStage() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    SerialStage(const SerialStage&) = delete;
    SerialStage& operator=(const SerialStage&) = delete;

    void Push(Item item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || queue_.size() < depth_; });
        if (failed_) throw failure_;
        queue_.push_back(std::move(item));
        changed_.notify_all();
    }

    // Waits until every pushed item is consumed.
    void Finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || (queue_.empty() && !busy_); });
        if (failed_) throw failure_;
    }

private:
    void Run() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return closed_ || (!queue_.empty() && !failed_); });
                if (queue_.empty() || failed_) return;
                item = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
            }
            changed_.notify_all();
            try {
                consume_(item);
            } catch (const Failure& f) {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = f;
                failed_ = true;
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = Failure{kExitRuntime, "internal error while writing"};
                failed_ = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                busy_ = false;
            }
            changed_.notify_all();
        }
    }

    std::function<void(Item&)> consume_;
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool closed_ = false, failed_ = false, busy_ = false;
    Failure failure_{0, ""};
    std::thread thread_;
};

}  // namespace tavrin
