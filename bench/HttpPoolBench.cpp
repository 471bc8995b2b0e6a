// Throughput of the SDK's HTTP pool against wrk, the same connections and
// the same body, in the same run and against the same server: with
// keep-alive, and with a new connection for every request.
//
// The server is a minimal keep-alive HTTPS server in this process rather
// than the sandbox, so that the figure is the client's cost and not the
// sandbox's bookkeeping; it answers every post as the tracking endpoint does.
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

#include "Benches.h"
#include "TestServer.h"
#include "http/CVorlHttp.h"

namespace VorlBench {

namespace {

using namespace VorlSdk;
using Clock = std::chrono::steady_clock;

constexpr size_t kWorkers = 6;  // the SDK's pool; wrk gets as many connections
// wrk's event loops; more threads than cores only make it slower here.
constexpr int kWrkThreads = 2;
constexpr int kRounds = 5;
constexpr auto kPhase = std::chrono::seconds(2);  // wrk takes whole seconds
const char kPath[] = "/data/h5/v1.do";
const std::string kBody =
    R"({"appId":"bench","context":{"os":"Linux","resolution":"0x0","tz":"UTC0"},)"
    R"("deviceId":"0123456789abcdef0123456789abcdef","event":"qel_self_bench","eventOrder":"n1",)"
    R"("fingerId":"0123456789abcdef0123456789abcdef","gamePlatform":"epic","gameUserId":"_unknown",)"
    R"("platform":"html5","sdkTime":1765000000000,"sdkType":"html5","sdkVersion":"EpicEXE_1.0.0",)"
    R"("serverId":"_unknown","userId":-1})";

struct Load {
    double rate = 0;  // answered requests per second
    long failed = 0;
};

// Keeps every worker busy for `phase` (each answer posts the next request,
// twice as many outstanding as there are workers) after a short warm-up, and
// counts the answers that arrive within the phase.
Load MeasurePool(const std::string& url, bool reuse) {
    HttpTransportSettings settings;
    settings.extraCaFile = test::TestCertificates::Get().caPem;
    settings.reuseConnections = reuse;
    HttpWorkerPool pool(kWorkers, settings);
    pool.Start();
    const HeaderList headers = {{"Content-Type", "text/plain;charset=UTF-8"}};

    enum Phase { kWarmUp, kMeasure, kDrain };
    std::atomic<int> phase{kWarmUp};
    std::atomic<long> answered{0};
    std::atomic<long> failed{0};
    std::mutex mutex;
    std::condition_variable idle;
    long outstanding = 0;
    std::function<void()> post = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++outstanding;
        }
        CVorlHttp::PostCallback(
            pool, url, kBody,
            [&](HttpResp resp) {
                if (resp.code != 200) ++failed;
                if (phase.load() == kMeasure) ++answered;
                if (phase.load() != kDrain) post();
                std::lock_guard<std::mutex> lock(mutex);
                if (--outstanding == 0) idle.notify_all();
            },
            &headers);
    };
    for (size_t i = 0; i < 2 * kWorkers; ++i)
        post();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    phase.store(kMeasure);
    const auto start = Clock::now();
    std::this_thread::sleep_for(kPhase);
    phase.store(kDrain);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    {
        std::unique_lock<std::mutex> lock(mutex);
        idle.wait(lock, [&] { return outstanding == 0; });
    }
    pool.Stop();
    return Load{answered.load() / seconds, failed.load()};
}

// wrk with one connection per pool worker, the same body and headers.
Load MeasureWrk(const std::string& url, bool keepAlive, const std::string& scriptFile) {
    const std::string command = "wrk -t" + std::to_string(kWrkThreads) + " -c" +
                                std::to_string(kWorkers) + " -d" + std::to_string(kPhase.count()) +
                                "s -s " + scriptFile +
                                (keepAlive ? "" : " -H 'Connection: close'") + " " + url + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ::pclose(pipe);
    std::smatch match;
    if (!std::regex_search(output, match, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
        std::cerr << "wrk gave no rate:\n" << output;
        return {};
    }
    Load load{std::stod(match[1]), 0};
    if (std::regex_search(output, match, std::regex(R"(Non-2xx or 3xx responses:\s+([0-9]+))")))
        load.failed = std::stol(match[1]);
    return load;
}

void AddRow(Report& report, const std::string& url, const std::string& scriptFile, bool keepAlive) {
    std::vector<double> pool, wrk;
    long failed = 0;
    // Alternating, so both see the same machine load.
    for (int round = 0; round < kRounds; ++round) {
        const Load p = MeasurePool(url, keepAlive);
        const Load w = MeasureWrk(url, keepAlive, scriptFile);
        pool.push_back(p.rate);
        wrk.push_back(w.rate);
        failed += p.failed + w.failed;
    }
    Row row;
    row.id = keepAlive ? "http.keepAlive" : "http.newConnections";
    row.figure = keepAlive ? "HTTP pool, 6 workers, keep-alive"
                           : "HTTP pool, 6 workers, new connection each";
    row.reference =
        keepAlive ? "wrk, 6 connections, same body" : "wrk, 6 connections, Connection: close";
    row.unit = "req/s";
    row.goal = AtLeast(0.9);
    row.value = Median(pool);
    row.referenceValue = Median(wrk);
    row.details = {{"poolRates", pool}, {"wrkRates", wrk}, {"wrkThreads", kWrkThreads}};
    if (failed != 0) row.error = std::to_string(failed) + " requests failed";
    if (row.referenceValue == 0) row.error = "wrk gave no rate";
    report.Add(std::move(row));
}

}  // namespace

void RunHttpBench(Report& report, const std::string& scratchDir, bool keepAlive,
                  bool newConnections) {
    const test::TestCertificates& certs = test::TestCertificates::Get();
    httplib::SSLServer server(certs.serverPem.c_str(), certs.serverKey.c_str());
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers + 2); };
    server.Post(kPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":200,"msg":"Success"})", "application/json;charset=UTF-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + kPath;

    const std::string script = scratchDir + "/wrk-post.lua";
    std::ofstream(script) << "wrk.method = \"POST\"\n"
                          << "wrk.headers[\"Content-Type\"] = \"text/plain;charset=UTF-8\"\n"
                          << "wrk.body = [==[" << kBody << "]==]\n";
    if (keepAlive) AddRow(report, url, script, true);
    if (newConnections) AddRow(report, url, script, false);
    server.stop();
    listener.join();
}

}  // namespace VorlBench
