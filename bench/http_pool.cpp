// Throughput of the SDK's HTTP pool against a local keep-alive HTTPS server,
// compared in the same run with wrk (6 connections, same body) and with the
// pool's connection reuse switched off. Prints requests per second and the
// ratios; the goals are at least 0.7 of wrk with reuse, and reuse at least
// twice as fast as no reuse.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "TestServer.h"
#include "http/CVorlHttp.h"
#include "utils/Log.h"

using namespace VorlSdk;

namespace {

constexpr int kRequests = 5000;
constexpr size_t kWorkers = 6;
const char kPath[] = "/data/h5/v1.do";
const std::string kBody =
    R"({"appId":"bench","context":{"os":"Linux","resolution":"0x0","tz":"UTC0"},)"
    R"("deviceId":"0123456789abcdef0123456789abcdef","event":"qel_self_bench","eventOrder":"n1",)"
    R"("fingerId":"0123456789abcdef0123456789abcdef","gamePlatform":"epic","gameUserId":"_unknown",)"
    R"("platform":"html5","sdkTime":1765000000000,"sdkType":"html5","sdkVersion":"EpicEXE_1.0.0",)"
    R"("serverId":"_unknown","userId":-1})";

// Posts `count` tracking bodies and answers the rate in requests per second.
double MeasurePool(const std::string& url, bool reuse, int count) {
    HttpTransportSettings settings;
    settings.extraCaFile = test::TestCertificates::Get().caPem;
    settings.reuseConnections = reuse;
    HttpWorkerPool pool(kWorkers, settings);
    pool.Start();
    const HeaderList headers = {{"Content-Type", "text/plain;charset=UTF-8"}};

    std::mutex mutex;
    std::condition_variable done;
    int completed = 0;
    int failed = 0;
    auto run = [&](int n) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            completed = 0;
        }
        for (int i = 0; i < n; ++i) {
            CVorlHttp::PostCallback(
                pool, url, kBody,
                [&](HttpResp resp) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (resp.code != 200) ++failed;
                    if (++completed == n) done.notify_all();
                },
                &headers);
        }
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return completed == n; });
    };
    run(60);  // connections and TLS sessions are set up before the clock runs
    const auto start = std::chrono::steady_clock::now();
    run(count);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pool.Stop();
    if (failed != 0) std::cerr << failed << " requests failed" << std::endl;
    return count / seconds;
}

double MeasureWrk(const std::string& url) {
    const std::string script = "/tmp/vorl-bench-post.lua";
    std::ofstream(script) << "wrk.method = \"POST\"\n"
                          << "wrk.headers[\"Content-Type\"] = \"text/plain;charset=UTF-8\"\n"
                          << "wrk.body = [==[" << kBody << "]==]\n";
    const std::string command = "wrk -t6 -c6 -d5s -s " + script + " " + url + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ::pclose(pipe);
    std::remove(script.c_str());
    std::smatch match;
    if (!std::regex_search(output, match, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
        std::cerr << "wrk gave no rate:\n" << output;
        return 0;
    }
    return std::stod(match[1]);
}

}  // namespace

int main() {
    SetupLogging(false);
    const test::TestCertificates& certs = test::TestCertificates::Get();
    httplib::SSLServer server(certs.serverPem.c_str(), certs.serverKey.c_str());
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    server.Post(kPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":200,"msg":"ok"})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + kPath;

    const double reuse = MeasurePool(url, true, kRequests);
    const double noReuse = MeasurePool(url, false, kRequests);
    const double wrk = MeasureWrk(url);
    server.stop();
    listener.join();

    std::printf("HTTP pool, %d tracking posts, %zu workers, local keep-alive HTTPS server\n",
                kRequests, kWorkers);
    std::printf("  pool with connection reuse:    %8.0f req/s\n", reuse);
    std::printf("  pool without connection reuse: %8.0f req/s\n", noReuse);
    std::printf("  wrk, 6 connections, same body: %8.0f req/s\n", wrk);
    const double ofWrk = wrk > 0 ? reuse / wrk : 0;
    const double reuseGain = noReuse > 0 ? reuse / noReuse : 0;
    std::printf("  pool / wrk:          %.2f (goal >= 0.70) %s\n", ofWrk,
                ofWrk >= 0.7 ? "met" : "NOT MET");
    std::printf("  reuse / no reuse:    %.2f (goal >= 2.00) %s\n", reuseGain,
                reuseGain >= 2.0 ? "met" : "NOT MET");
    return 0;
}
