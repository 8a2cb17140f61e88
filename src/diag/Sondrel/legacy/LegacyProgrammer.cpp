/*
 * Talks to the unit's boot loader in text commands: BOOT wakes it, INFO identifies it, INIT and
 * LOAD program it, JUMP leaves it. syncLoader comes before INFO, JUMP and each LOAD, so these
 * start from a loader that has just answered. getEmulatorInfo decides the unit kind and the split
 * mode that sendLoad and sendJump later depend on, so it has to run before programming.
 * legacyProgram strings the steps together and goes back to INIT when a block returns 2. Failures
 * that may be retried go through ask, where an answer of 1 from the callback means try again.
 */
#include "diag/Sondrel/legacy/LegacyProgrammer.h"

#include "core/HexDigit.h"
#include "core/OrvComDLL.h"
#include "diag/Sondrel/legacy/LegacyImageFile.h"
#include "interfaces/IOrvCom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace sondrel {

namespace {

// One flag for the whole process, shared by all LegacyProgrammer objects: opening a port in one
// makes the next syncLoader of any other send the wake-up sequence too.
bool firstContactFlag = true;

// Takes the place of a null callback, so callback_ can be called without a check.
std::int32_t silentCallback(void*, int, const char*) {
    return 2; // never asks for a retry
}

constexpr const char* CannotWrite = "CANNOT WRITE %d BYTES TO COMMUNICATION PORT";
// "LOAD" and three fields of eight hexadecimal digits: 4 + 3 * 8 = 28.
constexpr std::size_t LoadHeaderLength = 28;
// Largest single write of block data; in split mode also the amount the loader confirms before it
// gets more.
constexpr std::uint32_t SplitPiece = 2048;
// Largest data length of one LOAD; legacyLoadBlocks cuts longer data. It equals BlockBufferSize,
// so a full buffer still goes out as one LOAD.
constexpr std::uint32_t MaxLoad = 16384;
constexpr int ProgrammingSeconds = 20;

} // namespace

bool LegacyProgrammer::firstContact() {
    return firstContactFlag;
}
void LegacyProgrammer::setFirstContact(bool on) {
    firstContactFlag = on;
}

LegacyProgrammer::LegacyProgrammer(void* cookie, ProgressCallback callback, LegacyClock& clock)
    : cookie_(cookie), callback_(callback ? callback : silentCallback), clock_(clock) {}

LegacyProgrammer::~LegacyProgrammer() {
    closePort();
}

int LegacyProgrammer::report(int level, const char* text) {
    return callback_(cookie_, level, text);
}

// Formats like printf with a single int, cut to 127 characters; a text without a conversion
// ignores the argument. Returns the callback's answer, and callers compare it with 1, so any other
// value is a refusal.
int LegacyProgrammer::ask(const char* format, int argument) {
    char text[128];
    std::snprintf(text, sizeof text, format, argument);
    return report(4, text);
}

int LegacyProgrammer::error(const char* format, int argument) {
    char text[128];
    std::snprintf(text, sizeof text, format, argument);
    return report(5, text);
}

// A short write counts as failure, and so does a missing link; after closePort the commands
// therefore fail here instead of using a null pointer.
bool LegacyProgrammer::write(const void* bytes, int length) {
    return link_ && link_->tx(length, static_cast<const unsigned char*>(bytes)) == length;
}

// The answer to the question is dropped: a failed write is reported but not repeated, and the
// caller gives up its step.
bool LegacyProgrammer::writeAll(const void* bytes, int length) {
    if (write(bytes, length))
        return true;
    ask(CannotWrite, length);
    return false;
}

int LegacyProgrammer::pollByte() {
    unsigned char byte = 0;
    if (link_ && link_->rxNoWait(1, &byte) == 1)
        return byte;
    // Sleeping only when nothing is pending keeps the polling loops from spinning, while bytes
    // already queued are read without delay.
    clock_.sleep(1);
    return -1;
}

