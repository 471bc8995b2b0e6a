// The Windows test game under Wine: what the SDK takes from Windows, set
// through the prefix's own registry, profile, clock, display and command
// line, and read back from what the sandbox received and the files on disk.
// They run in the Windows build's end-to-end run (VORL_E2E_WINE_PREFIX set);
// the native run leaves them out.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <set>

#include "GameRun.h"

namespace VorlE2e {
namespace {

using VorlSdk::test::EosWorldBuilder;

const char kCryptographyKey[] = "HKLM\\SOFTWARE\\Microsoft\\Cryptography";
const char kCurrentVersionKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const char kShellFoldersKey[] =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// A value of the prefix's registry, changed for a test and put back as it
// was (or removed again) at the end of the scope. `view` is the registry
// view, "64" (the native one) or "32".
class RegistryValue {
public:
    RegistryValue(std::string key, std::string name, std::string view = "64")
        : key_(std::move(key)), name_(std::move(name)), view_(std::move(view)) {
        const ProgramResult query =
            Wine()->RunTool({"reg", "query", key_, "/v", name_, "/reg:" + view_}, false);
        // A line "    NAME    TYPE    DATA".
        std::istringstream lines(query.out);
        const std::string start = "    " + name_ + "    ";
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind(start, 0) != 0) continue;
            const std::string rest = line.substr(start.size());
            const size_t gap = rest.find("    ");
            original_ = std::make_pair(rest.substr(0, gap),
                                       gap == std::string::npos ? "" : rest.substr(gap + 4));
        }
    }
    ~RegistryValue() {
        if (original_) {
            Set(original_->first, original_->second);
        } else {
            Remove();
        }
    }
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    void Set(const std::string& type, const std::string& data) const {
        Wine()->RunTool(
            {"reg", "add", key_, "/v", name_, "/t", type, "/d", data, "/f", "/reg:" + view_});
    }
    void Remove() const {
        Wine()->RunTool({"reg", "delete", key_, "/v", name_, "/f", "/reg:" + view_}, false);
    }

private:
    std::string key_;
    std::string name_;
    std::string view_;
    std::optional<std::pair<std::string, std::string>> original_;  // type, data
};

class WineGame : public ::testing::Test {
protected:
    void SetUp() override {
        if (Wine() == nullptr) GTEST_SKIP() << "runs the Windows game under Wine only";
    }
};

std::string ClientIdSent(const SandboxProcess& sandbox) {
    const std::string body = sandbox.Requests(kConfigPath).at(0)["body"];
    std::smatch match;
    return std::regex_search(body, match, std::regex("clientId=([^&]*)")) ? match[1].str() : "";
}

std::string StoredClientId(const GameEnvironment& env) {
    const Json shared =
        Json::parse(ReadText(env.dataHome() / "VorlEpicExeSdk" / "SharedConf"), nullptr, false);
    return shared.is_object() ? shared.value("ClientId", "") : "<no SharedConf>";
}

std::string WithoutDashes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

// The machine GUID counts only as a REG_SZ of the native (64-bit) view; the
// 32-bit view holds another one throughout, which must never be taken.
TEST_F(WineGame, TheClientIdIsTheMachineGuidOfTheNativeViewOrElseARandomUuid) {
    const std::string guid = "4C4C4544-0042-3610-8052-B2C04F4A3732";  // upper case stays
    const std::string otherView = "0B0B0B0B-3232-3232-3232-323232323232";
    struct Case {
        const char* type;  // of the native view's value; nullptr: none there
        std::string data;
        std::string printed;  // the SDK's diagnostic on standard output
    };
    const std::vector<Case> cases = {
        {"REG_SZ", guid, ""},
        {"REG_EXPAND_SZ", guid, "Incorrect registry value type"},
        {"REG_DWORD", "42", "Incorrect registry value type"},
        {nullptr, "", "Failed to query value size"},
    };
    RegistryValue native(kCryptographyKey, "MachineGuid", "64");
    RegistryValue wow64(kCryptographyKey, "MachineGuid", "32");
    wow64.Set("REG_SZ", otherView);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "no value");
        if (c.type != nullptr) {
            native.Set(c.type, c.data);
        } else {
            native.Remove();
        }
        SandboxProcess sandbox;
        GameEnvironment env(sandbox);  // a machine where no game has run
        const GameRun game = RunGame(env, {"init", kApp.appId, kApp.appKey, "exit"});
        const std::string clientId = ClientIdSent(sandbox);
        if (c.printed.empty()) {
            EXPECT_EQ(clientId, WithoutDashes(guid));
            EXPECT_EQ(game.result.out.find("registry"), std::string::npos) << game.result.out;
        } else {
            EXPECT_TRUE(std::regex_match(clientId, std::regex("[0-9a-f]{32}"))) << clientId;
            EXPECT_NE(clientId, WithoutDashes(otherView));
            EXPECT_NE(game.result.out.find(c.printed), std::string::npos) << game.result.out;
        }
        EXPECT_EQ(StoredClientId(env), clientId);
    }
}

