// Tells a checkout that is still open from one whose owner is gone. While a
// checkout runs, the process that started it holds an exclusive OS lock on a
// lock file of its own order in the player's folder
// ("Checkouts/<MD5 of the order id>.lock"), from before the order is
// recorded as pending until its outcome is on the disk (the paid order
// stored, or the pending record removed). The settlement of a login, in this
// process or another, never gives an entitlement to an order whose checkout
// is open: that checkout reports its own payment. The system drops the lock
// of a process that dies, so a crashed checkout is open no longer.
#pragma once

#include <memory>
#include <string>

#include "utils/FileLock.h"

namespace VorlSdk {

class CheckoutLock {
public:
    // Takes the lock of `orderId`'s checkout; null when it cannot be taken
    // (the player's folder refuses files, or the lock is held elsewhere).
    static std::unique_ptr<CheckoutLock> Take(const std::string& orderId);

    // Whether the checkout of `orderId` is open: its lock is held somewhere
    // (or its file cannot even be opened, which counts as held). A free lock
    // belongs to an owner that ended; its file is removed.
    static bool IsOpen(const std::string& orderId);

    // Lets the lock go and removes its file, once the outcome is on the disk.
    void Release();

    ~CheckoutLock() { Release(); }
    CheckoutLock(const CheckoutLock&) = delete;
    CheckoutLock& operator=(const CheckoutLock&) = delete;

private:
    explicit CheckoutLock(FileLock lock) : lock_(std::move(lock)) {}

    FileLock lock_;
};

}  // namespace VorlSdk
