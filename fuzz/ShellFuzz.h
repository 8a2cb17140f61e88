#pragma once
// What the fuzz targets of the shell share: a chain that answers like one and raises a break after a
// few hundred commands, input and output that raise it after much work, and a run of the fuzz bytes
// with the words that would wait or create files turned into words the chain gets.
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

namespace shellfuzz {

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

// Input that raises a break after many position requests: every line of a macro asks for its position
// and every jump seeks, so a GOTO or WHILE loop that neither writes nor reaches the chain ends too.
class BoundedInput : public std::stringbuf {
public:
    BoundedInput(const std::string& text, KivIntBus& bus) : std::stringbuf(text, std::ios::in), bus_(bus) {}

protected:
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override {
        count();
        return std::stringbuf::seekoff(off, dir, which);
    }
    pos_type seekpos(pos_type pos, std::ios::openmode which) override {
        count();
        return std::stringbuf::seekpos(pos, which);
    }

private:
    void count() {
        if (++requests_ > 20000)
            bus_.key.store(KivIntBus::breakRequest);
    }
    KivIntBus& bus_;
    int requests_ = 0;
};

// Runs the bytes as a macro file, or as a test file played back when testMode is 2.
inline void runMacroText(const uint8_t* data, size_t size, std::int32_t testMode, const std::string& prompt) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Redirection would create files the input names; the fuzzer is no place to do that.
    for (std::size_t at = text.find("@>"); at != std::string::npos; at = text.find("@>", at))
        text[at] = ' ';
    // Waiting only slows the fuzzer down, and nobody types a key here: PAUSE, EXECDELAY and GETKEY
    // become words the chain gets. LOG, MACRO, RECORD and TESTLOG would create the files the input names.
    for (const std::string_view word : {"pause", "execdelay", "getkey", "log", "macro", "record"})
        for (std::size_t at = 0; at + word.size() <= text.size(); ++at)
            if (startsWithCaseless(std::string_view(text).substr(at), word))
                text[at] = 'q';

    KivIntBus bus;
    EchoChain chain(bus);
    KivShell1 shell("FuzzShell");
    shell.commandHandler.connect(&chain);
    shell.globals.define("$$a", "1", 0);
    shell.globals.define("$$wide", std::string(900, 'w'), 0);

    BoundedInput input(text, bus);
    std::istream in(&input);
    BoundedOutput output(bus);
    std::ostream out(&output);
    shell.testMode.store(testMode);
    shell.runLines(prompt, in, out, 1, 1, &bus, {"fuzz.mac", "x", "y"});
    shell.testMode.store(0);
    shell.commandHandler.disconnect();
}

} // namespace shellfuzz
