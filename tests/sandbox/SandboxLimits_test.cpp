// The sandbox as a server under hostile clients: what it takes in and keeps
// is bounded, deep JSON is refused, and idle or flooding connections do not
// take it down or starve the others.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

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

}  // namespace
}  // namespace VorlE2e