// Compares byte by byte as data arrives and stops reading at the last matching character, so what
// follows stays in the link for the caller. The clock counts whole seconds, so a deadline of
// seconds() + 2 waits between one and two seconds.
bool LegacyProgrammer::matchUntil(const char* text, std::int64_t until) {
    const std::size_t length = std::strlen(text);
    std::size_t matched = 0;
    while (clock_.seconds() < until) {
        const int byte = pollByte();
        if (byte < 0)
            continue;
        // A byte that breaks the match is tried again below as the first character, since it may
        // itself begin the text.
        if (byte != static_cast<std::uint8_t>(text[matched]))
            matched = 0;
        if (byte == static_cast<std::uint8_t>(text[matched]) && ++matched == length)
            return true;
    }
    return false;
}

// Ends at the first moment nothing is pending, so bytes still on their way are missed unless the
// caller waits before.
void LegacyProgrammer::drain() {
    unsigned char byte = 0;
    while (link_ && link_->rxNoWait(1, &byte) == 1) {
    }
}

int LegacyProgrammer::openPort(const char* moduleName, int port, unsigned address) {
    closePort();
    report(1, "OPENING PORT");
    // Link modules are looked for beside the program only, as every module of the system is.
    auto link = std::make_unique<OrvComDLL>(moduleName, nullptr);
    bool opened = false;
    if (link->IsLoaded()) {
        // The parameters have to be set before Open, which uses them. An address of 0 leaves the
        // module's own setting; 0x378 is passed as "0x378".
        link->ParamSet("port", std::to_string(port).c_str());
        if (address != 0) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", address);
            link->ParamSet("addr", text);
        }
        opened = link->Open() != 0;
    }
    if (!opened) {
        error("Cannot OPEN PORT\n", 0);
        return 1;
    }
    // The module is kept only once it is open; on the failure path above the local pointer
    // destroys it. From here ownedLink_ owns it and link_ is a plain alias for the transfers.
    ownedLink_ = std::move(link);
    link_ = ownedLink_.get();
    report(2, "PORT OPENED");
    setFirstContact(true);
    return findLoader();
}

// ownedLink_ stays empty for a lent link, so closePort merely forgets the pointer. The caller must
// keep the link alive until then.
int LegacyProgrammer::InitProtocol(IOrvCom* link) {
    closePort();
    link_ = link;
    setFirstContact(true);
    return findLoader();
}

int LegacyProgrammer::findLoader() {
    report(1, "LOOKING FOR EMULATOR");
    if (syncLoader() != 0) {
        // Dropping the link after a failed search leaves the object as if no port had been opened.
        closePort();
        return 2;
    }
    report(2, "EMULATOR FOUND");
    return 0;
}

// May be called repeatedly, as the open functions and the destructor do. Close has to precede
// reset, which destroys the module.
int LegacyProgrammer::closePort() {
    if (ownedLink_) {
        ownedLink_->Close();
        ownedLink_.reset();
    }
    link_ = nullptr;
    return 0;
}

// Sends BOOT until "*** LOADER" comes back; 0 when in step, 1 when a write fails or the callback
// declines another try. A first contact sends the wake-up sequence ahead of BOOT, and if that
// stays unanswered, one plain BOOT follows before anybody is asked.
int LegacyProgrammer::syncLoader() {
    // A legacy test packet: "?", length 0001 low byte first, payload F0, then 0 - F0 = FF10, sent
    // as 10 FF.
    static const unsigned char wakeFrame[] = {0x3F, 0x01, 0x00, 0xF0, 0x10, 0xFF};
    for (;;) {
        report(1, "SENDING BOOT");
        if (firstContact()) {
            const std::pair<const void*, int> wakeUp[] = {
                {wakeFrame, 6}, {"\r?01EE00\r", 9}, {"\n\n\n", 3}, {"\r\r\r", 3}, {"BOOT\r\n", 6}};
            for (const auto& [bytes, length] : wakeUp)
                if (!writeAll(bytes, length))
                    return 1;
        }
        if (!writeAll("BOOT\r\n", 6))
            return 1;
        report(1, "WAITING FOR RESPONSE");
        if (matchUntil("*** LOADER", clock_.seconds() + 2)) {
            setFirstContact(false);
            report(1, "RESPONSE RECEIVED");
            // The rest of the loader's greeting may still be arriving. It is given time and thrown
            // away, or its bytes would be taken for the status of the next command.
            clock_.sleep(20);
            drain();
            return 0;
        }
        if (firstContact()) {
            setFirstContact(false);
            continue;
        }
        if (ask("CANNOT SYNCHRONIZE WITH EMULATOR", 0) != 1)
            return 1;
    }
}

