#include "service/EosPlatform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Windows/eos_Windows.h"
#include "platform/Platform.h"
#include "service/EosHelpers.h"
#include "utils/Log.h"
#include "utils/VorlConfigUtils.h"

namespace VorlSdk {

namespace {

// Who uses the platform. Taking and ending a lease are one atomic step each,
// since a tick takes one every frame on the game's thread: the mutex is only
// for a release, which waits for the leases held to end. Once the release
// has been asked for (kReleaseAsked in `word`), no lease starts any more, so
// the handle cannot go while a lease that holds it is running.
struct LeaseState {
    std::mutex mutex;
    std::condition_variable idle;
    std::atomic<uint32_t> word{0};  // leases held, and kReleaseAsked
    std::atomic<EOS_HPlatform> handle{nullptr};
    // The thread that asked for the release while holding a lease; it
    // finishes the release as its last lease ends. Guarded by the mutex.
    std::thread::id deferredTo;
    std::function<void()> afterRelease;
};

constexpr uint32_t kReleaseAsked = 1u << 31;

LeaseState& State() {
    static LeaseState* const state = new LeaseState();
    return *state;
}

thread_local int t_leasesHeld = 0;

// Gives one lease back; the last one to end during a release wakes it, or
// finishes it when the releasing thread was waiting for its own leases.
// True when the caller must finish the release.
bool EndLease(LeaseState& state) {
    const uint32_t before = state.word.fetch_sub(1, std::memory_order_acq_rel);
    if ((before & kReleaseAsked) == 0) return false;
    bool finish = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (t_leasesHeld == 0 && state.deferredTo == std::this_thread::get_id()) {
            state.deferredTo = std::thread::id();
            finish = true;
        }
    }
    state.idle.notify_all();
    return finish;
}

}  // namespace

FPlatform::Lease::Lease() {
    LeaseState& state = State();
    uint32_t word = state.word.load(std::memory_order_acquire);
    do {
        if ((word & kReleaseAsked) != 0) return;
    } while (!state.word.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                               std::memory_order_acquire));
    handle_ = state.handle.load(std::memory_order_acquire);
    if (handle_ == nullptr) {
        // No platform: nothing to lease, and a release in the meantime was
        // asked for by a thread holding no lease of this one.
        if (EndLease(state)) FinishRelease();
        return;
    }
    ++t_leasesHeld;
}

FPlatform::Lease::~Lease() {
    if (handle_ == nullptr) return;
    --t_leasesHeld;
    if (EndLease(State())) FinishRelease();
}

EOS_HAuth FPlatform::Lease::auth() const {
    return handle_ != nullptr ? EOS_Platform_GetAuthInterface(handle_) : nullptr;
}

EOS_HConnect FPlatform::Lease::connect() const {
    return handle_ != nullptr ? EOS_Platform_GetConnectInterface(handle_) : nullptr;
}

EOS_HEcom FPlatform::Lease::ecom() const {
    return handle_ != nullptr ? EOS_Platform_GetEcomInterface(handle_) : nullptr;
}

EOS_EpicAccountId FPlatform::Lease::firstLoggedInAccount() const {
    EOS_HAuth handle = auth();
    return handle != nullptr ? EOS_Auth_GetLoggedInAccountByIndex(handle, 0) : nullptr;
}

