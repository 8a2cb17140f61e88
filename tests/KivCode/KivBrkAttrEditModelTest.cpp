// The breakpoint attribute dialog's decisions: what it opens with, how the type radios follow the global
// service of their type, the service word and attribute that OK gives, and when it asks first.

#include <gtest/gtest.h>

#include "KivCode/KivBrkAttrEditModel.h"

namespace {

// The attribute and the word must be in place before initDialog, which derives the type, service
// and priority from them.
KivBrkAttrEditModel opened(std::uint8_t attribute, std::uint32_t word) {
    KivBrkAttrEditModel dialog;
    dialog.attribute = attribute;
    dialog.serviceWord = word;
    dialog.initDialog();
    return dialog;
}

// In the word, bit 31 set means software breakpoints halt and bit 30 set means hardware ones do;
// the low byte is the priority. In the attribute, 0x04 goes with software, 0x08 with hardware and
// 0x02 with the monitor. So 0x0B with 0x80000010 opens as hardware, monitor, priority 16.
TEST(KivBrkAttrEditModel, OpensWithTheBreakpointsTypeAndServiceAndTheGlobalPriority) {
    struct Case {
        std::uint8_t attribute;
        std::uint32_t word;
        int type, service, priority;
        bool priorityEnabled;
    };
    // The last case shows that the priority is read even while its field is disabled: 0xC00000FF
    // gives 255 although the breakpoint halts.
    for (const Case& c :
         {Case{0x05, 0xC0000001, 0, 0, 1, false}, Case{0x0B, 0x80000010, 1, 1, 16, true},
          Case{0x07, 0x40000022, 0, 1, 0x22, true}, Case{0x09, 0xC00000FF, 1, 0, 255, false}}) {
        const KivBrkAttrEditModel dialog = opened(c.attribute, c.word);
        EXPECT_EQ(dialog.type, c.type) << int(c.attribute);
        EXPECT_EQ(dialog.service, c.service) << int(c.attribute);
        EXPECT_EQ(dialog.priority, c.priority) << int(c.attribute);
        EXPECT_EQ(dialog.priorityEnabled(), c.priorityEnabled) << int(c.attribute);
    }
}

TEST(KivBrkAttrEditModel, ATypeRadioSwitchesToThatTypesGlobalService) {
    // Software breakpoints halt, hardware ones execute the monitor.
    KivBrkAttrEditModel dialog = opened(0x05, 0x80000003);
    // Bit 30 is clear in 0x80000003, so the service switches to the monitor; going back to
    // software finds bit 31 set and halts again.
    dialog.chooseType(KivBrkAttrEditModel::Hardware);
    EXPECT_EQ(dialog.service, KivBrkAttrEditModel::ExecuteMonitor);
    EXPECT_TRUE(dialog.priorityEnabled());
    dialog.chooseType(KivBrkAttrEditModel::Software);
    EXPECT_EQ(dialog.service, KivBrkAttrEditModel::HaltCpu);
    EXPECT_FALSE(dialog.priorityEnabled());
}

TEST(KivBrkAttrEditModel, TheMonitorServiceReplacesThePriorityAndHaltingLaterKeepsIt) {
    KivBrkAttrEditModel dialog = opened(0x05, 0xC0000001);
    dialog.chooseService(KivBrkAttrEditModel::ExecuteMonitor);
    std::string error;
    ASSERT_TRUE(dialog.setPriorityText("7", error));
    int asked = 0;
    // Counts each question and agrees to it, so the count shows whether OK asked at all.
    const auto yes = [&] { return ++asked, true; };
    ASSERT_EQ(dialog.ok(yes), KivBrkAttrEditModel::Ok::Closed);
    EXPECT_EQ(asked, 1);
    // Choosing the monitor for software clears bit 31 and puts 7 in the low byte, while bit 30,
    // the hardware service, stays set. The attribute gains 0x02, going from 0x05 to 0x07.
    EXPECT_EQ(dialog.serviceWord, 0x40000000u | 7);
    EXPECT_EQ(dialog.attribute, 0x07);

    // Opens again on the word and attribute the first OK left behind, so the next step starts from
    // 0x40000007.
    dialog.initDialog();
    dialog.chooseService(KivBrkAttrEditModel::HaltCpu);
    ASSERT_EQ(dialog.ok(yes), KivBrkAttrEditModel::Ok::Closed);
    EXPECT_EQ(asked, 2);
    // Halting sets bit 31 again but leaves the low byte alone, so the 7 survives although halting
    // does not use a priority.
    EXPECT_EQ(dialog.serviceWord, 0xC0000007u);
    EXPECT_EQ(dialog.attribute, 0x05);

    // Hardware with the monitor clears bit 30 only.
    KivBrkAttrEditModel hardware = opened(0x09, 0xC0000001);
    hardware.chooseService(KivBrkAttrEditModel::ExecuteMonitor);
    ASSERT_EQ(hardware.ok(yes), KivBrkAttrEditModel::Ok::Closed);
    EXPECT_EQ(hardware.serviceWord, 0x80000001u);
    EXPECT_EQ(hardware.attribute, 0x0B);
}

// The question concerns the global word, which affects other breakpoints too, so an OK that leaves
// it equal closes without calling the callback.
TEST(KivBrkAttrEditModel, OkAsksOnlyWhenTheWordChangesAndNoKeepsTheDialogAsItWas) {
    int asked = 0;
    KivBrkAttrEditModel unchanged = opened(0x15, 0xC0000001);
    EXPECT_EQ(unchanged.ok([&] { return ++asked, true; }), KivBrkAttrEditModel::Ok::Closed);
    EXPECT_EQ(asked, 0);
    // The attribute is rebuilt from type and service, not patched: 0x15 loses its 0x10 and becomes
    // 0x05.
    EXPECT_EQ(unchanged.attribute, 0x05) << "bits other components set are not carried over";
    EXPECT_EQ(unchanged.serviceWord, 0xC0000001u);

    KivBrkAttrEditModel refused = opened(0x05, 0xC0000001);
    refused.chooseService(KivBrkAttrEditModel::ExecuteMonitor);
    // Answering no must leave both outputs untouched, although the monitor radio was already
    // chosen.
    EXPECT_EQ(refused.ok([&] { return ++asked, false; }), KivBrkAttrEditModel::Ok::Kept);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(refused.serviceWord, 0xC0000001u);
    EXPECT_EQ(refused.attribute, 0x05);
}

// Numbers outside the range and texts that are not whole integers get different messages. After
// each refusal the priority is still the 5 from the word's low byte, so a bad text never replaces
// a good value.
TEST(KivBrkAttrEditModel, APriorityOutsideOneTo255IsRefused) {
    KivBrkAttrEditModel dialog = opened(0x07, 0x40000005);
    for (const auto& [text, message] :
         {std::pair{"0", priorityRangeText}, std::pair{"256", priorityRangeText},
          std::pair{"-3", priorityRangeText}, std::pair{"abc", enterIntegerText},
          std::pair{"", enterIntegerText}, std::pair{"12x", enterIntegerText}}) {
        std::string error;
        EXPECT_FALSE(dialog.setPriorityText(text, error)) << text;
        EXPECT_EQ(error, message) << text;
        EXPECT_EQ(dialog.priority, 5) << text;
    }
    std::string error;
    // Blanks around the number are accepted, and 255 is the upper limit itself.
    EXPECT_TRUE(dialog.setPriorityText(" 255 ", error));
    EXPECT_EQ(dialog.priority, 255);
    // Writing the field directly bypasses the text check, which shows that OK validates the
    // priority again; agreeing to the question does not help.
    dialog.priority = 0;
    EXPECT_EQ(dialog.ok([] { return true; }), KivBrkAttrEditModel::Ok::Invalid);
}

} // namespace