// No reply is awaited here and no sync is made; the caller must have synchronized already, and the
// LOAD that follows synchronizes again.
int LegacyProgrammer::sendInit() {
    report(1, "SENDING INIT");
    if (!writeAll("INIT", 4))
        return 1;
    report(2, "INIT SENT");
    return 0;
}

// Data above 16384 bytes goes out as several LOADs: 40000 bytes become 16384, 16384 and 7232.
// Control bits above the low eight are sent with the final piece alone. The first piece that fails
// ends the call with its result, leaving earlier pieces programmed.
int LegacyProgrammer::legacyLoadBlocks(std::uint32_t address, std::uint32_t length, std::uint32_t control,
                                       const std::uint8_t* data) {
    while (length > MaxLoad) {
        if (const int result = legacyLoadBlocks(address, MaxLoad, control & 0xFF, data))
            return result;
        address += MaxLoad;
        data += MaxLoad;
        length -= MaxLoad;
    }
    if (syncLoader() != 0)
        return 1;
    return sendLoad(address, length, control, data);
}

// Sends header, data and 16-bit sum, then waits for one status character. '0' is success. After
// '1' to '3' an agreed retry synchronizes and sends the same block again, while '4', '5', an
// unknown code or silence return 2, which makes the caller start over from INIT. A declined retry
// returns 1.
int LegacyProgrammer::sendLoad(std::uint32_t address, std::uint32_t length, std::uint32_t control,
                               const std::uint8_t* data) {
    for (;;) {
        // Plain byte sum kept to 16 bits and sent low byte first: FF, FF and 02 add up to 0200 and
        // go out as 00 02.
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < length; ++i)
            sum += data[i];
        sum &= 0xFFFF;
        // An empty block needs its own format, as it has no first and last byte to show.
        char line[128];
        if (length > 0)
            std::snprintf(line, sizeof line,
                          "LOAD(ADDR=%08lx, LEN=%08lx, CTRL=%08lx, BUF=[%02x ... %02x], SUM=%04x)",
                          static_cast<unsigned long>(address), static_cast<unsigned long>(length),
                          static_cast<unsigned long>(control), data[0], data[length - 1], unsigned(sum));
        else
            std::snprintf(line, sizeof line, "LOAD(ADDR=%08lx, LEN=%08lx, CTRL=%08lx, BUF=[], SUM=%04x)",
                          static_cast<unsigned long>(address), static_cast<unsigned long>(length),
                          static_cast<unsigned long>(control), unsigned(sum));
        report(2, line);

        // The extra byte holds the terminator, which is not sent. Address 8000, length 100 and
        // control 1 give "LOAD000080000000010000000001".
        char header[LoadHeaderLength + 1];
        std::snprintf(header, sizeof header, "LOAD%08lX%08lX%08lX", static_cast<unsigned long>(address),
                      static_cast<unsigned long>(length), static_cast<unsigned long>(control));
        const std::uint8_t sumBytes[2] = {std::uint8_t(sum & 0xFF), std::uint8_t(sum >> 8)};
        report(1, "SENDING");

        // A dry run stops short of the LOAD itself and reports success; the synchronizing before
        // it has still gone over the link.
        if (flags_ & FlagDryRun) {
            clock_.sleep(20);
            report(1, "PROGRAMMING");
            clock_.sleep(10);
            report(2, "BLOCK PROGRAMMED OK");
            return 0;
        }
        bool again = false;
        // In split mode the loader answers '+' to each piece before the next is sent: 5000 bytes
        // go as 2048, 2048 and 904, then the sum. Shorter blocks, and units without split mode,
        // get one unbroken stream.
        if (split_ && length >= SplitPiece) {
            if (!writeAll(header, int(LoadHeaderLength)))
                return 1;
            for (std::uint32_t done = 0; done < length && !again;) {
                const std::uint32_t piece = std::min(SplitPiece, length - done);
                if (!writeAll(data + done, int(piece)))
                    return 1;
                done += piece;
                // Stays 0 when nothing is received, so a missing answer is reported as code 0x00.
                unsigned char code = 0;
                if (link_->rx(1, &code) == 1 && code == '+')
                    continue;
                if (ask("INVALID BLOCK SPLIT CODE 0x%02x RECEIVED", code) != 1 || syncLoader() != 0)
                    return 1;
                // A piece cannot be repeated alone: after the new sync the loader expects a
                // command, so the block starts again from its header.
                again = true;
            }
            if (again)
                continue;
            if (!writeAll(sumBytes, 2))
                return 1;
        } else {
            std::vector<std::uint8_t> frame(header, header + LoadHeaderLength);
            frame.insert(frame.end(), data, data + length);
            frame.insert(frame.end(), sumBytes, sumBytes + 2);
            for (std::size_t done = 0; done < frame.size();) {
                const int piece = int(std::min<std::size_t>(SplitPiece, frame.size() - done));
                if (!writeAll(frame.data() + done, piece))
                    return 1;
                done += std::size_t(piece);
            }
        }

        report(1, "PROGRAMMING");
        int status = -1;
        for (const std::int64_t until = clock_.seconds() + ProgrammingSeconds;
             status < 0 && clock_.seconds() < until;)
            status = pollByte();
        if (status < 0)
            return ask("RESPONSE NOT RECEIVED IN %d SECONDS", ProgrammingSeconds) == 1 ? 2 : 1;
        if (status < '0' || status > '5')
            return ask("INVALID RETURN CODE 0x%02x RECEIVED", status) == 1 ? 2 : 1;
        if (status == '0') {
            report(2, "BLOCK PROGRAMMED OK");
            return 0;
        }
        const int code = status - '0';
        if (ask("CODE %d RECEIVED", code) != 1)
            return 1;
        if (code >= 4)
            return 2;
        if (syncLoader() != 0)
            return 1;
    }
}

