// Memory that requests may take while they are handled: bodies as they
// arrive and what is made of them (decoded forms, recorded entries), and
// listings while they are sent. A request that finds the budget spent is
// refused (HTTP 503) instead of growing the sandbox without bound: a flood
// of large requests, or many slow listings at once, cannot take the machine
// down. Thread safe.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace VorlSandbox {

class MemoryBudget {
public:
    explicit MemoryBudget(size_t bytes) : limit_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // A share of the budget, given back when it goes.
    class Share {
    public:
        explicit Share(MemoryBudget& budget) : budget_(budget) {}
        ~Share() { budget_.Release(bytes_); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        // Takes `bytes` more; false (and nothing taken) when the budget
        // cannot spare them.
        bool Grow(size_t bytes);
        size_t bytes() const { return bytes_; }

    private:
        MemoryBudget& budget_;
        size_t bytes_ = 0;
    };

    size_t limit() const { return limit_; }
    size_t InUse() const;

private:
    bool Take(size_t bytes);
    void Release(size_t bytes);

    const size_t limit_;
    mutable std::mutex mutex_;
    size_t used_ = 0;
};

}  // namespace VorlSandbox
