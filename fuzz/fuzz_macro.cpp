// Macro files are outside input: every byte goes through the line reader, the expansion of shell
// variables, the shell's own words and the hand-over to a command chain that echoes what it gets.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "KivCommand/KivCommand.h"
#include "KivTerm/KivIntBus.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellLine.h"

namespace {

// Answers like a chain: some words done, some failing, one reading further lines; after a few hundred
// commands it raises a break, so that an endless REPEAT in the input ends.
class EchoChain : public KivCommand {
public:
    explicit EchoChain(KivIntBus& bus) : KivCommand("FuzzChain"), bus_(bus) {}
    ~EchoChain() { shutdown(); }

    std::int32_t execute(const char* line, KivCommandInput* input, std::ostream* out) override {
        if (++calls_ > 300)
            bus_.key.store(KivIntBus::breakRequest);
        const std::string text(line);
        if (text.rfind("echo", 0) == 0) {
            *out << text << '\n';
            return 1;
        }
        if (text.rfind("read", 0) == 0) {
            char buffer[64];
            while (!input->atEnd() && input->getLine(buffer, sizeof buffer) && buffer[0] != 0)
                ;
            return 1;
        }
        return static_cast<std::int32_t>(text.size() % 4) - 2 == -2
                   ? -99
                   : static_cast<std::int32_t>(text.size() % 3) - 1;
    }
    std::int32_t help(std::ostream*, const char*) override { return 0; }

private:
    KivIntBus& bus_;
    int calls_ = 0;
};

// Output that raises a break once a run has written a lot: a REPEAT of one of the shell's own words
// never reaches the chain, which would otherwise end it.
class BoundedOutput : public std::stringbuf {
public:
    explicit BoundedOutput(KivIntBus& bus) : bus_(bus) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        count(n);
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override {
        count(1);
        return std::stringbuf::overflow(c);
    }

private:
    void count(std::streamsize n) {
        written_ += n;
        if (written_ > 200000)
            bus_.key.store(KivIntBus::breakRequest);
    }
    KivIntBus& bus_;
    std::streamsize written_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Redirection would create files the input names; the fuzzer is no place to do that.
    for (std::size_t at = text.find("@>"); at != std::string::npos; at = text.find("@>", at))
        text[at] = ' ';
    // Waiting only slows the fuzzer down, and nobody types a key here: PAUSE, EXECDELAY and GETKEY
    // become words the chain gets.
    for (const std::string_view word : {"pause", "execdelay", "getkey"})
        for (std::size_t at = 0; at + word.size() <= text.size(); ++at)
            if (startsWithCaseless(std::string_view(text).substr(at), word))
                text[at] = 'q';

    KivIntBus bus;
    EchoChain chain(bus);
    KivShell1 shell("FuzzShell");
    shell.commandHandler.connect(&chain);
    shell.globals.define("$$a", "1", 0);
    shell.globals.define("$$wide", std::string(900, 'w'), 0);

    std::istringstream in(text);
    BoundedOutput output(bus);
    std::ostream out(&output);
    shell.runLines(">", in, out, 1, 1, &bus, {"fuzz.mac", "x", "y"});

    std::string escapes = text;
    stripEscapes(escapes);
    std::vector<std::string> words;
    splitArgs(text, words, 20);
    double value = 0;
    parseMeasurement(text, value);
    shell.commandHandler.disconnect();
    return 0;
}