// Leaves the loader and listens until the unit has been silent for about 8 seconds. With start
// set, the unit's text is passed on at level 0; with 0 the same jump just gets an old WEX51 out of
// the loader for readOldWex51Dump. qvtUnit_ selects how the restart is verified.
int LegacyProgrammer::sendJump(int start) {
    static const unsigned char checkFrame[] = {0x3F, 0x01, 0x00, 0xA9, 0x57, 0xFF};
    if (syncLoader() != 0)
        return 1;
    report(1, start ? "SENDING JUMP" : "RESTORING CONFIG OF WEX51");
    if (!writeAll("JUMP\r\n", 6))
        return 1;
    if (start) {
        report(2, "JUMP SENT");
        report(1, "WAITING FOR EMULATOR RESTART");
    }
    static const char banner[] = "WEX";
    std::size_t matched = 0;
    bool any = false;
    for (std::int64_t until = clock_.seconds() + 8; clock_.seconds() < until;) {
        const int byte = pollByte();
        if (byte < 0)
            continue;
        any = true;
        // Each byte renews the deadline, so a long start-up text is read to its end.
        until = clock_.seconds() + 8;
        if (start && byte != '\r') {
            const char text[2] = {char(byte), '\0'};
            report(0, text);
        }
        if (!qvtUnit_ && matched < 3) {
            // The same rule as in matchUntil: in "WEWEX" the second W breaks the match but counts
            // as a new first letter. Once three letters are found the count stays at 3.
            if (byte != static_cast<std::uint8_t>(banner[matched]))
                matched = 0;
            if (byte == static_cast<std::uint8_t>(banner[matched]))
                ++matched;
        }
    }
    if (!qvtUnit_) {
        if (!any) {
            ask("No response from emulator", 0);
            return 1;
        }
        if (matched < 3) {
            ask("Emulator is not responding correctly", 0);
            return 1;
        }
    } else {
        // A QVT unit is verified by a packet instead of its text: payload A9 with check 0 - A9 =
        // FF57, sent as 57 FF. The answer must be 16 bytes beginning with '#'.
        if (!write(checkFrame, 6)) {
            ask("Cannot write to QVTnet", 0);
            return 1;
        }
        unsigned char answer[16] = {};
        int got = 0;
        // The answer may arrive in parts, so reading goes on until 16 bytes are there or a read
        // brings nothing.
        while (got < 16) {
            const int n = link_->rx(16 - got, answer + got);
            if (n <= 0)
                break;
            got += n;
        }
        if (got < 16 || answer[0] != '#') {
            ask("Emulator is not responding correctly", 0);
            return 1;
        }
    }
    if (start) {
        report(0, "\n");
        report(2, " ** FLASH IS OK **\n");
    }
    return 0;
}

