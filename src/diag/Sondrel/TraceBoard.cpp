/*
 * Takes a trace board through a fixed conversation over the emulator's link: reset, echo check,
 * firmware level, outputs off, capability check, programming, power cycle. Each step relies on the
 * one before it, and the first that fails ends the run with a line in the log. The link is then
 * lent to a chain object from the broker, through which the programming module plays the SVF file.
 * programTraceBoardFile wraps the run between making the working file and removing it.
 */
#include "diag/Sondrel/TraceBoard.h"

#include "diag/Sondrel/TraceBoardFile.h"
#include "interfaces/IOrvFusewright.h"
#include "interfaces/IOrvJtag.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace sondrel {

namespace {

// Logs a line and hands back the result, so a check can log and return in one statement. Where the
// result is ignored it serves as a plain log line. A null log drops the text but keeps the result.
int fail(std::ostream* log, const char* text, int result = 0) {
    if (log)
        *log << text << "\n" << std::flush;
    return result;
}

// One reply byte to a three-byte command; -1 when none came.
int command(IOrvCom* link, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const unsigned char bytes[] = {a, b, c};
    unsigned char reply = 0;
    // The reply is widened to int, so a reply byte of 0 stays apart from -1 for no reply.
    return link->txrx(3, bytes, 1, &reply) >= 1 ? reply : -1;
}

ChainDevice boardDevice(const char* name, std::uint32_t irLength) {
    ChainDevice d{};
    // The structure is zeroed and the copy stops one byte short of the field, so the name always
    // ends in a null; a longer name is cut.
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.irLength = irLength;
    return d;
}

} // namespace

int programTraceBoard(const char* workingFile, IOrvCom* link, IOrvAPI* broker, std::ostream* log,
                      void* parentWindow, const WaitMs& waitFunction) {
    // An empty function, which is the default argument, means really sleeping.
    const WaitMs wait = waitFunction ? waitFunction : [](int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    if (!link || link->Reset() <= 0)
        return fail(log, "Cannot reset Strovik emulator");
    wait(200);

    // The emulator must send the same three bytes back. verifyConnection in the connection test
    // uses this command too, with the wanted mode as third byte; here that is 0.
    const unsigned char echo[] = {0xA5, 0x5A, 0x00};
    unsigned char answer[3] = {};
    if (link->txrx(3, echo, 3, answer) != 3 || std::memcmp(answer, echo, 3) != 0)
        return fail(log, "Cannot initialize Strovik emulator");

    const unsigned char status = 0x10;
    unsigned char level = 0;
    if (link->txrx(1, &status, 1, &level) < 1)
        return fail(log, "Cannot read status from Strovik emulator");
    // An answer equal to the request means the emulator is still echoing. This has to be tested
    // before the level: the low four bits of 0x10 are 0, which would pass for old firmware and end
    // as a skip with result 1.
    if (level == 0x10)
        return fail(log, "Wrong status (ECHO) read from Strovik emulator");
    // The low four bits carry the firmware level: 0x18 gives 8 and goes on, 0x17 gives 7 and is
    // skipped. A skip returns 1, so the caller does not take it for a failure.
    if ((level & 0x0F) < 8) {
        fail(log, "Skipping ETM FLASH programming");
        return fail(log, "  reason: Strovik-ETM requires firmware ver 8 or better", 1);
    }

    const unsigned char disable[] = {0xE1, 0x4E, 0x01};
    if (link->tx(3, disable) < 3)
        return fail(log, "Cannot disable ETM JTAG port outputs");
    wait(200);

    const int bus = command(link, 0xE0, 0x0B, 0x00);
    if (bus < 0)
        return fail(log, "Cannot enable ETM JTAG programming bus");
    // Bit 0 of the reply tells whether there is a board to program. A clear bit is a skip with
    // result 1, while no reply at all was a failure above.
    if (!(bus & 1)) {
        fail(log, "Skipping ETM FLASH programming");
        return fail(log, "  reason: this Strovik has not ETM capability", 1);
    }

    if (log)
        *log << "\nProgramming ETM Flash ..." << std::flush;
    if (!broker)
        return fail(log, "Cannot create IOrvJtag interface");
    // Both objects go back to the broker, and the chain object lets go of the link, on every way out.
    struct Objects {
        IOrvAPI* broker;
        IOrvInterface* jtag = nullptr;
        IOrvInterface* module = nullptr;
        bool attached = false;
        // The order matters: the chain object must still exist when it lets go of the link, and
        // the module, which was handed the chain object in SetMode, goes before it.
        ~Objects() {
            if (attached)
                static_cast<IOrvJtag*>(jtag)->LinkRelease("ComLink");
            if (module)
                broker->ObjectRelease(module);
            if (jtag)
                broker->ObjectRelease(jtag);
        }
    } objects{broker};
    objects.jtag = broker->ObjectCreate(IORV_JTAG_NAME, "OrvJTAG", "");
    if (!objects.jtag)
        return fail(log, "Cannot create IOrvJtag interface");
    objects.module = broker->ObjectCreate(IORV_FUSEWRIGHT_NAME, "Fusewright", "");
    if (!objects.module)
        return fail(log, "Cannot create IOrvFusewright interface");
    auto* jtag = static_cast<IOrvJtag*>(objects.jtag);
    auto* module = static_cast<IOrvFusewright*>(objects.module);
    jtag->LinkAttach("ComLink", static_cast<IOrvInterface*>(link));
    // Set only after the attach, so that an earlier return does not release a link that was never
    // attached.
    objects.attached = true;

    module->SetLogStream(nullptr);
    if (!module->SetMode(jtag, 2, parentWindow))
        return fail(log, "Cannot initialize IOrvFusewright interface");
    // SelectDevice below picks the device by the name given here, so the two strings must stay the
    // same.
    const ChainDevice chain[] = {boardDevice("ETM Flash", 8), boardDevice("Spartan III", 6)};
    module->SetChain(2, chain);
    module->SetClock(1, 1.0);
    module->SelectDevice("ETM Flash");
    if (!module->Program(workingFile)) {
        char reason[1000] = {};
        module->GetErrorText(reason, sizeof reason);
        return fail(log, reason);
    }

    // Only the logging is wanted here; the 0 that fail returns is ignored.
    fail(log, "Power cycle of Strovik ETM board ...");
    // The cycle is two commands with half a second after each. If either gets no reply the result
    // is 0, although the flash is already programmed by then.
    if (command(link, 0xE0, 0x80, 0x00) < 0)
        return fail(log, "Cannot power cycle ETM board (1)");
    wait(500);
    if (command(link, 0xE0, 0x90, 0x00) < 0)
        return fail(log, "Cannot power cycle ETM board (2)");
    wait(500);
    return fail(log, "Power cycle of Strovik ETM board finished successfully", 1);
}

int programTraceBoardFile(unsigned model, const char* traceBoardFile, IOrvCom* link, IOrvAPI* broker,
                          std::ostream* log, void* parentWindow, const WaitMs& wait) {
    std::string working;
    if (!prepareWorkingFile(model, traceBoardFile, log, working))
        return 0;
    // Declared only once the working file exists, so every return from here on removes it. It
    // holds a reference to the path, which is declared earlier and so outlives it.
    struct Remove {
        const std::string& path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{working};
    return programTraceBoard(working.c_str(), link, broker, log, parentWindow, wait);
}

} // namespace sondrel