bool FPlatform::Create(const EosGameInfo& gameInfo) {
    created = false;
    // EOS creates the folder itself when it needs it.
    const std::string cacheDirectory = VorlConfigUtils::GetDataFolder() + "\\temp";

    productIdInvalid = gameInfo.productId.empty();
    if (productIdInvalid) LOG(ERROR) << "[EOS SDK] Product Id is empty";
    sandboxIdInvalid = gameInfo.sandboxId.empty();
    if (sandboxIdInvalid) LOG(ERROR) << "[EOS SDK] Sandbox Id is empty";
    deploymentIdInvalid = gameInfo.deploymentId.empty();
    if (deploymentIdInvalid) LOG(ERROR) << "[EOS SDK] Deployment Id is empty";
    // Both credentials or neither: a platform without credentials is valid.
    const bool useCredentials = !gameInfo.clientId.empty() && !gameInfo.clientSecret.empty();
    credentialsInvalid = gameInfo.clientId.empty() != gameInfo.clientSecret.empty();
    if (credentialsInvalid) {
        LOG(ERROR) << "[EOS SDK] Client credentials are invalid, check clientid and clientsecret "
                      "in SampleConstants";
    }
    if (productIdInvalid || sandboxIdInvalid || deploymentIdInvalid || credentialsInvalid)
        return false;

    const std::string xaudioPath = Platform::CurrentDirectory() + "\\xaudio2_9redist.dll";
    EOS_Windows_RTCOptions windowsRtcOptions{};
    windowsRtcOptions.ApiVersion = EOS_WINDOWS_RTCOPTIONS_API_LATEST;
    windowsRtcOptions.XAudio29DllPath = xaudioPath.c_str();
    EOS_Platform_RTCOptions rtcOptions{};
    rtcOptions.ApiVersion = EOS_PLATFORM_RTCOPTIONS_API_LATEST;
    rtcOptions.PlatformSpecificOptions = &windowsRtcOptions;
    rtcOptions.BackgroundMode = EOS_RTCBM_LeaveRooms;

    EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions containerOptions{};
    containerOptions.ApiVersion =
        EOS_INTEGRATEDPLATFORM_CREATEINTEGRATEDPLATFORMOPTIONSCONTAINER_API_LATEST;
    EOS_HIntegratedPlatformOptionsContainer rawContainer = nullptr;
    EOS_EResult containerResult = EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(
        &containerOptions, &rawContainer);
    if (containerResult != EOS_Success) {
        LOG(ERROR) << "Failed to create integrated platform options container: "
                   << ResultText(containerResult);
        rawContainer = nullptr;
    }
    OptionsContainer container(rawContainer);

    EOS_Platform_Options options{};
    options.ApiVersion = EOS_PLATFORM_OPTIONS_API_LATEST;
    options.Reserved = nullptr;
    options.ProductId = gameInfo.productId.c_str();
    options.SandboxId = gameInfo.sandboxId.c_str();
    options.ClientCredentials.ClientId = useCredentials ? gameInfo.clientId.c_str() : nullptr;
    options.ClientCredentials.ClientSecret =
        useCredentials ? gameInfo.clientSecret.c_str() : nullptr;
    options.bIsServer = EOS_FALSE;
    options.EncryptionKey = nullptr;
    options.OverrideCountryCode = nullptr;
    options.OverrideLocaleCode = nullptr;
    options.DeploymentId = gameInfo.deploymentId.c_str();
    options.Flags = EOS_PF_WINDOWS_ENABLE_OVERLAY_D3D9 | EOS_PF_WINDOWS_ENABLE_OVERLAY_D3D10 |
                    EOS_PF_WINDOWS_ENABLE_OVERLAY_OPENGL;
    options.CacheDirectory = cacheDirectory.c_str();
    options.TickBudgetInMilliseconds = 0;
    options.RTCOptions = &rtcOptions;
    options.IntegratedPlatformOptionsContainerHandle = container.get();
    options.SystemSpecificOptions = nullptr;
    options.TaskNetworkTimeoutSeconds = nullptr;

    EOS_HPlatform handle = EOS_Platform_Create(&options);
    container.reset();
    State().handle.store(handle, std::memory_order_release);
    if (handle == nullptr) return false;
    created = true;
    return true;
}

void FPlatform::Update() {
    {
        Lease lease;
        if (lease) EOS_Platform_Tick(lease.handle());
    }
    if (!created && !shutDown && !reportedCreateFailed.exchange(true))
        LOG(ERROR) << "[EOS SDK] Platform Create Failed!";
    if ((productIdInvalid || sandboxIdInvalid || deploymentIdInvalid || credentialsInvalid) &&
        !reportedInvalidParameters.exchange(true)) {
        LOG(ERROR) << "One or more parameters required for EOS_Platform_Create are invalid. Check "
                      "SampleConstants have been set up correctly.";
    }
}

EOS_EpicAccountId FPlatform::GetFirstLoggedInAccount() { return Lease().firstLoggedInAccount(); }

void FPlatform::Release(std::function<void()> afterRelease) {
    LeaseState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if ((state.word.fetch_or(kReleaseAsked, std::memory_order_acq_rel) & kReleaseAsked) != 0)
            return;
        releasing = true;
        state.afterRelease = std::move(afterRelease);
        // Waiting here would wait for this thread's own lease.
        if (t_leasesHeld > 0) {
            state.deferredTo = std::this_thread::get_id();
            return;
        }
    }
    FinishRelease();
}

void FPlatform::ResetForTesting() {
    LeaseState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.handle.store(nullptr);
    state.word.store(0);
    state.deferredTo = std::thread::id();
    state.afterRelease = nullptr;
    releasing = false;
}

void FPlatform::FinishRelease() {
    LeaseState& state = State();
    EOS_HPlatform handle = nullptr;
    std::function<void()> afterRelease;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.idle.wait(lock, [&] {
            return (state.word.load(std::memory_order_acquire) & ~kReleaseAsked) == 0;
        });
        handle = state.handle.exchange(nullptr, std::memory_order_acq_rel);
        afterRelease = std::move(state.afterRelease);
        // Silences Update's report of a missing platform before it goes.
        shutDown = true;
        created = false;
    }
    if (handle != nullptr) EOS_Platform_Release(handle);
    // EOS dropped whatever was still queued; the services waiting for it go too.
    PendingCompletion::DropAllPending();
    if (afterRelease) afterRelease();
}

}  // namespace VorlSdk
