// The SDK's files as a player's disk may hold them: a file that exists but
// cannot be read is never overwritten (the game goes on from memory), and a
// folder that cannot be written never makes the event counter go back.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "GameRun.h"

namespace VorlE2e {
namespace {

struct FilesCase {
    const char* name;
    // Sets up the data folder (which the player owns) before the game runs.
    std::function<void(const fs::path& dataFolder)> prepare;
    std::vector<std::string> eventOrders;  // startup and three game events
};

void PrintTo(const FilesCase& c, std::ostream* os) { *os << c.name; }

const std::string kSharedConf = R"({"ClientId":"stored-client-id"})";
const std::string kAppConf = R"({"AttributionFlag":1,"EventOrder":41})";

void WriteAs(const fs::path& path, const std::string& text, fs::perms perms) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, perms);
}

class DataFilesTest : public ::testing::TestWithParam<FilesCase> {};

TEST_P(DataFilesTest, NothingIsOverwrittenAndTheCounterNeverGoesBack) {
    const FilesCase& c = GetParam();
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    // Root reads anything: the game runs as an ordinary player, who owns
    // their folders; the files below stay the test's.
    const fs::path ca = env.home() / "sandbox-ca.pem";
    fs::copy_file(sandbox.caFile(), ca);
    env.Set("VORL_SDK_CA_FILE", ca.string());
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        env.RunAs({nobody->pw_uid, nobody->pw_gid});
    }
    const fs::path data = env.dataHome() / "VorlEpicExeSdk";
    fs::create_directories(data / kApp.appId);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(data.c_str(), getpwnam("nobody")->pw_uid, 0), 0);
        ASSERT_EQ(::chown((data / kApp.appId).c_str(), getpwnam("nobody")->pw_uid, 0), 0);
    }
    c.prepare(data);
    const auto before = fs::last_write_time(data / "SharedConf");

    RunGame(env,
            Concat({{"init", kApp.appId, kApp.appKey, "post", "one", "", "nan", "post", "two", "",
                     "nan", "post", "three", "", "nan"},
                    WaitForGo(env),
                    {"exit"}}),
            [&] { return sandbox.Events()["events"].size() == 4; });

    std::vector<std::string> orders;
    const Json events = sandbox.Events()["events"];
    for (const Json& event : events)
        orders.push_back(event["eventOrder"]);
    std::sort(orders.begin(), orders.end(), [](const std::string& a, const std::string& b) {
        return std::stoll(a.substr(1)) < std::stoll(b.substr(1));
    });
    EXPECT_EQ(orders, c.eventOrders);
    // The files the game could not read, or not replace, are as they were.
    EXPECT_EQ(fs::last_write_time(data / "SharedConf"), before);
    fs::permissions(data / "SharedConf", fs::perms::owner_read, fs::perm_options::add);
    fs::permissions(data / kApp.appId / "AppConf", fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(ReadText(data / "SharedConf"), kSharedConf);
    EXPECT_EQ(ReadText(data / kApp.appId / "AppConf"), kAppConf);
    for (const fs::path& folder : {data, data / kApp.appId})
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(
    GameFiles, DataFilesTest,
    ::testing::Values(
        // The client id and the counter cannot be read: both are made afresh
        // and kept in memory, the files left for a later start to read.
        FilesCase{"FilesThatCannotBeRead",
                  [](const fs::path& data) {
                      WriteAs(data / "SharedConf", kSharedConf, fs::perms::none);
                      WriteAs(data / kApp.appId / "AppConf", kAppConf, fs::perms::none);
                  },
                  {"n1", "n2", "n3", "n4"}},
        // The application's folder is read-only: the counter goes on from
        // what the file holds, in memory.
        FilesCase{"AFolderThatCannotBeWritten",
                  [](const fs::path& data) {
                      WriteAs(data / "SharedConf", kSharedConf, fs::perms::owner_read);
                      fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
                      WriteAs(data / kApp.appId / "AppConf", kAppConf,
                              fs::perms::owner_read | fs::perms::others_read);
                      fs::permissions(data / kApp.appId,
                                      fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
                      if (::geteuid() == 0) {
                          ::chown(data.c_str(), 0, 0);
                          ::chown((data / kApp.appId).c_str(), 0, 0);
                      }
                  },
                  {"n42", "n43", "n44", "n45"}}),
    [](const ::testing::TestParamInfo<FilesCase>& param) { return param.param.name; });

}  // namespace
}  // namespace VorlE2e
