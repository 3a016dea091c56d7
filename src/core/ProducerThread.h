#pragma once

#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Items made on a thread of their own, ahead of one taker that takes them in
// the order they were made; the read-ahead of a hash and the decompression
// of an install are two. `make` is called again and again until it returns
// nothing (the end) or throws (a failure): on the producer's thread, or,
// when no thread can be started (the address space or the process count is
// at its limit), on the taker's thread as each item is asked for. It is
// never called on two threads at once, and never again after the end.
//
// At most `capacity` items wait at any time, so memory stays bounded however
// fast the producer is; a producer that found the queue full waits until no
// more than `resume` items wait. A waiting taker is woken once `batch` items
// wait or the production ended. Waking in batches lets the two threads each
// run for a while instead of taking turns.
//
// The destructor stops the producer before its next item and joins its
// thread; what it made and nobody took is dropped.
template <class Item>
class ProducerThread {
public:
    using Make = std::function<std::optional<Item>()>;

    struct Pace {
        std::size_t capacity = 1;
        std::size_t batch = 1;   // at most capacity
        std::size_t resume = 0;  // below capacity
    };

    ProducerThread(Make make, Pace pace) : make_(std::move(make)), pace_(pace) {
        assert(pace_.capacity > 0 && pace_.batch > 0 && pace_.batch <= pace_.capacity &&
               pace_.resume < pace_.capacity);
        try {
            thread_ = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
            // Made on the taker's thread instead.
        }
    }

    ~ProducerThread() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopped_ = true;
        }
        room_.notify_one();
        thread_.join();
    }

    ProducerThread(const ProducerThread&) = delete;
    ProducerThread& operator=(const ProducerThread&) = delete;

    // True when the items are made on a thread of their own.
    bool threaded() const { return thread_.joinable(); }

    // For `make`, while it works on a long item: wakes a waiting taker to
    // take the items that wait now, fewer than a batch as they may be.
    void flush() {
        std::lock_guard<std::mutex> hold(lock_);
        if (takerWaits_ && !items_.empty()) {
            flush_ = true;
            came_.notify_one();
        }
    }

    // For `make`, while it works on a long item: true once the destructor
    // stops the producer, so that the item may be given up.
    bool stopping() {
        std::lock_guard<std::mutex> hold(lock_);
        return stopped_;
    }

    // The next item; waits for it. Nothing at the end. What `make` threw is
    // thrown here once the items made before it are taken, and again at
    // every later call.
    std::optional<Item> take() {
        if (!threaded()) return makeHere();
        std::unique_lock<std::mutex> hold(lock_);
        if (items_.empty()) {
            takerWaits_ = true;
            came_.wait(hold, [this] { return items_.size() >= pace_.batch || finished_ || flush_; });
            takerWaits_ = false;
            flush_ = false;
            if (items_.empty()) return ended();
        }
        Item item = std::move(items_.front());
        items_.pop_front();
        if (producerWaits_ && items_.size() <= pace_.resume) room_.notify_one();
        return item;
    }

private:
    void produce() {
        while (waitForRoom()) {
            std::exception_ptr failure;
            std::optional<Item> item = makeNext(failure);
            if (!item) {
                finish(failure);
                return;
            }
            if (!put(std::move(*item))) return;
        }
    }

    // The next item; nothing at the end, or when `make` threw what is then
    // in `failure`.
    std::optional<Item> makeNext(std::exception_ptr& failure) {
        try {
            return make_();
        } catch (...) {
            failure = std::current_exception();
            return std::nullopt;
        }
    }

    // False once the destructor stops the producer.
    bool waitForRoom() {
        std::unique_lock<std::mutex> hold(lock_);
        if (!stopped_ && items_.size() >= pace_.capacity) {
            producerWaits_ = true;
            room_.wait(hold, [this] { return stopped_ || items_.size() <= pace_.resume; });
            producerWaits_ = false;
        }
        return !stopped_;
    }

    // Queues an item; false once the destructor stops the producer.
    bool put(Item&& item) {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopped_) return false;
        items_.push_back(std::move(item));
        if (takerWaits_ && items_.size() >= pace_.batch) came_.notify_one();
        return true;
    }

    void finish(std::exception_ptr failure) {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = std::move(failure);
        finished_ = true;
        if (takerWaits_) came_.notify_one();
    }

    // Without a thread: the next item, made now.
    std::optional<Item> makeHere() {
        if (finished_) return ended();
        try {
            std::optional<Item> item = make_();
            if (!item) finished_ = true;
            return item;
        } catch (...) {
            failure_ = std::current_exception();
            finished_ = true;
            throw;
        }
    }

    std::optional<Item> ended() const {
        if (failure_) std::rethrow_exception(failure_);
        return std::nullopt;
    }

    const Make make_;
    const Pace pace_;
    std::mutex lock_;
    std::condition_variable came_;  // items came for a waiting taker, or the end
    std::condition_variable room_;  // room came for a waiting producer, or the stop
    std::deque<Item> items_;
    std::exception_ptr failure_;
    bool takerWaits_ = false;
    bool producerWaits_ = false;
    bool stopped_ = false;
    bool finished_ = false;  // make returned nothing or threw
    bool flush_ = false;     // the waiting taker is to take what waits
    std::thread thread_;
};

// Buffers of one size that a taker hands back for its producer to fill
// again, so that a stream allocates only as many as are in flight at once.
// Safe to use from both threads.
template <class Byte>
class SpareBuffers {
public:
    explicit SpareBuffers(std::size_t size) : size_(size) {}

    // A buffer of `size` bytes: one handed back, or a new one.
    std::vector<Byte> get() {
        std::vector<Byte> buffer;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!spare_.empty()) {
                buffer = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (buffer.size() != size_) buffer.resize(size_);
        return buffer;
    }

    void giveBack(std::vector<Byte>&& buffer) {
        std::lock_guard<std::mutex> hold(lock_);
        spare_.push_back(std::move(buffer));
    }

private:
    const std::size_t size_;
    std::mutex lock_;
    std::vector<std::vector<Byte>> spare_;
};
