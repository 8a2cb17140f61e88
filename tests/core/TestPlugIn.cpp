// A plug-in the host tests install. Its commands call back into the services and write what they got
// to the command's output stream, so the tests see both directions through the library boundary.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "TestExport.h"
#include "core/OrvPlugIn.h"
#include "interfaces/IOrvEmu.h"

namespace {

// Host callbacks only record what they were given, and Execute is where a test reads it back:
// event and refresh codes pile up in seen_ until "events" prints and clears them, while "parent"
// and "probes" print the other state. That state lives as long as the object, so a command's
// output depends on the calls made before it.
class TestPlugIn final : public PlugInObject {
public:
    explicit TestPlugIn(IOrvAPIKres* api) : api_(api) {}

    int Version() override { return 102; }
    // Null gives 1 and a real window 2, so "parent" can tell both from the 0 that means no call
    // came.
    void SetParentWindow(void* window) override { parentSet_ = window == nullptr ? 1 : 2; }
    void OnEvent(int code) override { seen_.push_back("E" + std::to_string(code)); }
    void OnRefresh(int code) override {
        // The unsigned cast prints a code with its top bit set as a positive number: 0x80000001 is
        // logged as R2147483649, not as a negative value.
        seen_.push_back("R" + std::to_string(static_cast<unsigned>(code)));
        if (nestedRefresh_) {
            // A refresh asked for while this call is in progress.
            auto broadcast = reinterpret_cast<void (*)(int)>(nestedRefresh_);
            // Cleared before the broadcast, because that may come back into OnRefresh; with the
            // pointer still set, the calls would nest without end. The outer code is already in
            // seen_, so it is logged ahead of the nested one.
            nestedRefresh_ = nullptr;
            broadcast(static_cast<int>(0x80000001u));
        }
    }

