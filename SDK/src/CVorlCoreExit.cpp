// The exit sequence behind the Exit export.
#include "http/CVorlHttp.h"
#include "service/EpicSdkService.h"
#include "src/CVorlCore.h"
#include "src/UnconsumedOrder.h"
#include "utils/Log.h"

namespace VorlSdk {

void CVorlCore::Exit() {
    EpicSdkService::shutdown();
    // A paid order being written is worth a short wait. What the store's
    // tasks send from here on ends with the pool below, unanswered.
    UnconsumedOrder::getInstance().Finish(std::chrono::seconds(2));
    CVorlHttp::StopPool();
    LOG(INFO) << "Excute Exit.";
}

}  // namespace VorlSdk
