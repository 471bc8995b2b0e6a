#include "utils/VorlConfigUtils.h"

#include <gtest/gtest.h>

#include <set>

#include <vector>

#include "TestSupport.h"
#include "utils/Log.h"

namespace VorlSdk {
namespace {

namespace fs = std::filesystem;
using test::DataFolderTest;
using test::ReadFile;
using test::ScopedEnv;
using test::WriteFile;

class VorlConfigUtilsTest : public DataFolderTest {};

TEST_F(VorlConfigUtilsTest, DataFolderIsCreatedUnderLocalAppData) {
    ASSERT_FALSE(fs::exists(DataFolder()));
    EXPECT_EQ(VorlConfigUtils::GetDataFolder(), DataFolder().string());
    EXPECT_TRUE(fs::is_directory(DataFolder()));
}

// A fresh account may have no ~/.local/share yet.
TEST_F(VorlConfigUtilsTest, MissingParentsOfTheDataFolderAreMade) {
    ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", home_.str());
    const fs::path expected = home_.path() / ".local" / "share" / "VorlEpicExeSdk";
    EXPECT_EQ(VorlConfigUtils::GetDataFolder(), expected.string());
    EXPECT_TRUE(fs::is_directory(expected));
}

// A data folder that cannot be made leaves nothing to store in: no path is
// given out, and nothing lands in the working directory ("C:/..." would be
// a folder of it here).
TEST_F(VorlConfigUtilsTest, WithoutADataFolderNothingIsStored) {
    ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", "/proc/no-such-home");
    const fs::path before = fs::current_path();
    EXPECT_EQ(VorlConfigUtils::GetDataFolder(), "");
    EXPECT_EQ(VorlConfigUtils::GetSharedConfigPath(), "");
    EXPECT_EQ(VorlConfigUtils::GetAppConfigPath("app-1"), "");
    VorlConfigUtils::WriteCofnigJson(Json{{"ClientId", "kept-nowhere"}}, true);
    VorlConfigUtils::UpdateConfigJson(false, [](Json& doc) {
        doc["EventOrder"] = 5;
        return true;
    });
    EXPECT_EQ(VorlConfigUtils::ReadConfigJson(true), Json::parse(R"({"ClientId":""})"));
    for (const auto& entry : fs::directory_iterator(before)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("C:"), std::string::npos) << name;
        EXPECT_EQ(name.find("Conf"), std::string::npos) << name;
    }
}

TEST_F(VorlConfigUtilsTest, MissingFilesReadAsTheirDefaults) {
    EXPECT_EQ(VorlConfigUtils::ReadConfigJson(true), Json::parse(R"({"ClientId":""})"));
    EXPECT_EQ(VorlConfigUtils::ReadConfigJson(false),
              Json::parse(R"({"AttributionFlag":0,"EventOrder":0})"));
    EXPECT_FALSE(fs::exists(DataFolder() / "SharedConf"));
    EXPECT_FALSE(fs::exists(DataFolder() / "app-1" / "AppConf"));
}

struct BadContentCase {
    const char* name;
    std::string contents;
    std::string expected;
};

TEST_F(VorlConfigUtilsTest, DamagedAppConfReadsAsDefaultsAndIsReplacedByTheNextWrite) {
    const std::vector<BadContentCase> cases = {
        {"empty file", "", R"({"AttributionFlag":0,"EventOrder":0})"},
        {"not JSON", "{\"EventOrder\":", R"({"AttributionFlag":0,"EventOrder":0})"},
        {"array", "[1,2]", R"({"AttributionFlag":0,"EventOrder":0})"},
        {"number", "42", R"({"AttributionFlag":0,"EventOrder":0})"},
        {"null", "null", R"({"AttributionFlag":0,"EventOrder":0})"},
        {"wrong key types", R"({"AttributionFlag":"1","EventOrder":2.5,"Other":"kept"})",
         R"({"AttributionFlag":0,"EventOrder":0,"Other":"kept"})"},
        {"valid", R"({"AttributionFlag":1,"EventOrder":12})",
         R"({"AttributionFlag":1,"EventOrder":12})"},
    };
    const fs::path appConf = DataFolder() / "app-1" / "AppConf";
    for (const auto& c : cases) {
        WriteFile(appConf, c.contents);
        EXPECT_EQ(VorlConfigUtils::ReadConfigJson(false), Json::parse(c.expected)) << c.name;

        VorlConfigUtils::UpdateConfigJson(false, [](Json& doc) {
            doc["EventOrder"] = doc.value("EventOrder", 0) + 1;
            return true;
        });
        Json rewritten = Json::parse(*ReadFile(appConf));
        EXPECT_EQ(rewritten["EventOrder"], Json::parse(c.expected)["EventOrder"].get<int>() + 1)
            << c.name;
    }
}

// A file that nests too deep, or is far larger than any configuration, is
// read as the default document without walking it, and the next write
// replaces it with a sound one.
TEST_F(VorlConfigUtilsTest, DeepOrHugeAppConfReadsAsDefaultsAndIsRepairedByTheNextWrite) {
    const std::vector<BadContentCase> cases = {
        {"100,000 deep", R"({"EventOrder":5,"x":)" + test::NestedObjects(100000) + "}", ""},
        {"200,000 deep", R"({"EventOrder":5,"x":)" + test::NestedArrays(200000) + "}", ""},
        {"1 MB", R"({"EventOrder":5,"x":")" + std::string(1 << 20, 'x') + "\"}", ""},
    };
    const fs::path appConf = DataFolder() / "app-1" / "AppConf";
    for (const auto& c : cases) {
        WriteFile(appConf, c.contents);
        EXPECT_EQ(VorlConfigUtils::ReadConfigJson(false),
                  Json::parse(R"({"AttributionFlag":0,"EventOrder":0})"))
            << c.name;
        VorlConfigUtils::UpdateConfigJson(false, [](Json& doc) {
            doc["EventOrder"] = doc.value("EventOrder", 0) + 1;
            return true;
        });
        EXPECT_EQ(*ReadFile(appConf), R"({"AttributionFlag":0,"EventOrder":1})") << c.name;
    }
}