// Fills bytes 48 to 63 of the identification from a memory dump, for a unit whose INFO gave just
// 48. size is lowered to 64 at most and stored becomes that size; a smaller buffer takes fewer
// bytes.
int LegacyProgrammer::readOldWex51Dump(std::uint8_t* buffer, int& size, int& stored) {
    size = std::min(size, 64);
    if (sendJump(0) != 0)
        return -1;
    if (!writeAll("#p85\r\n", 6))
        return -1;
    // Spends up to a second reading and discarding the reply, so that it does not mix with the
    // dump.
    for (const std::int64_t until = clock_.seconds() + 1; clock_.seconds() < until;)
        pollByte();
    if (!writeAll("dump 90 9f\r\n", 12))
        return -1;
    if (!matchUntil("0090   ", clock_.seconds() + 4)) {
        error("NO RESPONSE ON DUMP (OLD WEX51)", 0);
        return -1;
    }
    // Addresses 90 to 9f are 16 bytes, each printed as two digits and a separator: 48 characters.
    std::uint8_t dump[48];
    int got = 0;
    for (const std::int64_t until = clock_.seconds() + 4; got < 48 && clock_.seconds() < until;) {
        const int byte = pollByte();
        if (byte >= 0)
            dump[got++] = std::uint8_t(byte);
    }
    if (got < 48) {
        error("TOO SHORT RESPONSE ON DUMP (OLD WEX51)", 0);
        return -1;
    }
    for (int k = 0; k < 16 && 48 + k < size; ++k) {
        const int high = hexDigit(char(dump[3 * k])), low = hexDigit(char(dump[3 * k + 1]));
        const std::uint8_t gap = dump[3 * k + 2];
        if (high < 0 || low < 0 || (gap != ' ' && gap != '-')) {
            error("INCORRECT RESPONSE ON DUMP (OLD WEX51)", 0);
            return -1;
        }
        buffer[48 + k] = std::uint8_t(high * 16 + low);
    }
    stored = size;
    // The unit has left the loader, so the wake-up sequence is needed again to get back into it.
    setFirstContact(true);
    return syncLoader() == 0 ? 0 : -1;
}

