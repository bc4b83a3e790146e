// Values dropped on a thread of their own, for a loop that takes many values
// made on other threads and is done with each at once.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// A record decoded on a worker thread frees its memory into that worker's
// heap: freed on the loop, each of its blocks waits for the lock the worker
// allocates under. A search that reads 100,000 messages spent a fifth of
// the loop's time so. Values handed over here are freed on the disposer's
// thread instead, in batches. The values must not need the loop to go
// (nothing but memory: records, texts, lists). A value handed over when the
// disposer is far behind, or gone, is freed where it is dropped.
class Disposer {
public:
    Disposer();
    ~Disposer();  // frees what is left, then ends the thread
    Disposer(const Disposer&) = delete;
    Disposer& operator=(const Disposer&) = delete;

    // The same value, freed on the disposer's thread once its last holder drops it.
    template <class T>
    std::shared_ptr<T> handOver(std::shared_ptr<T> value) {
        if (!value) return value;
        T* raw = value.get();
        return std::shared_ptr<T>(raw, dropper{std::shared_ptr<void>(std::move(value)), state_});
    }
    // How many batches the thread has freed so far.
    size_t batches() const;

    struct State;

private:
    struct dropper {
        std::shared_ptr<void> keep;
        std::shared_ptr<State> state;
        void operator()(const void*);
    };
    std::shared_ptr<State> state_;
};

}  // namespace platform
