// The C3x emulator object's escapes and named commands: event texts, the trace board's presence, the
// host's window and log sink, and the board tests and Spartan loading of "emu exec".

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include "core/LittleEndian.h"
#include "modules/emu_c3x/OrvEmuUrdoTexts.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace emu_urdo;

// Host requests arrive in two forms: KivEscape picks a binary one by its leading bytes, ExecuteCmd
// a named one by its text. Event texts come from setup_, and the board test goes to activeTrace_,
// so both depend on what initialisation has set up. The window pointer that escape 254 stores in
// loaderOwner_ is later handed to the loader by the Spartan command, so a host that wants it used
// sends that escape first. eventQuery serves the event-text escape and is reached only through
// KivEscape.
std::uint32_t OrvEmuUrdo::eventQuery(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                                     std::uint8_t* results) {
    if (!setup_)
        return ORV_EMU_REFUSED;
    // The request is exactly four bytes, the last two being the event number with its low byte
    // first: 9, 3, 0x34, 0x12 asks for event 0x1234.
    if (inSize != 4 || !outSize)
        return ORV_EMU_BAD_ARGUMENT;
    // A null buffer is accepted only with a stated room of zero; no text is looked up then.
    if (!results)
        return *outSize == 0 ? ORV_EMU_OK : ORV_EMU_BAD_ARGUMENT;
    std::string text;
    if (!setup_->Query(std::uint16_t(cmd[2] | cmd[3] << 8), text))
        return ORV_EMU_LINK_FAILED;
    // The caller's size is the room it gave; a text that does not fit is refused, not overrun.
    if (text.size() + 1 > *outSize) {
        *outSize = std::uint16_t(text.size() + 1);
        // The size needed has been handed back, terminator included, so a text of 20 characters
        // reports 21 and the host can repeat the call with that room.
        return ORV_EMU_BAD_ARGUMENT;
    }
    std::memcpy(results, text.c_str(), text.size() + 1);
    *outSize = std::uint16_t(text.size() + 1);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                                    std::uint8_t* results) {
    if (inSize == 0 || !cmd)
        return ORV_EMU_BAD_ARGUMENT;
    switch (cmd[0]) {
    case 9:
        // The trace board's presence is a two-byte answer, 1 or 0 followed by a zero byte; either
        // output pointer may be null.
        if (inSize >= 2 && cmd[1] == 5) {
            if (outSize)
                *outSize = 2;
            if (results)
                results[0] = activeTrace_ ? 1 : 0, results[1] = 0;
            return ORV_EMU_OK;
        }
        if (inSize >= 2 && cmd[1] == 4) {
            if (!setup_)
                return ORV_EMU_REFUSED;
            if (results)
                std::memcpy(results, setup_->errorText.c_str(), setup_->errorText.size() + 1);
            // This length leaves out the terminator, unlike the size eventQuery reports.
            if (outSize)
                *outSize = std::uint16_t(setup_->errorText.size());
            return ORV_EMU_OK;
        }
        if (inSize >= 2 && cmd[1] == 3)
            return eventQuery(inSize, cmd, outSize, results);
        return ORV_EMU_BAD_ARGUMENT;
    case 254:
        // The host's window, the owner of the loader's questions, as a pointer.
        if (inSize != 2 + sizeof(void*) || cmd[1] != 1)
            return ORV_EMU_BAD_ARGUMENT;
        // Copied bytewise because the pointer starts at offset 2 and need not be aligned; with
        // 8-byte pointers the whole request is 10 bytes long.
        std::memcpy(&loaderOwner_, cmd + 2, sizeof(void*));
        return ORV_EMU_OK;
    case 255:
        if (inSize != 1 + sizeof(void*))
            return ORV_EMU_BAD_ARGUMENT;
        std::memcpy(&logSink_, cmd + 1, sizeof(void*));
        attachLog(static_cast<OrvLog*>(logSink_));
        if (outSize)
            *outSize = 0;
        return ORV_EMU_OK;
    default:
        return ORV_EMU_BAD_ARGUMENT;
    }
}

std::uint32_t OrvEmuUrdo::ExecuteCmd(const char* name, const char* param, char* results, std::uint16_t,
                                     const std::uint8_t*) {
    // Emptied first because loadPldList carries the existing text into the loader, and the Spartan
    // failure below quotes the result; an older message would otherwise show up there.
    setLastError({});
    if (!results)
        return ORV_EMU_BAD_ARGUMENT;
    const auto answer = [&](const std::string& text, std::uint32_t code) {
        copyOut(results, text);
        return code;
    };
    if (equalNoCase(name, "Debug")) {
        long long number = 0;
        if (!param || !parseDecimal(param, number))
            return answer("Syntax: emu exec Debug <case_no>", ORV_EMU_BAD_ARGUMENT);
        if (!activeTrace_)
            return ORV_EMU_REFUSED;
        // The case number travels low byte first in bytes 1 and 2, so 300 becomes 0x2C, 0x01, and
        // only its low 16 bits are sent. The same buffer brings back the verdict in bytes 0 to 3
        // and the sign that the exchange ran in bytes 4 to 7.
        std::uint8_t buffer[16] = {0x05, std::uint8_t(number), std::uint8_t(number >> 8)};
        char text[96];
        // The board's test ran only when both the escape and the exchange under it did.
        if (!activeTrace_->TraceEscape(2, 0, buffer) || getLe32(buffer + 4) == 0) {
            std::snprintf(text, sizeof text, "Cannot execute test case number %d.", int(number));
            return answer(text, ORV_EMU_LINK_FAILED);
        }
        // A failed test still returns OK, because the command itself ran; the verdict is in the
        // text alone.
        return answer(getLe32(buffer) ? "Test OK." : "Test failed.", ORV_EMU_OK);
    }
    if (equalNoCase(name, "Spartan")) {
        char text[256];
        if (firmware_ < 0x1F) {
            std::snprintf(text, sizeof text,
                          "This firmware version %x does not support QVTnet dynamic configuration.",
                          unsigned(firmware_));
            return answer(text, ORV_EMU_LINK_FAILED);
        }
        if (!activeTrace_)
            return answer("A trace board is not installed or operating.", ORV_EMU_LINK_FAILED);
        // An empty parameter counts as none, so both cases fall back to the configured list.
        const std::string list = param && *param ? param : pldSpartan_;
        if (list.empty())
            return answer("A name if the Spartan image file is not given.", ORV_EMU_LINK_FAILED);
        if (!loadPldList(list, 4, loaderOwner_))
            return answer("Cannot configure the Spartan using " + list + ".\n" + lastError(),
                          ORV_EMU_LINK_FAILED);
        return answer({}, ORV_EMU_OK);
    }
    if (equalNoCase(name, "Dump"))
        return answer("Dump is not implemented yet.", ORV_EMU_LINK_FAILED);
    // A name not matched above is no error: it gets this help text and OK.
    return answer("Available commands: Debug, Dump, Spartan.\n"
                  "Spartan: a HEX image is converted to the BSM form by the converter tool.\n"
                  "  emu exec Spartan                 loads the default name\n"
                  "  emu exec Spartan 4:TMS320\\JtrcSpn0  the default value given in \"config.def\"\n"
                  "  emu exec Spartan 4:<fullpathimagename>",
                  ORV_EMU_OK);
}
