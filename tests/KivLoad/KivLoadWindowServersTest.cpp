/*
 * Checks how KivLoadWindowServers answers the load window from whatever target KivLoadServers is
 * connected to. Without a target the answers are empty, false or null; with one, reads and flash
 * settings pass through to it. Disconnecting brings the first state back, even for a window object
 * made earlier.
 */
#include <gtest/gtest.h>

#include "KivLo/KivState.h"
#include "KivLoad/KivLoadTargetSettings.h"
#include "KivLoad/KivLoadWindowServers.h"
#include "KivManager/KivTargetOrvEmu.h"

namespace {

const KivTargetKind windowOrvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

TEST(KivLoadWindowServersTest, WithoutATargetTheWindowSeesNothingOfOne) {
    KivLoadServers servers;
    KivLoadWindowServers window(servers);
    EXPECT_FALSE(window.present());
    EXPECT_TRUE(window.customKinds().empty());
    EXPECT_FALSE(window.selectedTarget());
    EXPECT_FALSE(window.drmSupports(5));
    EXPECT_EQ(window.vio(), nullptr);
    EXPECT_EQ(window.flash(), nullptr);
    EXPECT_EQ(window.loadFlash(), nullptr);
    EXPECT_FALSE(window.stateAge(0x280));
}

TEST(KivLoadWindowServersTest, AModuleTargetGivesItsNameStateAgeAndFlashSettings) {
    KivTargetOrvEmu target("WindowServersTarget", windowOrvEmuKind);
    target.SelectedTarget = "ARM7";
    KivState state("WindowServersTarget.state");
    target.parts().state = &state;
    // The state needs a change before its age is asked for: 0x280 covers bit 0x200, so the age
    // checked below must be above 0.
    state.change(0x200);
    KivLoadServers servers;
    servers.connect(&target);
    KivLoadWindowServers window(servers);

    EXPECT_TRUE(window.present());
    EXPECT_EQ(window.selectedTarget(), "ARM7");
    // Stops the test here if there is no age, since the next lines dereference the optional.
    ASSERT_TRUE(window.stateAge(0x280));
    EXPECT_EQ(*window.stateAge(0x280), state.getAge(0x280));
    EXPECT_GT(*window.stateAge(0x280), 0u);
    EXPECT_TRUE(window.customKinds().empty()); // not connected: no definition tree yet

    IKivLoadFlashSettings* flash = window.flash();
    ASSERT_NE(flash, nullptr);
    flash->setFlashEnable(true);
    flash->setFlashOptions("-map 0x0-0xFFFF");
    flash->setErasePolicy(2);
    // Written through the window's interface, read from the target's own flash access: both must
    // reach the same settings.
    EXPECT_TRUE(target.flashAccess().getFlashEnable());
    EXPECT_EQ(target.flashAccess().getFlashOptions(), "-map 0x0-0xFFFF");
    EXPECT_EQ(target.flashAccess().getErasePolicy(), 2u);
    EXPECT_TRUE(flash->getFlashEnable());
    // Without a flash module no policy reads back, so none is offered.
    std::string value;
    EXPECT_FALSE(flash->ParamSet("ErasePolicy", "0"));
    EXPECT_FALSE(flash->ParamGetValue("ErasePolicy", value));
    KivLoadTargetSettings settings;
    settings.setUp(window.vio(), flash);
    EXPECT_TRUE(settings.policies.empty());
    EXPECT_EQ(settings.styles, std::vector<std::string>{"Disabled"});
    EXPECT_NE(window.loadFlash(), nullptr);

    servers.disconnect();
    EXPECT_FALSE(window.present());
    // The pointer was fetched before the disconnect and must still be usable; it now answers false
    // although true was set through it.
    EXPECT_FALSE(flash->getFlashEnable());
}

} // namespace
