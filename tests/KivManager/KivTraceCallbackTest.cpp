// The trace callback: each service through its gate, its "none" result while the gate is empty or after
// the server behind it closed, and the callback a module target's activation makes and connects.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTraceCallback.h"
#include "KivTrace/TraceFileIO.h"
#include "KivTrace/TraceMem.h"
#include "ModuleTargetRig.h"
#include "TempFolder.h"
#include "core/KivAssert.h"
#include "core/KivGateManager.h"
#include "interfaces/IOrvEmu.h"

namespace {

// Tests the trace callback in three stages: alone with empty gates, joined to a single state
// server, and within an activated target. Without servers its services report none and leave the
// caller's output as it was, while plain numbers still evaluate. In the target tests the callback
// exists only if a trace description was set before activation, and it leaves the server registry
// when the target is deactivated.
TEST(KivTraceCallback, WithoutAnEvaluatorOnlyPlainNumbersEvaluate) {
    KivTraceCallback callback("TC1.kivOrvTraceCallback");
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    // Decimal and 0x or 0X hexadecimal are accepted, with trailing blanks allowed; a leading
    // blank, a sign, an operator or a stray letter refuses the whole text. 4294967295 is the
    // largest 32-bit value, and one more is refused instead of wrapping to 0.
    const Case cases[] = {
        {"0x1F", true, 31}, {"42", true, 42},         {"0X10", true, 16},
        {"42  ", true, 42}, {"0", true, 0},           {"4294967295", true, 0xFFFFFFFFu},
        {"abc", false, 0},  {"42x", false, 0},        {"0x", false, 0},
        {"", false, 0},     {" 42", false, 0},        {"-1", false, 0},
        {"1+2", false, 0},  {"4294967296", false, 0}, {"0x1G", false, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text);
        // No case yields 0xDEAD, so finding it afterwards proves that a refused text wrote
        // nothing.
        std::uint32_t value = 0xDEAD;
        EXPECT_EQ(callback.EvalExpression(each.text, &value), each.ok ? 1u : 0u);
        EXPECT_EQ(value, each.ok ? each.value : 0xDEADu);
    }
}

TEST(KivTraceCallback, EveryServiceAnswersNoneWhileItsGateIsEmpty) {
    KivTraceCallback callback("TC2.kivOrvTraceCallback");
    std::uint32_t a = 7, b = 7, c = 7;
    char text[16] = "unchanged";
    std::string string = "unchanged";
    const std::uint8_t bytes[4] = {};
    // None is -1 here and not 0, because the result is otherwise the length of the property's
    // text, such as 6 for "abcdef" in the target test below.
    EXPECT_EQ(callback.GetTargetPropertyText("TRCFREQ", sizeof text, text), -1);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(callback.GetCpuPC(&a), 0u);
    EXPECT_EQ(callback.GetCpuClock(&a), 0u);
    EXPECT_EQ(callback.GetCodeUnitSize(), 0u);
    EXPECT_EQ(callback.ReadCode(0, 4, text), 0u);
    EXPECT_EQ(callback.GetMaxInstrLength(), 0u);
    EXPECT_EQ(callback.GetUnitSize(), 0u);
    EXPECT_EQ(callback.Disassemble(bytes, text, 0), -1);
    EXPECT_EQ(callback.FindSource(0, &a, &b, &c), 0u);
    EXPECT_EQ(callback.GetFileState(0), 0);
    EXPECT_EQ(callback.GetLineText(0, 0), nullptr);
    EXPECT_EQ(callback.GetStateAge(), 0u);
    EXPECT_EQ(callback.GetAsmObject(), nullptr);
    EXPECT_FALSE(callback.TestTargetFlags(0xFFFFFFFFu, 0));
    EXPECT_EQ(callback.GetTargetProperty("TRCFREQ", &a), 0u);
    EXPECT_EQ(callback.GetTargetPropertyString("TRCFREQ", &string), 0u);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(string, "unchanged");
}

TEST(KivTraceCallback, TheReservedServicesSignalAFailedAssertionAndReturn) {
    std::vector<std::string> failures;
    // The handler keeps only the file name after the last slash, so the expected text does not
    // depend on the build folder. It refers to the local vector, so the previous handler must be
    // back before this test returns.
    kiv::AssertHandler previous = kiv::setAssertHandler([&](const char* file, int, const char* expression) {
        failures.push_back(std::string(std::strrchr(file, '/') + 1) + ":" + expression);
    });
    KivTraceCallback callback("TC3.kivOrvTraceCallback");
    EXPECT_EQ(callback.Reserved2(1, 2, 3, 4), -1);
    callback.Reserved3(1, 2, 3);
    EXPECT_EQ(callback.Reserved5(), 0u);
    callback.Reserved12(1, 2); // accepted and ignored
    kiv::setAssertHandler(previous);
    // In a build without assertions only the return values above are checked.
    if constexpr (kiv::assertionsEnabled) {
        // Three entries, one each from Reserved2, Reserved3 and Reserved5; Reserved12 adds none.
        EXPECT_EQ(failures, std::vector<std::string>(3, "KivTraceCallback.cpp:0"));
    }
}

TEST(KivTraceCallback, AServerThatClosesLeavesItsServiceAnsweringNone) {
    KivTraceCallback callback("TC4.kivOrvTraceCallback");
    KivState state("TC4.state");
    callback.state.connect(&state);
    state.change(0x10);
    const std::uint32_t age = callback.GetStateAge();
    EXPECT_EQ(age, state.getAge(0x10));
    // The age must differ from 0 here, or the 0 expected after the shutdown would prove nothing.
    EXPECT_NE(age, 0u);
    // The state object still exists, but closing it is enough to make the callback answer as if
    // the gate were empty.
    state.shutdown();
    EXPECT_EQ(callback.GetStateAge(), 0u);
}

class KivTraceCallbackTargetTest : public ModuleTargetTest {};

TEST_F(KivTraceCallbackTargetTest, ActivationConnectsTheCallbackToTheTargetsServers) {
    KivTargetOrvEmu target("TC5", orvEmuKind);
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    ASSERT_EQ(target.connect(false), 1);
    // Set between connect and activate, since activation makes the callback only for a target that
    // has a trace description.
    target.setTraceDef(compileFixture("trace.def"));
    // The emulator keeps its trace only when it has samples to give.
    TempFolder folder;
    {
        TraceMem samples;
        samples.SetSize(4);
        samples.SetMaxCount(2);
        ASSERT_TRUE(samples.Init());
        samples.SetCount(2);
        TraceFileIO file;
        char error[64] = {};
        ASSERT_TRUE(file.Write(samples, folder.file("tdummy_0.trc").c_str(), error)) << error;
    }
    // The parameter is the path without "_0.trc": "tdummy" finds the tdummy_0.trc written above.
    // It has to be set before activation.
    ASSERT_EQ(target.emulator()->ParamSet("TraceSpec", folder.file("tdummy").c_str()), 1);
    ASSERT_EQ(target.activate(true), 1);
    const KivTargetActivation* graph = target.activation();
    ASSERT_NE(graph, nullptr);

    auto* callback =
        dynamic_cast<KivTraceCallback*>(KivGateManager::instance()->findServer("TC5.kivOrvTraceCallback"));
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback, graph->traceCallback);
    const std::pair<const char*, const char*> gates[] = {
        {"-symServer", "TC5.KivSym"},  {"-srcServer", "TC5.KivSymSourceServer"},
        {"-addrUniv", "TC5.addrUniv"}, {"-target", "TC5"},
        {"-state", "TC5.state"},       {"-kivLoCpu", "TC5.kivLoCpuOrvEmu"},
        {"-kivEval", "TC5.KivEval"},
    };
    // A gate is named after the callback plus its suffix, so "-state" is looked up as
    // "TC5.kivOrvTraceCallback-state" and must lead to "TC5.state".
    for (const auto& [suffix, server] : gates)
        EXPECT_EQ(connectedTo(std::string("TC5.kivOrvTraceCallback") + suffix), server) << suffix;
    EXPECT_NE(connectedTo("TC5.kivOrvTraceCallback-asmServer"), "-");

