#include "MemoryBudget.h"

namespace VorlSandbox {

bool MemoryBudget::Share::Grow(size_t bytes) {
    if (!budget_.Take(bytes)) return false;
    bytes_ += bytes;
    return true;
}

size_t MemoryBudget::InUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

bool MemoryBudget::Take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    return true;
}

void MemoryBudget::Release(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
}

}  // namespace VorlSandbox
