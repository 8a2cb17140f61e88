/*
 * Surrounds a real OrvVio object with scripted partners, so that a test can play both the target
 * and the user. VioFixture attaches the partners before Init and calls Term at the end. In
 * between, a test sends commands through Execute, status words through OnEvent and target data
 * through the emulator's script. Console text from the target lands in RecordingTerminal, while
 * the output of a command goes to a separate CommandOutput.
 */
#pragma once
// What the virtual-I/O tests put around the plug-in: the scriptable emulator made through the real
// broker, a symbol table, and a terminal that records what it shows and types what a test queues.

#include "KivVio/OrvVio.h"
#include "VioEmu/TableSymbols.h"
#include "VioEmu/VioEmuModule.h"
#include "VioEmu/VioEmuScript.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvTerminal.h"

#include "Eventually.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The plug-in's DCC thread may write here while the test thread looks, so the methods that touch
// the recorded state hold the mutex. Tests should read the shown text through text() while that
// thread runs.
class RecordingTerminal final : public IOrvTerminal {
public:
    const char* InterfaceName() override { return "IOrvTerminal"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "RecordingTerminal"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Control(int code) override {
        std::lock_guard guard(mutex);
        // Code -1 is the request to abort a waiting read; other codes are accepted and leave no
        // trace.
        if (code == -1)
            ++cancels;
        return 0;
    }
    int PutChar(int c) override {
        std::lock_guard guard(mutex);
        shown += static_cast<char>(c);
        return 1;
    }
    int Write(const char* buffer, int length) override {
        std::lock_guard guard(mutex);
        shown.append(buffer, static_cast<std::size_t>(length));
        return length;
    }
    int Puts(const char* text) override {
        std::lock_guard guard(mutex);
        const int length = static_cast<int>(std::strlen(text));
        // A negative shortPuts takes the whole text. With shortPuts 3, "hello" shows "hel" and
        // returns 3, as a terminal that cannot take everything would.
        const int taken = shortPuts >= 0 ? std::min(shortPuts, length) : length;
        shown.append(text, static_cast<std::size_t>(taken));
        ++puts;
        return taken;
    }
    // Queued text is handed out by Read alone: this stays false, and GetChar gives -1, even while
    // typed holds characters.
    bool HasInput() override { return false; }
    int GetChar() override { return -1; }
    // Hands out what a test typed, a line at a time as the window would; 0 when nothing waits.
    int Read(char* buffer, int count) override {
        std::lock_guard guard(mutex);
        ++reads;
        // The cut is made by count alone: with "abcdef" queued and a count of 4, "abcd" is handed
        // out and "ef" stays for the next call.
        const int n = std::min(count, static_cast<int>(typed.size()));
        std::memcpy(buffer, typed.data(), static_cast<std::size_t>(n));
        typed.erase(0, static_cast<std::size_t>(n));
        return n;
    }
    int ReadLine(char*, int) override { return -1; }

    std::string text() {
        std::lock_guard guard(mutex);
        // Returns a copy made under the lock, so the caller can compare it while more text
        // arrives.
        return shown;
    }
    void type(const std::string& characters) {
        std::lock_guard guard(mutex);
        typed += characters;
    }

    std::mutex mutex;
    std::string shown;
    std::string typed;
    int shortPuts = -1;
    int puts = 0;
    int reads = 0;
    int cancels = 0;
};

// A socket listening on a free loopback port, and that port.
inline int loopbackListener(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets bind choose a free one; getsockname below then tells which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 8);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // The caller owns the descriptor and has to close it.
    return listener;
}

// Collects what a command prints.
class CommandOutput final : public IOrvTerminal {
public:
    const char* InterfaceName() override { return "IOrvTerminal"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "CommandOutput"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Control(int) override { return 0; }
    int PutChar(int c) override {
        text += static_cast<char>(c);
        return 1;
    }
    int Write(const char* buffer, int length) override {
        text.append(buffer, static_cast<std::size_t>(length));
        return length;
    }
    int Puts(const char* line) override { return Write(line, static_cast<int>(std::strlen(line))); }
    bool HasInput() override { return false; }
    int GetChar() override { return -1; }
    int Read(char*, int) override { return -1; }
    int ReadLine(char*, int) override { return -1; }
    // Has no mutex, unlike the recording terminal. That also keeps the class assignable, which
    // run() relies on to empty it.
    std::string text;
};

class VioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here skips the test body, but TearDown still runs, so Term must cope with an
        // object that was never initialised.
        ASSERT_NE(module.script, nullptr) << (module.broker ? module.broker->LastError() : "no broker");
        // The partners are attached before Init, which already asks the emulator for its
        // semihosting parameter.
        vio.AttachInterface("IOrvEmu", module.emu);
        vio.AttachInterface("IOrvSym", &symbols);
        vio.AttachInterface("IOrvTerminal", &terminal);
        // Host files and logs go to the test's own temporary folder.
        vio.setHostFolder(folder.path().string());
        vio.setLogFolder(folder.path().string());
        ASSERT_EQ(vio.Init(0, 0), nullptr);
    }
    void TearDown() override { vio.Term(); }

    // Runs a vio command; its printed text lands in `printed`.
    const char* run(const char* command) {
        // Emptied first, so the text belongs to this command alone. The returned pointer is null
        // on success and an error text otherwise.
        printed = CommandOutput{};
        return vio.Execute(command, &printed);
    }
    void setRegisters(std::uint32_t r0, std::uint32_t r1 = 0, std::uint32_t r2 = 0, std::uint32_t r3 = 0) {
        const std::uint32_t values[] = {r0, r1, r2, r3};
        // All four registers are written, so arguments left out become 0 and nothing remains from
        // an earlier call.
        for (std::uint32_t i = 0; i < 4; ++i)
            module.script->SetRegister(i, values[i]);
    }
    void putText(std::uint32_t address, const std::string& text) {
        // The extra byte is the terminating zero: "hello" writes 6 bytes.
        module.script->WriteMemory(address, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
    }
    std::string memory(std::uint32_t address, std::uint32_t count) {
        std::string bytes(count, '\0');
        module.script->ReadMemory(address, bytes.data(), count);
        return bytes;
    }
    // The plug-in gets the address of the parameter, which is valid only during the call.
    void status(std::uint32_t word) { vio.OnEvent(ORV_VIO_EVENT_STATUS, &word); }

    TempFolder folder;
    VioEmuModule module;
    TableSymbols symbols;
    RecordingTerminal terminal;
    // Declared after its partners and so destroyed before them; the emulator, symbols and terminal
    // outlive the plug-in that points to them.
    OrvVio vio;
    CommandOutput printed;
};