    // A variable longer than the buffer: the start of it, a zero, and its whole length.
    target.setProperty("TRACEVAR", "abcdef");
    // The x filling shows how far the call writes. With a size of 4 it stores "abc" and a zero,
    // and the x at index 4 must survive.
    char text[8] = "xxxxxxx";
    EXPECT_EQ(callback->GetTargetPropertyText("TRACEVAR", 4, text), 6);
    // The explicit length 5 is needed on both sides, because a string built without it would stop
    // at the zero and miss the x.
    EXPECT_EQ(std::string(text, 5), std::string("abc\0x", 5));
    std::string string;
    EXPECT_EQ(callback->GetTargetPropertyString("TRACEVAR", &string), 1u);
    EXPECT_EQ(string, "abcdef");
    std::uint32_t value = 0;
    // "abcdef" is not a number, so the numeric reading fails although the text reading of the same
    // variable succeeded.
    EXPECT_EQ(callback->GetTargetProperty("TRACEVAR", &value), 0u);
    target.setProperty("TRCFREQ", "25000");
    EXPECT_EQ(callback->GetTargetProperty("TRCFREQ", &value), 1u);
    EXPECT_EQ(value, 25000u);
    EXPECT_EQ(callback->GetTargetPropertyText("__TRACE_INSTALLED__", sizeof text, text), 1);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(callback->GetTargetPropertyText("NO_SUCH_VARIABLE", sizeof text, text), -1);

