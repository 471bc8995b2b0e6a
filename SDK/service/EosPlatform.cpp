#include "service/EosPlatform.h"

#include <string>

#include "Windows/eos_Windows.h"
#include "platform/Platform.h"
#include "service/EosHelpers.h"
#include "utils/Log.h"
#include "utils/VorlConfigUtils.h"

namespace VorlSdk {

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
    platformHandle = handle;
    if (handle == nullptr) return false;
    created = true;
    return true;
}

void FPlatform::Update() {
    if (EOS_HPlatform handle = platformHandle.load()) EOS_Platform_Tick(handle);
    if (!created && !shutDown && !reportedCreateFailed.exchange(true))
        LOG(ERROR) << "[EOS SDK] Platform Create Failed!";
    if ((productIdInvalid || sandboxIdInvalid || deploymentIdInvalid || credentialsInvalid) &&
        !reportedInvalidParameters.exchange(true)) {
        LOG(ERROR) << "One or more parameters required for EOS_Platform_Create are invalid. Check "
                      "SampleConstants have been set up correctly.";
    }
}

EOS_HAuth FPlatform::GetAuthInterface() {
    EOS_HPlatform handle = platformHandle.load();
    return handle != nullptr ? EOS_Platform_GetAuthInterface(handle) : nullptr;
}

EOS_HConnect FPlatform::GetConnectInterface() {
    EOS_HPlatform handle = platformHandle.load();
    return handle != nullptr ? EOS_Platform_GetConnectInterface(handle) : nullptr;
}

EOS_HEcom FPlatform::GetEcomInterface() {
    EOS_HPlatform handle = platformHandle.load();
    return handle != nullptr ? EOS_Platform_GetEcomInterface(handle) : nullptr;
}

EOS_EpicAccountId FPlatform::GetFirstLoggedInAccount() {
    EOS_HAuth auth = GetAuthInterface();
    return auth != nullptr ? EOS_Auth_GetLoggedInAccountByIndex(auth, 0) : nullptr;
}

void FPlatform::ReleasePlatform() {
    if (EOS_HPlatform handle = platformHandle.exchange(nullptr)) EOS_Platform_Release(handle);
}

void FPlatform::MarkShutDown() {
    created = false;
    platformHandle = nullptr;
    shutDown = true;
}

}  // namespace VorlSdk
