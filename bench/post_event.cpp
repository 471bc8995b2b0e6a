// Caller-thread cost of posting a tracking event, against the part of it
// that cannot be avoided: advancing the persistent event counter (one locked,
// durable, atomic replace of AppConf). Prints the median and 99th percentile
// of both over 10,000 calls; the goal is a 99th percentile of PostEvent at
// most 1.5 times that of the counter write alone.
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "TestServer.h"
#include "http/CVorlApi.h"
#include "http/HttpWorkerPool.h"
#include "platform/TextConv.h"
#include "src/CVorlCore.h"
#include "src/CVorlTrack.h"
#include "utils/Log.h"
#include "utils/VorlConfigUtils.h"

using namespace VorlSdk;

namespace {

constexpr int kCalls = 10000;

struct Percentiles {
    double median;
    double p99;
};

double TimeMicros(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

Percentiles Summarise(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

}  // namespace

int main() {
    // The data folder on the disk the program runs from, as a game's would be.
    namespace fs = std::filesystem;
    const fs::path home = fs::current_path() / ("post-event-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    SetupLogging(false);

    const test::TestCertificates& certs = test::TestCertificates::Get();
    httplib::SSLServer server(certs.serverPem.c_str(), certs.serverKey.c_str());
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);
    server.Post("/data/h5/v1.do", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":200,"msg":"ok"})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    CVorlCore::Instance()->SetGlobalParams(
        GlobalParams{"bench-app", "key", "Windows", "EpicEXE_1.0.0", "html5",
                     "0123456789abcdef0123456789abcdef", "html5", "epic"});
    HttpTransportSettings settings;
    settings.extraCaFile = certs.caPem;
    HttpWorkerPool pool(6, settings);
    pool.Start();
    CVorlApi api("https://127.0.0.1:" + std::to_string(port), &pool);
    CVorlTrack track(api);
    track.Init();

    // What the export does on the game's thread: convert, then post.
    const std::wstring name = L"level_up";
    const std::wstring params = L"{\"stage\":3,\"mode\":\"normal\"}";
    const auto postEvent = [&] { track.PostEvent(ToUtf8(name), ToUtf8(params), 2.5); };
    const auto counterWrite = [] {
        VorlConfigUtils::UpdateConfigJson(false, [](Json& doc) {
            doc["EventOrder"] = doc.value("EventOrder", int64_t{0}) + 1;
            return true;
        });
    };
    // Interleaved, so both see the same disk and machine load.
    std::vector<double> postMicros, counterMicros;
    for (int i = 0; i < kCalls; ++i) {
        postMicros.push_back(TimeMicros(postEvent));
        counterMicros.push_back(TimeMicros(counterWrite));
    }
    const Percentiles post = Summarise(postMicros);
    const Percentiles counter = Summarise(counterMicros);

    pool.Stop();
    server.stop();
    listener.join();
    fs::remove_all(home);

    std::printf("PostEvent on the caller's thread, %d calls (microseconds)\n", kCalls);
    std::printf("  PostEvent:          median %8.1f   p99 %8.1f\n", post.median, post.p99);
    std::printf("  counter write only: median %8.1f   p99 %8.1f\n", counter.median, counter.p99);
    const double ratio = post.p99 / counter.p99;
    std::printf("  p99 ratio:          %.2f (goal <= 1.50) %s\n", ratio,
                ratio <= 1.5 ? "met" : "NOT MET");
    return 0;
}
