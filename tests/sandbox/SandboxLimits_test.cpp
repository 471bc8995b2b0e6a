// The sandbox as a server under hostile clients: what it takes in and keeps
// is bounded, deep JSON is refused, and idle or flooding connections do not
// take it down or starve the others.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "SdkRequests.h"

namespace VorlE2e {
namespace {

std::string NestedObjects(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    text.append(depth, '}');
    return text;
}

// The sandbox still answers an ordinary request.
void ExpectAlive(const SandboxProcess& sandbox) {
    const HttpReply reply = sandbox.Get("/_sandbox/faults");
    EXPECT_EQ(reply.status, 200) << reply.error << "\n" << sandbox.log();
}

TEST(SandboxLimitsTest, DeepJsonIsRefusedWhereverItArrives) {
    SandboxProcess sandbox;
    const std::string deep = NestedObjects(100000);
    const HttpReply faults = sandbox.Post("/_sandbox/faults", deep, "application/json");
    EXPECT_EQ(faults.status, 400);
    Json event = TrackingEvent("qel_self_deep", 1);
    const std::string body = event.dump();
    const HttpReply track =
        sandbox.Post(kTrackPath, body.substr(0, body.size() - 1) + ",\"deep\":" + deep + "}",
                     "text/plain;charset=UTF-8");
    EXPECT_EQ(track.status, 200);
    EXPECT_EQ(track.json()["code"], 400) << track.body;
    EXPECT_TRUE(sandbox.Events()["events"].empty());
    ExpectAlive(sandbox);
}

// Chunked bodies meet the same 1 MB limit as declared ones, and nothing of
// them is kept.
TEST(SandboxLimitsTest, AChunkedBodyPastTheLimitIsRefusedUnread) {
    SandboxProcess sandbox;
    auto client = sandbox.NewClient();
    const std::string piece(64 * 1024, 'x');
    size_t sent = 0;
    const auto result = client->Post(
        kTrackPath,
        [&](size_t, httplib::DataSink& sink) {
            if (sent >= (64u << 20)) {
                sink.done();
                return true;
            }
            sent += piece.size();
            return sink.write(piece.data(), piece.size());
        },
        "text/plain");
    if (result) {
        EXPECT_EQ(result->status, 413);
    }
    EXPECT_LT(sent, 16u << 20) << "the sandbox read on past its limit";
    for (const Json& request : sandbox.Requests(kTrackPath))
        EXPECT_LT(request["body"].get<std::string>().size(), 1u << 20);
    ExpectAlive(sandbox);
}

TEST(SandboxLimitsTest, AFloodOfHeadersIsRefused) {
    SandboxProcess sandbox;
    auto client = sandbox.NewClient();
    httplib::Headers headers;
    // A hundred times the limit: what matters is that the sandbox stops
    // reading them, not how many a client can make.
    for (int i = 0; i < 10000; ++i)
        headers.emplace("X-Flood-" + std::to_string(i), "1");
    const auto result =
        client->Post(kTrackPath, headers, TrackingEvent("qel_self_flood", 1).dump(), "text/plain");
    if (result) {
        EXPECT_EQ(result->status, 431);
    }
    EXPECT_TRUE(sandbox.Requests(kTrackPath).empty());
    ExpectAlive(sandbox);
}

// Connections that never send a byte are dropped after the read time-out;
// meanwhile an ordinary client is still served.
TEST(SandboxLimitsTest, IdleConnectionsDoNotStarveTheOthers) {
    SandboxProcess sandbox;
    std::vector<int> idle;
    for (int i = 0; i < 3000; ++i) {
        const int fd = ConnectLoopback(sandbox.port());
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    // Within the SDK's own time-out for one exchange.
    auto client = sandbox.NewClient();
    client->set_read_timeout(30);
    client->set_connection_timeout(30);
    const auto result = client->Get("/_sandbox/faults");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    for (int fd : idle)
        ::close(fd);
}

// What the sandbox keeps of requests and events is bounded in bytes, not
// only in number; the oldest go first.
TEST(SandboxLimitsTest, KeptRequestsAndEventsStayWithinTheirByteBudget) {
    // A budget smaller than the default, so that a few bodies pass it.
    constexpr size_t kBudget = 4 << 20;
    SandboxProcess::Options options;
    options.extraArgs = {"--keep-bytes", std::to_string(kBudget)};
    SandboxProcess sandbox(options);
    Json event = TrackingEvent("qel_self_big", 1);
    event["context"]["filler"] = std::string(900 * 1024, 'f');
    const std::string body = event.dump();
    for (int i = 0; i < 8; ++i) {
        const HttpReply reply = sandbox.Post(kTrackPath, body, "text/plain;charset=UTF-8");
        ASSERT_EQ(reply.json()["code"], 200) << reply.body.substr(0, 200);
    }
    const Json requests = sandbox.Get("/_sandbox/requests").json();
    size_t kept = 0;
    for (const Json& request : requests["requests"])
        kept += request["body"].get<std::string>().size();
    EXPECT_LE(kept, kBudget);
    EXPECT_GT(requests["dropped"].get<int>(), 0);
    const size_t events = sandbox.Events()["events"].size();
    EXPECT_GT(events, 0u);
    EXPECT_LE(events * body.size(), kBudget);
}

// The most memory the process has held so far, in KB (VmHWM).
long long PeakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    }
    return -1;
}

// Forms of a million separators, and listings of everything kept, all at
// once: decoded forms are bounded in pairs, what is kept is kept as text
// within its budget, listings are streamed from a snapshot, and what the
// requests in hand take is held to the memory budget (HTTP 503 past it).
// An API request is answered meanwhile, and the sandbox's peak resident
// size stays within a bound.
TEST(SandboxLimitsTest, MemoryStaysWithinItsBudgetUnderFloodsAndListings) {
    SandboxProcess sandbox;
    std::string flood;
    while (flood.size() + 2 <= (1u << 20))
        flood += "a&";
    std::atomic<int> refused{0};
    std::atomic<int> busy{0};
    std::atomic<int> other{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                const HttpReply reply = sandbox.Post(kConfigPath, flood);
                if (reply.status == 503) {
                    ++busy;
                } else if (reply.status == 200 && reply.json()["code"] == 400) {
                    ++refused;
                } else {
                    ++other;
                }
            }
        });
    }
    std::atomic<int> listed{0};
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                const HttpReply reply = sandbox.Get("/_sandbox/requests");
                if (reply.status == 200 && reply.json().contains("requests")) ++listed;
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(refused + busy, 60) << other << " answered otherwise";
    EXPECT_GT(refused, 0);
    EXPECT_GT(listed, 0);
    // Only the first thousand pairs of each form were decoded and kept.
    for (const Json& request : sandbox.Requests(kConfigPath))
        EXPECT_LE(request["pairs"].size(), 1000u);
    const HttpReply config = sandbox.Post(kConfigPath, ConfigRequest().Body());
    EXPECT_EQ(config.json()["code"], 200) << config.body;
    const long long peakKb = PeakResidentKb(sandbox.pid());
    ASSERT_GT(peakKb, 0);
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb, 256 * 1024);
    }
    RecordProperty("peakRssKb", std::to_string(peakKb));
    std::cout << "sandbox peak resident size: " << peakKb / 1024 << " MB\n";
}

// The fault queue holds at most a thousand entries; a POST answers with how
// many are queued, not with the queue.
TEST(SandboxLimitsTest, TheFaultQueueIsBounded) {
    SandboxProcess sandbox;
    const Json one = {{"path", kTrackPath}, {"kind", "close"}};
    const Json tooMany = Json(std::vector<Json>(1001, one));
    const HttpReply refused = sandbox.Post("/_sandbox/faults", tooMany.dump(), "application/json");
    EXPECT_EQ(refused.status, 400);
    const Json full = Json(std::vector<Json>(1000, one));
    const HttpReply accepted = sandbox.Post("/_sandbox/faults", full.dump(), "application/json");
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.json(), (Json{{"code", 200}, {"msg", "Success"}, {"queued", 1000}}));
    const HttpReply past = sandbox.Post("/_sandbox/faults", one.dump(), "application/json");
    EXPECT_EQ(past.status, 400);
    EXPECT_EQ(past.json()["msg"], "at most 1000 faults can be queued, and 1000 are");
    EXPECT_EQ(sandbox.Get("/_sandbox/faults").json()["faults"].size(), 1000u);
}

}  // namespace
}  // namespace VorlE2e
