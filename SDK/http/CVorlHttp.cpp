#include "http/CVorlHttp.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "http/ApiEnvironment.h"
#include "platform/TextConv.h"
#include "utils/Json.h"
#include "utils/Log.h"
#include "utils/Redact.h"
#include "vorlsdk/VorlSdk.h"

namespace VorlSdk {

namespace {

constexpr size_t kProcessWorkers = 6;

// The status text as a decimal number: leading white space and one sign are
// accepted, the leading digits count, the rest is ignored; 0 when none.
int ParseStatus(const std::string& text) {
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

HttpWorkerPool& CVorlHttp::ProcessPool() {
    // Never destroyed: workers may still be running while the process exits.
    static HttpWorkerPool* const pool = [] {
        HttpTransportSettings settings;
        settings.extraCaFile = GetApiEnvironment().extraCaFile;
        return new HttpWorkerPool(kProcessWorkers, settings);
    }();
    return *pool;
}

void CVorlHttp::PostCallback(const std::string& url, const std::string& body,
                             HttpCompletion completion, const HeaderList* headers) {
    PostCallback(ProcessPool(), url, body, std::move(completion), headers);
}

void CVorlHttp::PostCallback(HttpWorkerPool& pool, const std::string& url, const std::string& body,
                             HttpCompletion completion, const HeaderList* headers) {
    HttpRequest request;
    request.url = url;
    request.body = body;
    request.headers =
        headers ? *headers : HeaderList{{"content-type", "application/x-www-form-urlencoded"}};
    if (IsLoggingEnabled()) {
        LOG(INFO) << "\n请求地址：" << url << "\n请求数据：" << RedactSecrets(body) << "\n";
    }
    pool.Enqueue(std::move(request), HttpCallback(std::move(completion), url));
}

bool CVorlHttp::StartPool() { return ProcessPool().Start(); }

void CVorlHttp::StopPool() { ProcessPool().Stop(); }

bool CVorlHttp::IsPoolStopped() { return ProcessPool().IsStopped(); }

HttpWorkerPool::Handler CVorlHttp::HttpCallback(HttpCompletion completion, std::string url) {
    return [completion = std::move(completion), url = std::move(url)](const HttpRawResult& raw) {
        const int status = ParseStatus(raw.status);
        if (IsLoggingEnabled()) {
            LOG(INFO) << "\n请求地址:" << url << "     响应:" << status << "\n"
                      << (status == 200 ? "请求结果:" + RedactSecrets(raw.body) : std::string())
                      << "\n";
        }
        if (completion) completion(MakeResp(raw));
    };
}

HttpResp CVorlHttp::MakeResp(const HttpRawResult& raw) {
    HttpResp resp;
    if (ParseStatus(raw.status) != 200) {
        resp.code = VorlProxy::kTransportError;
        resp.msg = Utf8ToWide("Http Code:" + raw.status + ", Msg:" + raw.error);
        return resp;
    }
    try {
        Json reply = Json::parse(raw.body);
        const int32_t code = reply.at("code").get<int32_t>();
        std::string msg;
        if (reply.is_object() && reply.contains("msg")) {
            msg = reply.at("msg").get<std::string>();
        } else if (reply.is_object() && reply.contains("message")) {
            msg = reply.at("message").get<std::string>();
        }
        resp.code = code;
        resp.msg = Utf8ToWide(msg);
        resp.data = Utf8ToWide(raw.body);
    } catch (const Json::exception& e) {
        resp.code = VorlProxy::kServerDataError;
        resp.msg = Utf8ToWide(e.what());
        resp.data.clear();
    }
    return resp;
}

}  // namespace VorlSdk
