// The exit sequence behind the Exit export.
#include "http/CVorlHttp.h"
#include "service/EpicSdkService.h"
#include "src/CVorlCore.h"
#include "utils/Log.h"

namespace VorlSdk {

void CVorlCore::Exit() {
    EpicSdkService::shutdown();
    CVorlHttp::StopPool();
    LOG(INFO) << "Excute Exit.";
}

}  // namespace VorlSdk