    int Execute(const char* command, const char* arguments, int flags, std::ostream* output,
                PlugInAbortCheck abortCheck) override {
        // command must not be null, since a std::string is built from it directly; null arguments
        // become an empty string.
        std::string word = command;
        std::string args = arguments != nullptr ? arguments : "";
        if (!word.empty() && word[0] == '!') {
            // Probes: "!mem" is claimed, "!later" is not decided yet, the rest is declined.
            ++probes_;
            if (word == "!mem")
                return ERR_OK;
            if (word == "!later")
                return ERR_BAD_CONTEXT;
            return ERR_BAD_PARAM;
        }
        auto* emu = static_cast<IOrvEmu*>(api_->AcquireInterface("OrvEmu"));
        auto* deb = static_cast<IOrvDeb*>(api_->AcquireInterface("orvdeb"));
        auto* sym = static_cast<plugin::IOrvSym*>(api_->AcquireInterface("OrvSym"));
        if (word == "events") {
            for (const std::string& s : seen_)
                *output << s << ';';
            seen_.clear();
            return ERR_OK;
        }
        if (word == "cpugo") {
            *output << emu->CpuGo();
            return ERR_OK;
        }
        if (word == "name") {
            const char* name = emu->InterfaceName();
            *output << (name != nullptr ? name : "null");
            return ERR_OK;
        }
        if (word == "memread") {
            // Zeroed first and printed from its last byte, so a non-zero value there shows that
            // the read filled the buffer to its end.
            std::uint8_t buffer[16] = {};
            std::uint32_t result = emu->MemRead(0, 1, 0x100, 16, buffer);
            *output << result << ':' << static_cast<int>(buffer[15]);
            return ERR_OK;
        }
        // Hands the number back as the command's own result and writes nothing; text without a
        // number gives 0.
        if (word == "result")
            return std::atoi(args.c_str());
        if (word == "eval" || word == "evaladdr") {
            std::uint32_t value = 0;
            std::uint32_t space = 0;
            const int result = word == "eval" ? deb->Evaluate(args.c_str(), &value)
                                              : deb->EvaluateAddr(args.c_str(), &value, &space);
            char text[48];
            std::snprintf(text, sizeof text, "%d:0x%08x", result, value);
            *output << text;
            return ERR_OK;
        }
        if (word == "startpc") {
            std::uint32_t address = 0;
            const int result = sym->GetStartPC(&address);
            char text[48];
            std::snprintf(text, sizeof text, "%d:0x%08x", result, address);
            *output << text;
            return ERR_OK;
        }
        if (word == "syminfo") {
            // Starting at -1 makes an output that the call left alone visible, as 0 could be a
            // genuine answer.
            int symClass = -1, space = -1, size = -1;
            std::uint32_t address = 0;
            const int result = sym->GetSymInfo(args.c_str(), &symClass, &space, &size, &address);
            char text[64];
            std::snprintf(text, sizeof text, "%d:%d:%d:%d:0x%08x", result, symClass, space, size, address);
            *output << text;
            return ERR_OK;
        }
        if (word == "symcount") {
            // count is printed in the same expression that fills it, which relies on << evaluating
            // its left side first, as C++17 guarantees.
            int count = -1;
            *output << sym->GetSymbolCount(&count) << ':' << count;
            return ERR_OK;
        }
        if (word == "symdata") {
            // "<index>": the entry read whole, and again through its text's address from offset 1.
            const int index = std::atoi(args.c_str());
            int zero = -1, length = 0, one = -1;
            std::uint32_t first = 0;
            // Zero-filled and offered one byte short, so the text printed below ends in a
            // terminator even when the read uses all 255 bytes.
            char buffer[256] = {};
            const int result =
                sym->ReadSymbolData(index, 0, sizeof buffer - 1, buffer, &zero, &first, &length, &one);
            const char* tail = sym->GetSymbolData(index, 1, nullptr, nullptr, nullptr, nullptr);
            char text[64];
            std::snprintf(text, sizeof text, "%d:%d:%d:%d:0x%08x:", result, zero, one, length, first);
            *output << text << buffer << ':' << (tail != nullptr ? tail : "null");
            return ERR_OK;
        }
        if (word == "sysvar") {
            char buffer[128] = {};
            *output << deb->GetSysVar(0, args.c_str(), sizeof buffer, buffer) << ':' << buffer;
            return ERR_OK;
        }
        if (word == "deb") {
            *output << deb->Execute(args.c_str());
            return ERR_OK;
        }
        if (word == "load") {
            *output << sym->LoadProgram(args.c_str(), nullptr, flags);
            return ERR_OK;
        }
        if (word == "stream") {
            return deb->ExecuteStream(args.c_str(), nullptr);
        }
        if (word == "parent") {
            *output << parentSet_;
            return ERR_OK;
        }
        if (word == "probes") {
            *output << probes_;
            return ERR_OK;
        }
        if (word == "nested") {
            // The argument is a function address in hex, with or without 0x. Text that is not hex
            // yields 0, which leaves the nested refresh unarmed.
            nestedRefresh_ = reinterpret_cast<void*>(std::strtoull(args.c_str(), nullptr, 16));
            return ERR_OK;
        }
        if (word == "wait") {
            // Runs until the user breaks it (bounded so a broken host cannot hang the test).
            for (int i = 0; i < 1000; ++i) {
                // A null abortCheck cannot end the loop early, so such a call uses up its 1000
                // turns and fails.
                if (abortCheck != nullptr && abortCheck() != 0)
                    return ERR_OK;
            }
            return ERR_FAILURE;
        }
        if (word == "open") {
            lastOpen_ = args;
            return 7;
        }
        return ERR_BAD_PARAM;
    }

private:
    IOrvAPIKres* api_;
    std::vector<std::string> seen_;
    int parentSet_ = 0;
    int probes_ = 0;
    void* nestedRefresh_ = nullptr;
    std::string lastOpen_;
};

} // namespace

TEST_EXPORT PlugInObject* OrvPlugInInit(IOrvAPIKres* api) {
#ifdef TEST_PLUGIN_INIT_FAILS
    (void)api;
    return nullptr;
#else
    // Released by OrvPlugInTerm, so allocation and deletion both happen inside this library.
    return new TestPlugIn(api);
#endif
}

TEST_EXPORT void OrvPlugInTerm(PlugInObject* object) {
    // Cast to the concrete type so that its destructor runs without relying on a virtual one in
    // PlugInObject; deleting null does nothing.
    delete static_cast<TestPlugIn*>(object);
}

// Consumes Ctrl+Q pressed, lets everything else through.
TEST_EXPORT int OrvPlugInPreTranslateMessage(void* message) {
    const auto* m = static_cast<const OrvPlugInMessage*>(message);
    // The whole && chain is the condition of ?:, and modifiers must equal 2 exactly, so the same
    // key with a further modifier passes through.
    return m != nullptr && m->message == 0x0100 && m->key == 'Q' && m->modifiers == 2 ? 1 : 0;
}
