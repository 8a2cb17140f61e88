// What the load window reaches of an activated module target: the program's symbol cache for its
// conversions and the target's virtual-I/O plug-in for the style box.

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "KivFiles/SymCache.h"
#include "KivLoad/KivLoadTargetSettings.h"
#include "KivLoad/KivLoadWindowServers.h"
#include "KivLoad/ProcessSymCache.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivVio/OrvVio.h"
#include "TempFolder.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/OrvAPILocator.h"
#include "core/OrvTerminalBuf.h"
#include "platform/MessageSink.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace {

const KivTargetKind windowTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// Changes the current folder for one scope, where definitions are looked for first.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(LoadWindowTargetTest, WithoutSettingsTheSymbolCacheLivesInTheProgramFolder) {
    TempFolder started;
    CurrentFolder here(started.path());
    getSymCache()->close(); // another test may have set it up: closed, it is set up again
    SymCache* cache = getSymCache();
    ASSERT_NE(cache->getDirectory(), nullptr);
    EXPECT_EQ(std::filesystem::path(cache->getDirectory()),
              std::filesystem::path(platform::programFolder()) / "SymCache");
    EXPECT_TRUE(std::filesystem::is_empty(started.path())); // nothing in the folder the program started in
    cache->close();
}

TEST(LoadWindowTargetTest, TheSymbolCacheIsSetUpOnceInTheFolderTheSettingsName) {
    getSymCache()->close(); // another test may have set it up: closed, it is set up again
    TempFolder temp;
    platform::Profile profile(temp.file("symcache.ini"));
    KivConfig config("KivConfig", "GLOBAL", profile);
    kivConfigGate.connect(&config);
    const std::string folder = temp.file("cache/kdb"); // not there yet: made on first use
    config.writeString(0, "Global", "SymCache", folder);

    SymCache* cache = getSymCache();
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->getDirectory(), nullptr);
    EXPECT_EQ(std::string(cache->getDirectory()), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // Once it has a folder the cache stays where it is, whatever the setting says later.
    config.writeString(0, "Global", "SymCache", temp.file("elsewhere"));
    EXPECT_EQ(getSymCache(), cache);
    EXPECT_EQ(std::string(cache->getDirectory()), folder);
    cache->close();
    kivConfigGate.disconnect();
}

TEST(LoadWindowTargetTest, TheStyleBoxReachesTheVirtualIoPlugInOfAnActiveTarget) {
    setOrvAPIFolder(KIV_BIN_DIR);
    DefManager manager{KIV_BIN_DIR};
    KivTargetOrvEmu::setDefinitions(&manager);
    const platform::MessageSink previous = platform::setMessageSink(
        [](const platform::MessageRequest&) { return static_cast<int>(platform::AnswerCancel); });
    {
        // An emulator that takes the virtual-I/O handler, so that the target makes its plug-in.
        CurrentFolder accept(std::string(KIV_EMULATOR_CONFIGS) + "/accept");
        KivTargetOrvEmu target("LW1", windowTargetKind);
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        KivLoadServers servers;
        servers.connect(&target);
        KivLoadWindowServers window(servers);
        EXPECT_EQ(window.vio(), nullptr); // not active: no plug-in

        ASSERT_EQ(target.connect(false), 1);
        ASSERT_EQ(target.activate(true), 1);
        IKivLoadVio* vio = window.vio();
        ASSERT_NE(vio, nullptr);
        KivLoadTargetSettings settings;
        settings.setUp(vio, nullptr);
        const auto ghs =
            std::find_if(settings.styles.begin(), settings.styles.end(),
                         [](const std::string& style) { return strcasecmp(style.c_str(), "GHS") == 0; });
        ASSERT_NE(ghs, settings.styles.end()) << settings.vioStatus;
        ASSERT_FALSE(settings.selectStyle(static_cast<int>(ghs - settings.styles.begin()), vio).has_value())
            << settings.vioStatus;
        EXPECT_EQ(target.vioPlugIn()->style(), OrvVio::Style::GHS);

        ASSERT_EQ(target.activate(false), 1);
        EXPECT_EQ(window.vio(), nullptr);
        servers.disconnect();
    }
    platform::setMessageSink(previous);
    KivTargetOrvEmu::setDefinitions(nullptr);
}

} // namespace