// The SDK reads its launch arguments from the wide command line: texts in
// any script reach the game information and the EOS login as they were typed.
TEST_F(WineGame, LaunchArgumentsInAnyScriptArriveIntact) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    const std::string exchangeCode = "código-ü-漢字";
    WriteEosWorld(env, EosWorldBuilder().Account(exchangeCode, kAccountId));
    const GameRun game = RunGameWith(
        env,
        {"-AUTH_PASSWORD=" + exchangeCode, "-epicsandboxid=sb-é-漢字", "-epicdeploymentid=dép-ü"},
        {"init-info", kApp.appId, kApp.appKey, ";", "login", "wait", "2", "30000", "exit"}, {}, 0,
        OnceItHolds::kGo);
    Json info;
    for (const Json& line : game.lines) {
        if (line.contains("gameInfo")) info = line["gameInfo"];
    }
    EXPECT_EQ(info["sandboxId"], "sb-é-漢字");
    EXPECT_EQ(info["deploymentId"], "dép-ü");
    ASSERT_EQ(game.callbacks.size(), 2u);
    ExpectCallback(game.callbacks[1], 200, "Success", false);  // EOS knew the exchange code
    EXPECT_EQ(PairValue(sandbox.Requests(kLoginPath).at(0), "puserId"), kAccountId);
}

// The Windows version as the registry of the prefix gives it to RtlGetVersion,
// and the time zone the clock runs in, name the device in every event.
TEST_F(WineGame, EventsNameTheWindowsVersionAndTheTimeZoneOfTheMachine) {
    struct Case {
        const char* version;  // CurrentVersion
        const char* build;    // CurrentBuildNumber
        const char* zone;     // TZ, which Wine turns into the Windows time zone
        const char* os;
        const char* tz;
    };
    const std::vector<Case> cases = {
        {"10.0", "22631", "Asia/Shanghai", "Windows 11", "UTC+8"},   // bias -480
        {"10.0", "19045", "America/Bogota", "Windows 10", "UTC-5"},  // 300
        // Windows 11's first build counts as Windows 10; half hours are cut off.
        {"10.0", "22000", "Asia/Kolkata", "Windows 10", "UTC+5"},      // -330
        {"6.3", "9600", "Pacific/Marquesas", "Windows 8.1", "UTC-9"},  // 570
        {"6.1", "7601", "UTC", "Windows 7", "UTC0"},
        {"6.0", "6002", "UTC", "_unknown", "UTC0"},
    };
    RegistryValue version(kCurrentVersionKey, "CurrentVersion");
    RegistryValue build(kCurrentVersionKey, "CurrentBuildNumber");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + "." + c.build + " " + c.zone);
        version.Set("REG_SZ", c.version);
        build.Set("REG_SZ", c.build);
        SandboxProcess sandbox;
        GameEnvironment env(sandbox);
        env.Set("TZ", c.zone);
        RunGame(env,
                Concat({{"init", kQuietApp.appId, kQuietApp.appKey}, WaitForGo(env), {"exit"}}),
                [&] { return !EventsNamed(sandbox, "qel_startup").empty(); });
        const std::vector<Json> startup = EventsNamed(sandbox, "qel_startup");
        ASSERT_EQ(startup.size(), 1u);
        EXPECT_EQ(startup[0]["context"]["os"], c.os);
        EXPECT_EQ(startup[0]["context"]["tz"], c.tz);
        EXPECT_EQ(startup[0]["context"]["resolution"], DesktopResolution());
    }
}

// An X display of its own (Xvfb) while the scope lasts. Wine takes the
// display when its server starts, so the scope begins and ends with every
// program of the prefix ended.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& size) {
        Wine()->WaitUntilIdle();
        int number = 90;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
               fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            ++number;
        name_ = ":" + std::to_string(number);
        if (!fs::exists(kXvfb))
            throw std::runtime_error("Xvfb is missing (scripts/install-deps installs it)");
        server_ = std::make_unique<RunningProgram>(ProgramLaunch{
            {kXvfb, name_, "-screen", "0", size + "x24", "-nolisten", "tcp"}, {}, {}, 600s});
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
            if (server_->Finished() || std::chrono::steady_clock::now() > end)
                throw std::runtime_error("Xvfb did not start: " + server_->Wait().err);
            std::this_thread::sleep_for(50ms);
        }
    }
    ~VirtualDisplay() {
        Wine()->WaitUntilIdle();
        server_->Kill(SIGTERM);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    static constexpr const char* kXvfb = "/usr/bin/Xvfb";
    std::string name_;
    std::unique_ptr<RunningProgram> server_;
};

