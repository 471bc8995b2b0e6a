#include "src/EventOrderCounter.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "utils/Json.h"
#include "utils/Log.h"
#include "utils/VorlConfigUtils.h"

namespace VorlSdk {

namespace {

constexpr int64_t kLargest = INT64_MAX;
constexpr char kKey[] = "EventOrder";

// What AppConf holds: the highest number reserved, or in a file of an
// earlier version the last one used, which reads the same. Below zero
// counts as nothing; past the largest 64-bit value as that value.
int64_t StoredOrder(const Json& doc) {
    if (IntegerOr<uint64_t>(doc, kKey, 0) > static_cast<uint64_t>(kLargest)) return kLargest;
    return std::max<int64_t>(IntegerOr<int64_t>(doc, kKey, 0), 0);
}

// Numbers first..last, both included.
struct Range {
    int64_t first;
    int64_t last;
};

// One application's sequence in this process.
struct Ledger {
    std::deque<Range> ranges;  // reserved and not handed out, ascending
    int64_t available = 0;     // numbers in `ranges`
    int64_t lastIssued = 0;    // the highest handed out
    // The highest number this process reserved (or, after a give-back, what
    // it left in AppConf), and where the run of blocks it reserved one after
    // another without anybody between, up to that one, starts.
    int64_t highest = 0;
    int64_t topFirst = 0;
    bool hasTop = false;
    uint64_t reservation = 0;  // the one queued or running; 0 for none
    int claimsInFlight = 0;    // reservations written and not yet in `ranges`
    bool saturated = false;    // every number up to the largest is taken

    int64_t Take() {
        Range& front = ranges.front();
        const int64_t order = front.first;
        if (front.first == front.last) {
            ranges.pop_front();
        } else {
            ++front.first;
        }
        --available;
        lastIssued = std::max(lastIssued, order);
        return order;
    }
};

}  // namespace

struct EventOrderCounter::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Ledger> ledgers;  // by app id
    uint64_t reservations = 0;              // how many were started
    Stats stats;

    void ReserveBlock(const std::string& appId, uint64_t reservation);
    void EndReservation(const std::string& appId, uint64_t reservation);
    void GiveBack(const std::string& appId);
};

void EventOrderCounter::State::ReserveBlock(const std::string& appId, uint64_t reservation) {
    int64_t first = 0;
    int64_t last = 0;
    bool full = false;  // nothing left to reserve
    bool claimed = false;
    // Under AppConf's lock: the block starts above what the file holds and
    // above anything this process reserved, which a file that cannot be
    // read or written would otherwise take back.
    const auto claim = [&](int64_t onDisk) {
        std::lock_guard<std::mutex> lock(mutex);
        Ledger& ledger = ledgers[appId];
        const int64_t base = std::max(onDisk, ledger.highest);
        full = base == kLargest;
        first = base == kLargest ? kLargest : base + 1;
        last = base > kLargest - kBlock ? kLargest : base + kBlock;
        if (!ledger.hasTop || base != ledger.highest) ledger.topFirst = first;
        ledger.hasTop = true;
        ledger.highest = last;
        ++ledger.claimsInFlight;
        claimed = true;
    };
    bool stored = false;
    try {
        stored = VorlConfigUtils::UpdateAppConfigJson(appId, [&](Json& doc) {
            claim(StoredOrder(doc));
            doc[kKey] = last;
            return true;
        });
    } catch (const std::exception& e) {
        LOG(ERROR) << "Event orders: AppConf could not be updated (" << e.what()
                   << "), the block comes from memory";
    }
    if (!claimed) claim(0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        Ledger& ledger = ledgers[appId];
        --ledger.claimsInFlight;
        // Only now, with the file written, may the numbers go out: a crash
        // before the write hands out none of them.
        if (full) {
            ledger.saturated = true;
        } else {
            const auto at = std::find_if(ledger.ranges.begin(), ledger.ranges.end(),
                                         [&](const Range& r) { return r.first > first; });
            ledger.ranges.insert(at, Range{first, last});
            ledger.available += last - first + 1;
            if (last == kLargest) ledger.saturated = true;
        }
        // Over with the numbers in place: a caller that empties the block
        // right away asks for the next one.
        if (ledger.reservation == reservation) ledger.reservation = 0;
    }
    changed.notify_all();
    if (!stored)
        LOG(WARNING) << "Event orders: block " << first << ".." << last << " kept in memory";
}

