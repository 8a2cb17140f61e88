#include "platform/Registry.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

using platform::RegistryKey;
using platform::RegistryValue;

namespace {

// The store root moved into a temporary folder for one test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv(platform::REGISTRY_ROOT_VARIABLE, root().c_str(), 1); }
    void TearDown() override { ::unsetenv(platform::REGISTRY_ROOT_VARIABLE); }
    std::string root() const { return temp.file("registry"); }

    TempFolder temp;
};

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST_F(RegistryTest, KeysAndValuesAreFoundWithoutRegardToCaseAndSurviveReopening) {
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Orvane Systems\\OrvTManager", false));
    auto key = RegistryKey::open("SOFTWARE\\Orvane Systems\\OrvTManager", true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->setString("FullDllPath", "/opt/x/OrvTManager.so"));
    EXPECT_TRUE(key->setDword("AutoMode", 2));
    EXPECT_TRUE(key->setString("Tabbed", "a\tb\\c\nd"));

    auto again = RegistryKey::open("software/ORVANE SYSTEMS\\orvtmanager", false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getString("fulldllpath"), "/opt/x/OrvTManager.so");
    EXPECT_EQ(again->getDword("AUTOMODE"), 2u);
    EXPECT_EQ(again->getString("Tabbed"), "a\tb\\c\nd");
    // A value is read only as the type it was written with.
    EXPECT_FALSE(again->getString("AutoMode"));
    EXPECT_FALSE(again->getDword("Missing"));

    EXPECT_TRUE(again->setString("FULLDLLPATH", "other"));
    EXPECT_EQ(again->valueNames(), (std::vector<std::string>{"FullDllPath", "AutoMode", "Tabbed"}));
    EXPECT_TRUE(again->deleteValue("tabbed"));
    EXPECT_FALSE(again->getString("Tabbed"));
    auto parent = RegistryKey::open("SOFTWARE\\Orvane Systems", false);
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->subKeyNames(), std::vector<std::string>{"OrvTManager"});
}

TEST_F(RegistryTest, EverythingItMakesIsPrivateToTheUser) {
    auto key = RegistryKey::open("SOFTWARE\\Maker", true);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->setString("v", "1"));
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(modeOf(key->folder()), 0700u);
    EXPECT_EQ(modeOf(key->folder() + "/values"), 0600u);
}

TEST_F(RegistryTest, AFolderOthersCanWriteOrALinkIsNotUsed) {
    auto key = RegistryKey::open("SOFTWARE\\Maker", true);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->setString("FullDllPath", "/lib/evil.so"));
    std::string error;

    ::chmod(key->folder().c_str(), 0777);
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Maker", false, &error));
    EXPECT_NE(error.find("not private"), std::string::npos) << error;
    ::chmod(key->folder().c_str(), 0700);

    ::chmod(root().c_str(), 0770);
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Maker", false));
    ::chmod(root().c_str(), 0700);

    // A key folder replaced by a link to a folder elsewhere.
    std::string elsewhere = temp.file("elsewhere");
    ::mkdir(elsewhere.c_str(), 0700);
    std::string keys = root() + "/keys/SOFTWARE/keys";
    ASSERT_EQ(::symlink(elsewhere.c_str(), (keys + "/Linked").c_str()), 0);
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Linked", false));
}

TEST_F(RegistryTest, ASubKeyIsDeletedWithItsValuesButNotWithSubKeysOfItsOwn) {
    auto store = RegistryKey::open("SOFTWARE\\Maker\\Config", true);
    ASSERT_TRUE(store);
    ASSERT_TRUE(RegistryKey::open("SOFTWARE\\Maker\\Config\\P1", true)->setString("N", "name"));
    ASSERT_TRUE(RegistryKey::open("SOFTWARE\\Maker\\Config\\P2\\Below", true));
    EXPECT_TRUE(store->deleteSubKey("p1")) << "found without regard to case";
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Maker\\Config\\P1", false));
    EXPECT_TRUE(store->deleteSubKey("P1")) << "already gone";
    EXPECT_FALSE(store->deleteSubKey("P2"));
    EXPECT_TRUE(RegistryKey::open("SOFTWARE\\Maker\\Config\\P2\\Below", false));
    for (const char* bad : {"", ".", "..", "P2/Below"})
        EXPECT_FALSE(store->deleteSubKey(bad)) << bad;
    EXPECT_EQ(store->subKeyNames(), std::vector<std::string>{"P2"});
}

TEST_F(RegistryTest, BadKeyNamesAreRefused) {
    for (const char* path : {"", "SOFTWARE\\\\Maker", "SOFTWARE\\..\\x", ".", "A\\"})
        EXPECT_FALSE(RegistryKey::open(path, true)) << path;
}

TEST(RegistryValuesTest, TheValueFileKeepsWhatItCanReadAndSkipsTheRest) {
    auto values = platform::parseRegistryValues("sz\tA\tone\r\n"
                                                "dword\tB\t4294967295\n"
                                                "dword\tC\t4294967296\n"
                                                "dword\tD\t-1\n"
                                                "sz\tE\tdangling\\\n"
                                                "sz\tF\tbad\\q\n"
                                                "bin\tG\t00\n"
                                                "sz no tabs\n"
                                                "sz\ta\tsecond A\n"
                                                "sz\t\t\n");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].text, "one");
    EXPECT_EQ(values[1].dword, 0xFFFFFFFFu);
    EXPECT_EQ(values[2].name, "");
    EXPECT_EQ(platform::parseRegistryValues(platform::formatRegistryValues(values)).size(), 3u);
}

} // namespace