TEST_F(WineGame, TheResolutionIsTheSizeOfTheDesktop) {
    VirtualDisplay display("2560x1440");
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    env.Set("DISPLAY", display.name());
    RunGame(env, Concat({{"init", kQuietApp.appId, kQuietApp.appKey}, WaitForGo(env), {"exit"}}),
            [&] { return !EventsNamed(sandbox, "qel_startup").empty(); });
    const std::vector<Json> startup = EventsNamed(sandbox, "qel_startup");
    ASSERT_EQ(startup.size(), 1u);
    EXPECT_EQ(startup[0]["context"]["resolution"], "2560x1440");
}

// EOS is told to look for the voice chat library in the game's working
// folder, named in UTF-8 like every text EOS takes.
TEST_F(WineGame, EosLooksForTheVoiceChatLibraryInTheWorkingFolder) {
    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    env.SetWorkDir(env.home().parent_path() / "Spiel ü 漢字");
    RunGame(env, {"init", kApp.appId, kApp.appKey, "exit"});
    const std::string log = ReadText(env.workDir() / "vorllog.log");
    const std::string library = env.GamePath(env.workDir()) + "\\xaudio2_9redist.dll";
    EXPECT_NE(log.find("; XAudio 2.9 library: " + library + ")"), std::string::npos) << log;
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().u8string());
    return names;
}

// The player's profile folders, as the registry of the prefix names them,
// sit under a user name in three scripts: the data files land there under
// their own names, and nowhere else.
TEST_F(WineGame, AProfileWithANonAsciiPathHoldsTheDataFilesIntact) {
    const std::string profile = "C:\\users\\Zoë Müller 漢字";
    const fs::path profileFolder = Wine()->ToLinux(profile);
    const fs::path users = profileFolder.parent_path();
    const std::set<std::string> usersBefore = Entries(users);
    // A real profile has its folders; the known folder is found only then.
    fs::create_directories(profileFolder / "AppData" / "Local");
    fs::create_directories(profileFolder / "AppData" / "Roaming");
    struct RemoveAtEnd {
        fs::path folder;
        ~RemoveAtEnd() { fs::remove_all(folder); }
    } removeAtEnd{profileFolder};
    RegistryValue local(kShellFoldersKey, "Local AppData");
    RegistryValue roaming(kShellFoldersKey, "AppData");
    local.Set("REG_EXPAND_SZ", profile + "\\AppData\\Local");
    roaming.Set("REG_EXPAND_SZ", profile + "\\AppData\\Roaming");

    SandboxProcess sandbox;
    GameEnvironment env(sandbox);
    WriteEosWorld(env, PurchaseWorld());
    const GameRun game = RunGame(env, Concat({InitAndLogin(),
                                              {"pay", "gems_60", "ext-p", "wait", "3", "30000"},
                                              WaitForLog("Write OrderData Json Success: {}"),
                                              {"exit"}}));
    ASSERT_EQ(game.callbacks.size(), 3u);
    ExpectCallback(game.callbacks[2], 200, "Success", false);

    const fs::path data = profileFolder / "AppData" / "Local" / "VorlEpicExeSdk";
    const Json shared = Json::parse(ReadText(data / "SharedConf"), nullptr, false);
    ASSERT_TRUE(shared.is_object()) << "no SharedConf in " << data;
    EXPECT_EQ(shared["ClientId"], ClientIdSent(sandbox));
    const Json appConf = Json::parse(ReadText(data / kApp.appId / "AppConf"), nullptr, false);
    ASSERT_TRUE(appConf.is_object());
    EXPECT_GE(appConf.value("EventOrder", 0), 2);  // the start-up and the login
    EXPECT_EQ(ReadText(data / kApp.appId / kFirstUserId / "UnconsumedOrder"), "{}");
    const std::string log = ReadText(env.workDir() / "vorllog.log");
    EXPECT_NE(log.find("(cache directory: " + profile + "\\AppData\\Local\\VorlEpicExeSdk\\temp;"),
              std::string::npos)
        << log;

    // Nothing went to the prefix's first profile, nor to a folder whose name
    // lost characters on the way.
    EXPECT_FALSE(fs::exists(env.dataHome() / "VorlEpicExeSdk"));
    std::set<std::string> usersExpected = usersBefore;
    usersExpected.insert(profileFolder.filename().u8string());
    EXPECT_EQ(Entries(users), usersExpected);
}

}  // namespace
}  // namespace VorlE2e