TEST_F(VorlConfigUtilsTest, SharedConfWithANonTextClientIdReadsAsEmpty) {
    WriteFile(DataFolder() / "SharedConf", R"({"ClientId":12345})");
    EXPECT_EQ(VorlConfigUtils::ReadConfigJson(true)["ClientId"], "");
}

TEST_F(VorlConfigUtilsTest, WritesCompactSortedRawUtf8AndKeepsUnknownKeys) {
    WriteFile(DataFolder() / "app-1" / "AppConf", R"({"Zeta":true,"EventOrder":3})");
    Json doc = VorlConfigUtils::ReadConfigJson(false);
    doc["AttributionFlag"] = 1;
    doc["Name"] = "\xE4\xB8\xAD\xE6\x96\x87";
    VorlConfigUtils::WriteCofnigJson(doc, false);
    EXPECT_EQ(*ReadFile(DataFolder() / "app-1" / "AppConf"),
              "{\"AttributionFlag\":1,\"EventOrder\":3,\"Name\":\"\xE4\xB8\xAD\xE6\x96\x87\","
              "\"Zeta\":true}");
}

TEST_F(VorlConfigUtilsTest, AppsShareSharedConfButKeepTheirOwnAppConf) {
    VorlConfigUtils::WriteCofnigJson(Json{{"EventOrder", 1}}, false);
    SetAppId("app-2");
    VorlConfigUtils::WriteCofnigJson(Json{{"EventOrder", 2}}, false);
    EXPECT_EQ(VorlConfigUtils::GetSharedConfigPath(), (DataFolder() / "SharedConf").string());
    EXPECT_EQ(*ReadFile(DataFolder() / "app-1" / "AppConf"), R"({"EventOrder":1})");
    EXPECT_EQ(*ReadFile(DataFolder() / "app-2" / "AppConf"), R"({"EventOrder":2})");
}

TEST_F(VorlConfigUtilsTest, NonAsciiAppIdGetsItsOwnFolder) {
    const std::string appId = "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0";  // Cyrillic
    SetAppId(appId);
    VorlConfigUtils::WriteCofnigJson(Json{{"EventOrder", 5}}, false);
    EXPECT_EQ(*ReadFile(DataFolder() / appId / "AppConf"), R"({"EventOrder":5})");
}

TEST_F(VorlConfigUtilsTest, EmptyAppIdUsesTheDataFoldersOwnAppConf) {
    SetAppId("");
    EXPECT_EQ(VorlConfigUtils::GetAppConfigPath(""), DataFolder().string() + "//AppConf");
    VorlConfigUtils::WriteCofnigJson(Json{{"EventOrder", 7}}, false);
    EXPECT_EQ(*ReadFile(DataFolder() / "AppConf"), R"({"EventOrder":7})");
}

TEST_F(VorlConfigUtilsTest, AppFolderThatCannotBeCreatedFallsBackToTheDataFolder) {
    WriteFile(DataFolder() / "app-1", "a file where the folder should be");
    EXPECT_EQ(VorlConfigUtils::GetAppConfigPath("app-1"), DataFolder().string() + "/AppConf");
}

TEST_F(VorlConfigUtilsTest, UnwritableFileIsSkippedSilently) {
    // A folder in the file's place cannot be replaced by a file.
    fs::create_directories(DataFolder() / "app-1" / "AppConf" / "inside");
    VorlConfigUtils::WriteCofnigJson(Json{{"EventOrder", 1}}, false);
    EXPECT_TRUE(fs::is_directory(DataFolder() / "app-1" / "AppConf"));
    EXPECT_EQ(VorlConfigUtils::ReadConfigJson(false)["EventOrder"], 0);
    // No temporary file is left behind: only the lock file of the updates.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(DataFolder() / "app-1"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"AppConf", "AppConf.lock"}));
}

}  // namespace
}  // namespace VorlSdk
