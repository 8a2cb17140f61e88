/*
 * Checks a table of named colours through its whole life: registered with a default, changed,
 * saved to and loaded from the profile, and edited in a dialog. A name is a group and an item
 * joined by a slash, which the editor shows as a tree. The version number steps only when colours
 * really change. The dialog tests queue scripts on the shared ui::Responder before editGroup opens
 * the modal editor, and the scripts find its controls by number.
 */
#include "ui/parts/ColorScheme.h"
#include "SettingsFixture.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"
#include "ui/parts/CColorEdit.h"

#include <QColorDialog>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Six MultiTarget and twelve Source items, 18 in all, deliberately usable for checking order since
// they are not listed in name order. Red is in the lowest byte, so 0x0000FF is red and 0xFF0000 is
// blue.
const std::pair<const char*, ColorScheme::Colour> registered[] = {
    {"Source/Labels - disassembly labels", 0x008000},
    {"Source/Opcode - disassembly opcodes", 0x808080},
    {"Source/Instructions - disassembly instructions", 0x000000},
    {"Source/Padding - disassembly padding", 0x808080},
    {"Source/Addresses - disassembly addresses", 0xFF0000},
    {"Source/Csource - normal source code", 0x800000},
    {"Source/Ckeywords - keywords (C and C++)", 0xFF0000},
    {"Source/Ccomments - comments (C and C++)", 0x008000},
    {"Source/Cstrings - strings", 0xFF00FF},
    {"Source/Cnumbers - numbers", 0x800000},
    {"Source/Coperators - operators", 0x800000},
    {"Source/Ccharacters - character constants", 0xFF00FF},
    {"MultiTarget/Target1", 0x00FF00},
    {"MultiTarget/Target2", 0x0000FF},
    {"MultiTarget/Target3", 0xFF00FF},
    {"MultiTarget/Target4", 0xFFFF00},
    {"MultiTarget/Target5", 0xFF0000},
    {"MultiTarget/Target6", 0x00FFFF},
};

class ColorSchemeTest : public SettingsFixture {
protected:
    ColorSchemeTest() {
        for (const auto& [name, colour] : registered)
            scheme.registerColor(name, colour);
    }
    // Lists the texts below a node depth first, each level indented by two more spaces, so a whole
    // tree can be compared with one string list.
    QStringList tree(const QTreeWidgetItem* node, const QString& indent = {}) const {
        QStringList lines;
        for (int i = 0; i < node->childCount(); ++i) {
            lines << indent + node->child(i)->text(0);
            lines += tree(node->child(i), indent + QStringLiteral("  "));
        }
        return lines;
    }
    ColorScheme scheme;
};

TEST_F(ColorSchemeTest, RegisteringKeepsTheCurrentColourAndSettingCountsChanges) {
    EXPECT_EQ(scheme.getVersion(), 0u);
    // Without a name there is nothing to store under, so the caller just gets its own default
    // back.
    EXPECT_EQ(scheme.registerColor(nullptr, 0x123456), 0x123456u);
    scheme.setColor("MultiTarget/Target1", 0x111111);
    EXPECT_EQ(scheme.getVersion(), 1u);
    scheme.setColor("MultiTarget/Target1", 0x111111); // unchanged: no new version
    scheme.setColor(nullptr, 0x222222);
    EXPECT_EQ(scheme.getVersion(), 1u);
    // The name is already known, so its current colour is returned and the new default is ignored;
    // the next line shows that the first default still stands.
    EXPECT_EQ(scheme.registerColor("MultiTarget/Target1", 0x333333), 0x111111u);
    EXPECT_EQ(scheme.getDefault("MultiTarget/Target1"), 0x00FF00u);
    EXPECT_EQ(scheme.getDefault("Nobody/Registered"), 0u);
    EXPECT_EQ(scheme.getDefault(nullptr), 0u);
}

TEST_F(ColorSchemeTest, SavesInNameOrderAndLoadsWithOneVersionStep) {
    scheme.setColor("Source/Cstrings - strings", 0x0A0B0C);
    scheme.save();
    EXPECT_EQ(entry("GLOBAL", "Colors.Count"), "18");
    EXPECT_EQ(entry("GLOBAL", "Colors.ID0"), "MultiTarget/Target1");
    // Colours are written as upper-case hexadecimal without leading zeros, so 0x00FF00 becomes
    // "FF00".
    EXPECT_EQ(entry("GLOBAL", "Colors.RGB0"), "FF00");
    EXPECT_EQ(entry("GLOBAL", "Colors.ID5"), "MultiTarget/Target6");
    EXPECT_EQ(entry("GLOBAL", "Colors.ID6"), "Source/Addresses - disassembly addresses");
    EXPECT_EQ(entry("GLOBAL", "Colors.RGB17"), "808080");
    // Indexes start at 0 in name order: the six MultiTarget items take 0 to 5 and the twelve
    // Source items 6 to 17, Padding being the last.
    EXPECT_EQ(entry("GLOBAL", "Colors.ID17"), "Source/Padding - disassembly padding");

    // The count has to be raised as well for the two entries added by hand at 18 and 19 to be
    // loaded.
    profile.writeString("GLOBAL", "Colors.Count", "20");
    profile.writeString("GLOBAL", "Colors.ID18", "Extra/Item - loaded only");
    profile.writeString("GLOBAL", "Colors.RGB18", "abcdef");
    profile.writeString("GLOBAL", "Colors.ID19", "Extra/Bad - unreadable");
    profile.writeString("GLOBAL", "Colors.RGB19", "zz");
    ColorScheme fresh;
    fresh.registerColor("Source/Cstrings - strings", 0xFF00FF);
    fresh.load();
    // One step for the whole load, however many of the 20 entries brought in a colour.
    EXPECT_EQ(fresh.getVersion(), 1u);
    EXPECT_EQ(fresh.getColor("Source/Cstrings - strings"), 0x0A0B0Cu);
    // An item known only from the profile has its loaded colour as default too, and registering it
    // later does not replace either.
    EXPECT_EQ(fresh.getDefault("Extra/Item - loaded only"), 0xABCDEFu);
    EXPECT_EQ(fresh.registerColor("Extra/Item - loaded only", 0x1), 0xABCDEFu);
    // The unreadable "zz" is stored as 0 rather than skipped; a skipped entry would have returned
    // the fallback 7.
    EXPECT_EQ(fresh.getColor("Extra/Bad - unreadable", 7), 0u);

    kivConfigGate.disconnect(); // without a settings store nothing happens
    ColorScheme alone;
    alone.load();
    EXPECT_EQ(alone.getVersion(), 0u);
}

