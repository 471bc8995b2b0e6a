// The references of the benchmarks that need a process of their own: what
// the SDK's work costs when done with libcurl and the EOS simulator alone.
// Prints one JSON line.
//
//   init-parts URL CAFILE BODYFILE STATEFILE CACHEDIR
//       In a fresh process, as Init finds it: one HTTPS POST of BODYFILE on a
//       new connection with libcurl (its global set-up included), then the
//       EOS start Init makes (EOS_Initialize, the logging settings, the
//       platform options container and EOS_Platform_Create on the world in
//       STATEFILE).
//       {"requestMs":..,"requestCpuMs":..,"status":..,"eosMs":..}
//   round-trips CAFILE COUNT URL BODYFILE [URL BODYFILE ...]
//       One connection, set up first; then COUNT rounds, each posting every
//       body once in turn on that connection, each post timed.
//       {"ms":[[..first body's times..], [..], ...]}
#include <curl/curl.h>

#include <time.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "eos_init.h"
#include "eos_integratedplatform.h"
#include "eos_logging.h"
#include "eos_sdk.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// CPU time of the process, every thread, in milliseconds.
double CpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void EOS_CALL IgnoreLog(const EOS_LogMessage*) {}

// The request options the SDK's form posts carry.
curl_slist* FormHeaders() {
    curl_slist* headers =
        curl_slist_append(nullptr, "content-type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Accept:");
    return curl_slist_append(headers, "Expect:");
}

void SetPost(CURL* curl, const std::string& url, const std::string& body) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
}

CURL* NewHandle(const std::string& caFile, curl_slist* headers) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    return curl;
}

int InitParts(const std::string& url, const std::string& caFile, const std::string& bodyFile,
              const std::string& stateFile, const std::string& cacheDir) {
    const std::string body = ReadFile(bodyFile);
    const double cpuStart = CpuMs();
    const auto requestStart = Clock::now();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl_slist* headers = FormHeaders();
    CURL* curl = NewHandle(caFile, headers);
    SetPost(curl, url, body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const double requestMs = MsSince(requestStart);
    const double requestCpuMs = CpuMs() - cpuStart;
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (result != CURLE_OK) {
        std::cerr << "request failed: " << curl_easy_strerror(result) << std::endl;
        return 1;
    }

    ::setenv("VORL_EOS_SIM_STATE", stateFile.c_str(), 1);
    const auto eosStart = Clock::now();
    EOS_InitializeOptions init{};
    init.ApiVersion = EOS_INITIALIZE_API_LATEST;
    init.ProductName = "Bench Game";
    init.ProductVersion = "1.0.0";
    if (EOS_Initialize(&init) != EOS_Success) return 1;
    EOS_Logging_SetCallback(&IgnoreLog);
    EOS_Logging_SetLogLevel(EOS_LC_ALL_CATEGORIES, EOS_LOG_Warning);
    EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions containerOptions{};
    containerOptions.ApiVersion =
        EOS_INTEGRATEDPLATFORM_CREATEINTEGRATEDPLATFORMOPTIONSCONTAINER_API_LATEST;
    EOS_HIntegratedPlatformOptionsContainer container = nullptr;
    EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&containerOptions, &container);
    EOS_Platform_Options options{};
    options.ApiVersion = EOS_PLATFORM_OPTIONS_API_LATEST;
    options.ProductId = "bench-product";
    options.SandboxId = "bench-sandbox";
    options.DeploymentId = "bench-deployment";
    options.ClientCredentials.ClientId = "bench-client";
    options.ClientCredentials.ClientSecret = "bench-secret";
    options.CacheDirectory = cacheDir.c_str();
    options.IntegratedPlatformOptionsContainerHandle = container;
    EOS_HPlatform platform = EOS_Platform_Create(&options);
    EOS_IntegratedPlatformOptionsContainer_Release(container);
    const double eosMs = MsSince(eosStart);
    if (platform == nullptr) return 1;
    EOS_Platform_Release(platform);
    EOS_Shutdown();
    std::cout << Json{{"requestMs", requestMs},
                      {"requestCpuMs", requestCpuMs},
                      {"status", status},
                      {"eosMs", eosMs}}
              << std::endl;
    return 0;
}

int RoundTrips(const std::string& caFile, int count,
               const std::vector<std::pair<std::string, std::string>>& posts) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl_slist* headers = FormHeaders();
    CURL* curl = NewHandle(caFile, headers);
    std::vector<std::string> bodies;
    for (const auto& post : posts)
        bodies.push_back(ReadFile(post.second));
    // The connection is made before any clock runs, as the SDK's is.
    SetPost(curl, posts[0].first, bodies[0]);
    if (curl_easy_perform(curl) != CURLE_OK) return 1;
    Json times = Json::array();
    for (size_t p = 0; p < posts.size(); ++p)
        times.push_back(Json::array());
    for (int round = 0; round < count; ++round) {
        for (size_t p = 0; p < posts.size(); ++p) {
            SetPost(curl, posts[p].first, bodies[p]);
            const auto start = Clock::now();
            const CURLcode result = curl_easy_perform(curl);
            times[p].push_back(MsSince(start));
            if (result != CURLE_OK) {
                std::cerr << "round trip failed: " << curl_easy_strerror(result) << std::endl;
                return 1;
            }
        }
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    std::cout << Json{{"ms", times}} << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "init-parts")
        return InitParts(args[1], args[2], args[3], args[4], args[5]);
    if (args.size() >= 5 && args.size() % 2 == 1 && args[0] == "round-trips") {
        std::vector<std::pair<std::string, std::string>> posts;
        for (size_t i = 3; i + 1 < args.size(); i += 2)
            posts.emplace_back(args[i], args[i + 1]);
        return RoundTrips(args[1], std::stoi(args[2]), posts);
    }
    std::cerr << "usage: vorl_bench_probe init-parts URL CAFILE BODYFILE STATEFILE CACHEDIR | "
                 "round-trips CAFILE COUNT URL BODYFILE [URL BODYFILE ...]"
              << std::endl;
    return 2;
}
