// The tracking events' order numbers ("eventOrder"), unique per client id
// among the processes of one application, handed out from memory.
//
// The numbers come from blocks reserved ahead in the application's AppConf:
// one read-modify-write under the file's lock, exclusive across processes,
// takes the kBlock numbers above the highest one stored there and stores the
// new highest. The next block is reserved on a thread of the counter's own
// once half of the current one is handed out, so taking a number makes no
// system call; a caller waits only for the first block of an application, or
// when a burst empties the block before the next one is stored.
//
// Finish (a clean exit) gives the unused rest back: AppConf goes back to the
// last number handed out, unless another process reserved after this one,
// which is checked under the same lock. After a crash the rest is skipped.
// So numbers may skip (a crash, two processes of one application at once),
// and never repeat, as long as the file can be read and written; when it
// cannot, the blocks come from memory and numbers still only grow within the
// process. At the largest 64-bit value the counter stays there.
//
// Each app id counts in its own AppConf; events posted before Init count
// under the empty app id. Every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/SerialWorker.h"

namespace VorlSdk {

class EventOrderCounter {
public:
    // Numbers reserved by one write of AppConf. A reservation takes one
    // replace of a small file: about 0.1 ms here, some 10 ms under Wine or
    // with an antivirus filter on the replace. The next block is asked for
    // with half of this left, so a burst waits only when it posts 128 events
    // within one reservation, over 10,000 a second where the disk is slow;
    // a game posts a few a second. A larger block would save writes nobody
    // notices and widen what a crash skips (at most one and a half blocks).
    static constexpr int64_t kBlock = 256;

    // How many numbers were handed out, and how many of those callers waited
    // for a reservation first.
    struct Stats {
        uint64_t handedOut = 0;
        uint64_t waited = 0;
    };

    EventOrderCounter();
    // Waits up to a second for a reservation under way; gives nothing back.
    ~EventOrderCounter();
    EventOrderCounter(const EventOrderCounter&) = delete;
    EventOrderCounter& operator=(const EventOrderCounter&) = delete;

    // The next number of `appId`'s sequence, from 1 up.
    int64_t Next(const std::string& appId);

    // Gives back the unused rest of every application's block (see above)
    // and stops the counter's thread; waits at most `timeout`, true when all
    // of it was done. Numbers asked for later are reserved on the caller's
    // thread, one block at a time.
    bool Finish(std::chrono::milliseconds timeout);

    Stats GetStats() const;

private:
    struct State;
    // Queues reservation number `reservation` of `appId`'s next block on the
    // counter's thread,
    // or, when `onCaller` and the thread takes no more work, runs it on the
    // caller's. Called with no lock held.
    void Reserve(const std::string& appId, uint64_t reservation, bool onCaller);

    // Shared with the queued work, which may outlive this object.
    std::shared_ptr<State> state_;
    SerialWorker worker_{"event orders"};
};

}  // namespace VorlSdk
