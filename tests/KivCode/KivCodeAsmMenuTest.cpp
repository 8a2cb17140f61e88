// The code window's Assembler submenu over a target whose processor definition offers one or two
// instruction sets: the items, what each command changes on the target and in the window, and how each
// item shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CompiledDefinition.h"
#include "KivCode/KivCodeAsmMenu.h"
#include "KivManager/KivTargetOrvEmu.h"

namespace {

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// Stands in for the window: it counts the repaint requests and answers every confirmation with
// yes. The second test hands the same object to the model and to the menu, so a request from
// either one is counted.
class CountingHost : public KivCodeViewModel::Host {
public:
    void invalidate(bool) override { ++invalidations; }
    void message(const std::string&, const std::string&) override {}
    bool confirm(const std::string&, const std::string&) override { return true; }
    void showFrame(bool) override {}
    void titleChanged() override {}
    int invalidations = 0;
};

// Covers both ways to have nothing to choose from: first no target at all, where even a command
// with the first item's id is refused, then a target whose definition has a single Asm block.
TEST(KivCodeAsmMenuTest, NoSubmenuWithoutTwoInstructionSets) {
    KivCodeViewModel model;
    KivCodeAsmMenu menu(model);
    EXPECT_TRUE(menu.items().empty()); // no target
    EXPECT_FALSE(menu.onCommand(3000));
    KivTargetOrvEmu target("One", orvEmuKind);
    target.setCpuDef(compiledDefinition("Ident = \"DefCpu\";\nAsm { Ident = \"C\"; Help = \"C code\"; }\n"));
    model.code.target.connect(&target);
    EXPECT_TRUE(menu.items().empty());
    // The target is declared after the model and so is destroyed first. Disconnecting here keeps
    // the model from holding a target that no longer exists.
    model.code.target.disconnect();
}

TEST(KivCodeAsmMenuTest, SelectsSetsTogglesAutomaticSwitchingAndColouring) {
    KivTargetOrvEmu target("Two", orvEmuKind);
    target.setCpuDef(compiledDefinition("Ident = \"DefCpu\";\n"
                                        "Asm { Ident = \"ARM\"; Help = \"32-bit instructions\"; }\n"
                                        "Asm { Ident = \"THUMB\"; Help = \"16-bit instructions\"; }\n"));
    CountingHost host;
    KivCodeViewModel model(&host);
    model.code.target.connect(&target);
    KivCodeAsmMenu menu(model, &host);

    // The sets take the ids from 3000 up in the order of the definition, and the two switches
    // follow the last set. With two sets the switches are therefore 3002 and 3003.
    const auto items = menu.items();
    ASSERT_EQ(items.size(), 4u);
    const std::pair<int, std::string> expected[] = {{3000, "32-bit instructions"},
                                                    {3001, "16-bit instructions"},
                                                    {3002, "Automatic (based on loaded code)"},
                                                    {3003, "Coloring of loaded code"}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].first);
        EXPECT_EQ(items[i].text, expected[i].second);
    }

    // How each item shows: {enabled, checked} for 3000 .. 3003.
    const auto shown = [&] {
        std::vector<std::pair<bool, bool>> states;
        for (int id = 3000; id <= 3003; ++id) {
            const auto state = menu.update(id);
            EXPECT_TRUE(state.has_value());
            states.emplace_back(state->enabled, state->checked);
        }
        return states;
    };
    using States = std::vector<std::pair<bool, bool>>;
    // The first set selected, no automatic switching, so the colouring cannot be chosen yet.
    EXPECT_EQ(shown(), (States{{true, true}, {true, false}, {true, false}, {false, true}}));

    EXPECT_TRUE(menu.onCommand(3001));
    // The selection is the index of the set, the command id less 3000: 3001 selects 1, the THUMB
    // block.
    EXPECT_EQ(target.getAsmSelected(), 1);
    EXPECT_EQ(model.redraw, 1);
    EXPECT_EQ(host.invalidations, 1);
    EXPECT_EQ(shown(), (States{{true, false}, {true, true}, {true, false}, {false, true}}));

    // Cleared so that the check after the next command proves that this command asks for a redraw
    // too, and does not just see the 1 left by the selection.
    model.redraw = 0;
    EXPECT_TRUE(menu.onCommand(3002));
    EXPECT_EQ(target.getAsmAuto(), 1);
    EXPECT_EQ(target.getAsmSelected(), 1); // switching on keeps the selection
    EXPECT_EQ(model.redraw, 1);
    EXPECT_EQ(shown(), (States{{true, false}, {true, true}, {true, true}, {true, true}}));

    EXPECT_TRUE(menu.onCommand(3003));
    // Colouring belongs to the window's model and not to the target, so the target's automatic
    // switching stays on.
    EXPECT_FALSE(model.colorAsm);
    EXPECT_EQ(target.getAsmAuto(), 1);
    EXPECT_EQ(shown(), (States{{true, false}, {true, true}, {true, true}, {true, false}}));

    EXPECT_TRUE(menu.onCommand(3002));
    EXPECT_EQ(target.getAsmAuto(), 0);
    // Four commands so far, 3001, 3002, 3003 and 3002 again, and each asked for exactly one
    // repaint. Building the menu and reading the item states asked for none.
    EXPECT_EQ(host.invalidations, 4);

    // Commands outside the submenu's range are not its own.
    EXPECT_FALSE(menu.update(2999).has_value());
    EXPECT_FALSE(menu.update(3101).has_value());
    EXPECT_FALSE(menu.onCommand(3101));
    model.code.target.disconnect();
}

} // namespace