TEST_F(ColorSchemeTest, EditorShowsTheGroupAsATree) {
    // The group is matched whatever its case, and its own name is left out of the tree, so the
    // items stand at the top level.
    CColorEdit multi(scheme, "multitarget");
    const auto* multiTree = ui::findControl<QTreeWidget>(&multi, 1394);
    EXPECT_EQ(tree(multiTree->invisibleRootItem()),
              (QStringList{"Target1", "Target2", "Target3", "Target4", "Target5", "Target6"}));
    // Nothing is selected yet, so there is no colour to modify; the next test selects an item and
    // finds this button enabled.
    EXPECT_FALSE(ui::findControl<QPushButton>(&multi, 4)->isEnabled());

    CColorEdit all(scheme, nullptr);
    const auto* allTree = ui::findControl<QTreeWidget>(&all, 1394);
    ASSERT_EQ(allTree->topLevelItemCount(), 2);
    EXPECT_EQ(allTree->topLevelItem(0)->text(0), QStringLiteral("MultiTarget"));
    EXPECT_EQ(allTree->topLevelItem(1)->text(0), QStringLiteral("Source"));
    EXPECT_EQ(allTree->topLevelItem(1)->childCount(), 12);
}

TEST_F(ColorSchemeTest, ModifyThenOkAppliesOnlyTheChangedColour) {
    ui::Responder& responder = ui::Responder::instance();
    responder.answerDialog([](QDialog& dialog) {
        auto* tree = ui::findControl<QTreeWidget>(&dialog, 1394);
        tree->setCurrentItem(tree->topLevelItem(1)); // Target2
        ASSERT_TRUE(ui::findControl<QPushButton>(&dialog, 4)->isEnabled());
        // The picker's answer must be queued before the click below, because the click opens the
        // picker and returns only once it has closed.
        ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& picker) {
            static_cast<QColorDialog&>(picker).setCurrentColor(QColor(0x12, 0x34, 0x56));
        });
        ui::findControl<QPushButton>(&dialog, 4)->click();
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    EXPECT_TRUE(scheme.editGroup("MultiTarget"));
    // Red 0x12 ends up in the lowest byte and blue 0x56 in the highest of the three, hence
    // 0x563412.
    EXPECT_EQ(scheme.getColor("MultiTarget/Target2"), 0x563412u);
    EXPECT_EQ(scheme.getVersion(), 1u);

    responder.answerDialog(QDialog::Accepted); // OK without changes
    EXPECT_TRUE(scheme.editGroup("MultiTarget"));
    EXPECT_EQ(scheme.getVersion(), 1u);
}

TEST_F(ColorSchemeTest, DefaultsThenCancelChangesNothingAndDefaultsThenOkRestores) {
    scheme.setColor("MultiTarget/Target3", 0x010101);
    const std::uint32_t version = scheme.getVersion();
    ui::Responder& responder = ui::Responder::instance();
    // Cancel goes first, because it must leave the changed colour in place for the OK pass to
    // restore.
    for (const bool ok : {false, true}) {
        responder.answerDialog([ok](QDialog& dialog) {
            // Queued from inside the dialog's script, as the question comes up during the click on
            // the defaults button, while the editor is still open.
            ui::Responder::instance().answerMessage([](const platform::MessageRequest& request) {
                EXPECT_EQ(request.text, "Do you want to restore default colors for all items?");
                EXPECT_EQ(request.caption, "Default Colors");
                return int(platform::AnswerYes);
            });
            ui::findControl<QPushButton>(&dialog, 1045)->click();
            ui::findControl<QPushButton>(&dialog, ok ? 1 : 2)->click();
        });
        EXPECT_EQ(scheme.editGroup(nullptr), ok);
        if (!ok) {
            EXPECT_EQ(scheme.getVersion(), version);
            EXPECT_EQ(scheme.getColor("MultiTarget/Target3"), 0x010101u);
        }
    }
    EXPECT_EQ(scheme.getColor("MultiTarget/Target3"), 0xFF00FFu);
    // Only Target3 differed from its default, and the whole restore counts as a single version
    // step.
    EXPECT_EQ(scheme.getVersion(), version + 1);
}

} // namespace