    // The evaluator reads what the plain reading refuses.
    EXPECT_EQ(callback->EvalExpression("1+2", &value), 1u);
    EXPECT_EQ(value, 3u);

    // The clock counts only when the CPU layer gives a positive number.
    KivLoCpu* cpu = target.parts().loCpu;
    ASSERT_NE(cpu, nullptr);
    // With a frequency of 0 the service must report failure and leave the 77 in place; 8000 is
    // then passed on unchanged.
    cpu->control(KivLoCpu::SET_CLOCK_FREQUENCY, 0, 0, 0, 0);
    value = 77;
    EXPECT_EQ(callback->GetCpuClock(&value), 0u);
    EXPECT_EQ(value, 77u);
    cpu->control(KivLoCpu::SET_CLOCK_FREQUENCY, 8000, 0, 0, 0);
    EXPECT_EQ(callback->GetCpuClock(&value), 1u);
    EXPECT_EQ(value, 8000u);

    cpu->pollStatus();
    ASSERT_TRUE(cpu->setPc(CpuAddress{0x8084, CPU_ADDR_LINEAR, CPU_SPACE_CODE}));
    std::uint32_t pc = 0;
    EXPECT_EQ(callback->GetCpuPC(&pc), 1u);
    EXPECT_EQ(pc, 0x8084u);

    EXPECT_NE(callback->GetStateAge(), 0u);
    EXPECT_TRUE(callback->TestTargetFlags(0x20, 0)); // code memory
    // The second argument matters: the same bit is set when it is 0 and clear when it is 1.
    EXPECT_FALSE(callback->TestTargetFlags(0x20, 1));
    EXPECT_GT(callback->GetMaxInstrLength(), 0u);
    EXPECT_GT(callback->GetUnitSize(), 0u);
    EXPECT_EQ(callback->GetCodeUnitSize(), 1u);
    std::uint8_t code[4] = {};
    EXPECT_EQ(callback->ReadCode(0x8000, sizeof code, code), 1u);
    char line[200] = {};
    // Disassembles the bytes just read, with the address they were read from; a positive result
    // means success, where the empty gate gave -1.
    EXPECT_GT(callback->Disassemble(code, line, 0x8000), 0);

    // The callback is unregistered by this, so the pointer found earlier must not be used from
    // here on.
    EXPECT_EQ(target.activate(false), 1);
    EXPECT_EQ(KivGateManager::instance()->findServer("TC5.kivOrvTraceCallback"), nullptr);
}

TEST_F(KivTraceCallbackTargetTest, WithoutATraceDescriptionThereIsNoCallback) {
    KivTargetOrvEmu target("TC6", orvEmuKind);
    // The helper connects and activates without setting a trace description, the one step that
    // differs from the test above. Activation itself still succeeds.
    activate(target);
    EXPECT_EQ(KivGateManager::instance()->findServer("TC6.kivOrvTraceCallback"), nullptr);
    EXPECT_EQ(target.activate(false), 1);
}

} // namespace