// Asks for the identification and derives version_, qvtUnit_ and split_ from it. Bytes beyond size
// are read but dropped. A null buffer stores nothing, and the unit is then classed as unknown.
int LegacyProgrammer::getEmulatorInfo(std::uint8_t* buffer, int size) {
    if (syncLoader() != 0)
        return -1;
    report(1, "GETTING EMULATOR INFO");
    if (!writeAll("INFO\r\n", 6))
        return -1;
    int stored = 0;
    bool restarted = false;
    for (std::int64_t until = clock_.seconds() + 2; clock_.seconds() < until;) {
        const int byte = pollByte();
        if (byte < 0)
            continue;
        // The first byte extends the deadline once; later ones do not, so a unit that keeps
        // sending cannot hold the loop.
        if (!restarted) {
            restarted = true;
            until = clock_.seconds() + 2;
        }
        if (buffer && stored < size)
            buffer[stored++] = std::uint8_t(byte);
    }
    if (stored == 48 && size > 48 && std::memcmp(buffer, "WEX51", 5) == 0 &&
        readOldWex51Dump(buffer, size, stored) != 0)
        return -1;

    version_ = 1;
    qvtUnit_ = false;
    // 39 bytes are the least that contain both version digits, at offsets 37 and 38.
    const bool known =
        stored >= 39 && (std::memcmp(buffer, "WEX", 3) == 0 || std::memcmp(buffer, "QVT", 3) == 0);
    if (known) {
        qvtUnit_ = std::memcmp(buffer, "QVT", 3) == 0;
        const int high = hexDigit(char(buffer[37])), low = hexDigit(char(buffer[38]));
        // '2' and '8' give 28 hexadecimal, a single digit '7' gives 7, and no digit gives 0.
        version_ = std::uint8_t(high < 0 ? 0 : low < 0 ? high : high * 16 + low);
    } else {
        // An unrecognized identification is handled as a QVT unit of version 3, which also allows
        // split mode.
        version_ = 3;
        qvtUnit_ = true;
    }
    const char* name = link_ ? link_->Name() : nullptr;
    split_ = qvtUnit_ && version_ >= 2 && name && strcasecmp(name, "PPORT") == 0;
    return stored;
}

// Each pass of the outer loop is a complete programming run: INIT, boot block, further blocks. A
// result of 2 from any block begins a new pass; JUMP is sent once a pass has finished without one.
int LegacyProgrammer::legacyProgram(LegacyImageFile& image, const std::uint8_t* patch, int patchLength) {
    if (syncLoader() != 0)
        return 1;
    std::vector<std::uint8_t> buffer(BlockBufferSize);
    for (;;) {
        if (sendInit() != 0)
            return 2;
        report(1, "READING BOOT BLOCK");
        std::uint32_t bootStart = 0;
        const int bootLength = image.readBootBlock(buffer.data(), buffer.size(), &bootStart);
        if (bootLength < 0) {
            error("Cannot read BOOT BLOCK (code=%d)\n", bootLength);
            return 4;
        }
        if (patch && patchLength > 0) {
            // The identification lies inside the boot block; a patch that would not fit is refused
            // rather than written past the block.
            const std::uint64_t offset = std::uint64_t(image.idStart()) - image.bootStart();
            // The first comparison must come first: with idStart below bootStart the unsigned
            // offset would wrap to a huge value. A patch may end exactly at the block's end:
            // offset C0 plus 40 bytes fits a block of 100.
            if (image.idStart() < image.bootStart() ||
                offset + std::uint64_t(patchLength) > std::uint64_t(bootLength)) {
                error("Cannot read BOOT BLOCK (code=%d)\n", -1);
                return 4;
            }
            std::memcpy(buffer.data() + offset, patch, std::size_t(patchLength));
        }
        int result = legacyLoadBlocks(bootStart, std::uint32_t(bootLength), 1, buffer.data());
        if (result == 2) {
            if (syncLoader() != 0)
                return 1;
            continue;
        }
        if (result != 0)
            return 5;
        bool restart = false;
        for (;;) {
            report(1, "READING BLOCK");
            std::uint32_t start = 0;
            bool last = false;
            const int length = image.readNextBlock(buffer.data(), buffer.size(), &start, &last);
            if (length < 0) {
                error("Cannot read BLOCK (code=%d)\n", length);
                return 6;
            }
            // Nothing beyond the boot block: an empty LOAD would never be flagged last.
            if (length == 0)
                break;
            // Control is 1 for a block and 1 + 2 = 3 for the last one.
            result = legacyLoadBlocks(start, std::uint32_t(length), 1 + 2 * (last ? 1 : 0), buffer.data());
            if (result == 2) {
                report(2, "RETRY PROGRAMMING");
                if (syncLoader() != 0)
                    return 1;
                // Tells the outer loop that this exit means a new run; the other breaks mean the
                // image is done.
                restart = true;
                break;
            }
            if (result != 0)
                return 7;
            if (last)
                break;
        }
        if (!restart)
            break;
    }
    return sendJump(1) == 0 ? 0 : 9;
}

} // namespace sondrel