void EventOrderCounter::State::GiveBack(const std::string& appId) {
    int64_t kept = 0;
    bool reservedSince = false;
    const bool stored = VorlConfigUtils::UpdateAppConfigJson(appId, [&](Json& doc) {
        std::lock_guard<std::mutex> lock(mutex);
        Ledger& ledger = ledgers[appId];
        if (!ledger.hasTop || ledger.saturated || ledger.claimsInFlight != 0) return false;
        if (StoredOrder(doc) != ledger.highest) {
            reservedSince = true;
            return false;
        }
        // Never below this process's top run: the numbers under it may be
        // another process's.
        kept = std::max(ledger.topFirst - 1, ledger.lastIssued);
        if (kept == ledger.highest) return false;
        ledger.ranges.clear();
        ledger.available = 0;
        ledger.highest = kept;
        ledger.hasTop = false;
        doc[kKey] = kept;
        return true;
    });
    if (stored) {
        LOG(INFO) << "Event orders given back, AppConf holds " << kept;
    } else if (reservedSince) {
        LOG(INFO) << "Event orders: AppConf holds another order than this process reserved "
                     "last (another process reserved after it, or the file is not kept); the "
                     "rest of the block is skipped";
    }
}

void EventOrderCounter::State::EndReservation(const std::string& appId, uint64_t reservation) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = ledgers.find(appId);
        if (it != ledgers.end() && it->second.reservation == reservation)
            it->second.reservation = 0;
    }
    changed.notify_all();
}

EventOrderCounter::EventOrderCounter() : state_(std::make_shared<State>()) {}

EventOrderCounter::~EventOrderCounter() { worker_.Stop(std::chrono::seconds(1)); }

void EventOrderCounter::Reserve(const std::string& appId, uint64_t reservation, bool onCaller) {
    // Ends the reservation once the task is gone, should the thread drop it
    // unrun on stopping, so that no caller waits for it for ever.
    struct Ticket {
        Ticket(std::shared_ptr<State> s, std::string a, uint64_t r)
            : state(std::move(s)), appId(std::move(a)), reservation(r) {}
        ~Ticket() { state->EndReservation(appId, reservation); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        std::shared_ptr<State> state;
        std::string appId;
        uint64_t reservation;
    };
    const auto ticket = std::make_shared<Ticket>(state_, appId, reservation);
    std::function<void()> task = [state = state_, appId, reservation, ticket] {
        state->ReserveBlock(appId, reservation);
    };
    // A copy goes to the thread, so that the task is still here to run when
    // the thread takes no more work.
    if (worker_.Post(task) || !onCaller) return;
    task();
}

int64_t EventOrderCounter::Next(const std::string& appId) {
    State& state = *state_;
    std::unique_lock<std::mutex> lock(state.mutex);
    Ledger& ledger = state.ledgers[appId];
    bool waited = false;
    int64_t order = 0;
    for (;;) {
        if (ledger.available > 0) {
            order = ledger.Take();
            break;
        }
        if (ledger.saturated) {
            order = kLargest;
            break;
        }
        waited = true;
        if (ledger.reservation == 0) {
            const uint64_t reservation = ledger.reservation = ++state.reservations;
            lock.unlock();
            Reserve(appId, reservation, true);
            lock.lock();
            continue;
        }
        state.changed.wait(lock);
    }
    ++state.stats.handedOut;
    if (waited) ++state.stats.waited;
    if (ledger.reservation == 0 && !ledger.saturated && ledger.available <= kBlock / 2) {
        const uint64_t reservation = ledger.reservation = ++state.reservations;
        lock.unlock();
        Reserve(appId, reservation, false);
    }
    return order;
}

bool EventOrderCounter::Finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> appIds;
    Stats stats;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const auto& entry : state_->ledgers)
            appIds.push_back(entry.first);
        stats = state_->stats;
    }
    LOG(INFO) << "Event orders: " << stats.handedOut << " handed out, " << stats.waited
              << " of them after a wait for a reservation";
    const auto giveBack = [state = state_, appIds] {
        for (const std::string& appId : appIds)
            state->GiveBack(appId);
    };
    bool done = true;
    if (appIds.empty()) {
        // Nothing was handed out: no thread to start just to end it.
    } else if (worker_.Post(giveBack)) {
        done = worker_.Drain(timeout);
    } else {
        giveBack();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!worker_.Stop(std::max(left, std::chrono::milliseconds(0)))) done = false;
    if (!done) LOG(WARNING) << "Event orders: the give-back was left unfinished at exit";
    return done;
}

EventOrderCounter::Stats EventOrderCounter::GetStats() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->stats;
}

}  // namespace VorlSdk
