#include "src/CheckoutLock.h"

#include "http/Md5Hex.h"
#include "platform/Platform.h"
#include "src/PlayerFolder.h"
#include "utils/Log.h"

namespace VorlSdk {

namespace {

// The order id comes from the server: it names no file itself. Empty text
// without a data folder: no lock can be taken then. Both the lock and its
// probe create the lock file, so its folder is made here.
std::string LockPath(const std::string& orderId) {
    const std::string player = CurrentPlayerFolder();
    if (player.empty()) return "";
    const std::string folder = player + Platform::PathSeparator() + "Checkouts";
    if (!Platform::CreateDirectories(folder)) LOG(ERROR) << "Cant Create Path: " << folder;
    return folder + Platform::PathSeparator() + Md5Hex(orderId) + ".lock";
}

}  // namespace

std::unique_ptr<CheckoutLock> CheckoutLock::Take(const std::string& orderId) {
    FileLock lock(LockPath(orderId), Platform::LockWait::kTry);
    if (!lock.held()) return nullptr;
    return std::unique_ptr<CheckoutLock>(new CheckoutLock(std::move(lock)));
}

bool CheckoutLock::IsOpen(const std::string& orderId) {
    FileLock probe(LockPath(orderId), Platform::LockWait::kTry);
    if (!probe.held()) return true;
    probe.RemoveAndRelease();
    return false;
}

void CheckoutLock::Release() { lock_.RemoveAndRelease(); }

}  // namespace VorlSdk
