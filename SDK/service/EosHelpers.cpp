#include "service/EosHelpers.h"

#include <set>
#include <vector>

namespace VorlSdk {

namespace {

struct PendingList {
    std::mutex mutex;
    std::set<PendingCompletion*> pending;
};

PendingList& Pending() {
    static PendingList* const list = new PendingList();
    return *list;
}

}  // namespace

void PendingCompletion::Remember(PendingCompletion* pending) {
    std::lock_guard<std::mutex> lock(Pending().mutex);
    Pending().pending.insert(pending);
}

void PendingCompletion::Forget(PendingCompletion* pending) {
    std::lock_guard<std::mutex> lock(Pending().mutex);
    Pending().pending.erase(pending);
}

void PendingCompletion::DropAllPending() {
    std::vector<std::shared_ptr<void>> dropped;
    {
        std::lock_guard<std::mutex> lock(Pending().mutex);
        for (PendingCompletion* pending : Pending().pending)
            dropped.push_back(pending->TakeForDrop());
        Pending().pending.clear();
    }
    // Destroyed without the lock: a completion may own the last share of a
    // service, whose stored completion then forgets itself.
    dropped.clear();
}

}  // namespace VorlSdk
