// The DCC channel of the Linux style, with its thread, and the orvprint service.

#include "KivVio/DccWordParser.h"
#include "KivVio/OrvVio.h"
#include "KivVio/VioEthLink.h"

#include "core/KivThreadTable.h"
#include "core/LittleEndian.h"
#include "core/OsEvent.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvEmuDx.h"
#include "interfaces/IOrvTerminal.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include <string>

namespace {

// Carries data between the target's DCC channel, the terminal and the Ethernet relay, and prints
// text for a stop at the print routine. One thread makes passes: it copies the shared pointers and
// the CPU status under the lock, sends at most one kind of data to the target, then reads words
// back and hands them to the parser, which calls the pump's sink methods for console text and
// relay packets. A failed link is marked by a port of -1, and the next working pass drops it.
// startDcc has to run before the thread has anything to do, and it may be called again to reset
// the channel and wake the thread.
constexpr std::uint32_t consoleCharHeader = 0xA5580001;
constexpr int readSize = 4096;

// Goes through signed char so that the word is the same whether plain char is signed or not: 'A'
// gives 0x00000041, the byte 0xE9 gives 0xFFFFFFE9.
std::uint32_t characterWord(char c) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
}

} // namespace

// The DCC thread's own state and its passes; the plug-in's fields it shares are taken under the lock.
struct DccPump final : DccWordSink {
    DccPump(OrvVio& owner, int threadSlot) : vio(owner), slot(threadSlot) {}

    OrvVio& vio;
    int slot;
    // Empty reads in a row; readPass backs off further as it grows, and traffic, a wake-up or a
    // halted CPU sets it back to 0.
    int idleCount = 0;
    // -1 while the CPU runs, else the number of passes since it was found halted, counted from 0
    // and held at 5.
    int stoppedPasses = -1;
    // The first character gets a header even though the parser has not yet seen whether the target
    // uses them; later ones follow the parser.
    bool firstChar = true;
    // Set after a write that moved nothing; the next write then passes its byte count negated to
    // mark it as a repeat.
    bool retry = false;
    // Payload bytes of the current server packet still to be sent, rounded up to words; above 0 it
    // also holds back console input.
    int serverRemaining = 0;
    // Bytes of the packet's 4-byte header still to be sent; 0 once the header is out.
    int headerPending = 0;
    // How many of the two characters that readPass queues itself are still unsent.
    int injected = 0;
    DccWordParser parser;
    // Room for a read, its NUL and the padding that sends to the server round up to.
    std::uint8_t buffer[readSize + 8] = {};
    // This and the three fields below are copies taken at the start of a pass, so that the slow
    // channel and link calls run without the lock.
    IOrvEmuDx* dx = nullptr;
    IOrvTerminal* terminal = nullptr;
    VioEthLink* link = nullptr;
    bool relayUp = false;

    void count(OrvVio::Counter which, std::int32_t amount = 1) { vio.counters_[which] += amount; }

    // Returns 1 only when the event was set; a timeout, or a plain sleep before the event exists,
    // returns 0. The handle is copied out first so that the lock is not held during the wait,
    // which would block whoever wants to set the event.
    int waitWake(int milliseconds) {
        std::int32_t wake;
        {
            std::lock_guard guard(vio.lock_);
            wake = vio.wakeEvent_;
        }
        if (wake < 0) {
            ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
            return 0;
        }
        if (osWaitEvent(wake, milliseconds) == 1) {
            osResetEvent(wake);
            return 1;
        }
        return 0;
    }

    void run() {
        for (;;) {
            // The stop flag is looked at first: a thread that idles in another style must end too,
            // since nothing on this host can end it from outside.
            if (threadStopRequested(slot) != 0)
                return;
            std::uint32_t status;
            {
                std::lock_guard guard(vio.lock_);
                dx = vio.dataExchange_;
                terminal = vio.terminal_;
                link = vio.ethLink_.get();
                relayUp = vio.ethPort_ > 0 && link != nullptr;
                status = vio.cpuStatus_;
                if (dx == nullptr || vio.style_ != OrvVio::Style::LinuxDCC)
                    dx = nullptr;
            }
            if (dx == nullptr) {
                if (waitWake(100) == 1)
                    idleCount = 0;
                continue;
            }
            // The port was closed or failed while the link still exists. The link is destroyed
            // here, between passes, because the rest of a pass uses its raw pointer without the
            // lock.
            if (link != nullptr && !relayUp) {
                dropLink();
                continue;
            }
            // Running means bit 0x2 set and bit 0x80 clear: 0x02 counts as running, 0x82 and 0x00
            // do not.
            const bool running = (status & 0x2) != 0 && (status & 0x80) == 0;
            if (!running) {
                idleCount = 0;
                // After a halt six more passes still read, with the counter going from -1 to 5, so
                // words already in the channel are fetched. After that the thread just waits in
                // steps of 100 ms until the status changes.
                if (stoppedPasses >= 5) {
                    retry = false;
                    waitWake(100);
                    continue;
                }
                ++stoppedPasses;
            } else {
                stoppedPasses = -1;
            }
            // When a relay write moved nothing, console input is skipped for this pass, but
            // reading goes on so that the target can still empty its side.
            if (link == nullptr || relayToTarget())
                sendInput();
            readPass();
        }
    }

    // A relay set up while this pass was under way is taken before the words read are parsed: the
    // target's first packet after "eth server" answered would otherwise be dropped as if no relay
    // were there. A relay this thread still holds is left alone; only this thread drops it.
    void pickUpNewRelay() {
        if (link != nullptr)
            return;
        std::lock_guard guard(vio.lock_);
        link = vio.ethLink_.get();
        relayUp = vio.ethPort_ > 0 && link != nullptr;
    }

    void dropLink() {
        vio.log(1, "VioETH disconnecting ...\n");
        {
            std::lock_guard guard(vio.lock_);
            vio.ethLink_.reset();
        }
        link = nullptr;
        // A packet sent in part is given up with its link; stale counts would make the next link's
        // data start in the middle.
        serverRemaining = 0;
        headerPending = 0;
        vio.log(1, "VioETH disconnected\n");
    }

    void setPortFailed() {
        // Only marks the failure; run sees a port that is not positive beside a live link and
        // calls dropLink.
        std::lock_guard guard(vio.lock_);
        vio.ethPort_ = -1;
    }

    // Server packets to the target; false when a write moved nothing and the rest waits.
    bool relayToTarget() {
        // Example with an 8-byte packet: the first write offers 12 bytes, header and payload. If 8
        // are taken, 4 were header and 4 payload, so 4 remain and the next write starts at payload
        // byte 4.
        while (serverRemaining > 0) {
            const int avail = link->packetLength();
            std::uint8_t* start;
            int number;
            if (headerPending > 0) {
                count(OrvVio::dccWritePackets);
                const std::uint32_t packetHeader = 0xA55A0000u | (static_cast<std::uint32_t>(avail) & 0xFFFF);
                // The header is built in the 4 bytes in front of the payload so that both go out
                // in one write; the link must keep that room free.
                std::uint8_t* header = link->packetData() - 4;
                putLe32(header, static_cast<std::int32_t>(packetHeader));
                // After a write that took part of the header, the rest of it follows, not the whole
                // header again: the target would read a broken header.
                start = header + (4 - headerPending);
                number = headerPending + serverRemaining;
            } else {
                // Counts back from the padded end, so the position follows from serverRemaining
                // alone and needs no offset of its own.
                start = link->packetData() + roundToWords(avail) - serverRemaining;
                number = serverRemaining;
            }
            int n = dx->DxWrite(start, static_cast<std::uint32_t>(retry ? -number : number));
            if (n >= 0) {
                count(OrvVio::dccWriteBytes, n);
                count(OrvVio::dccWrites);
                if (n == 0)
                    count(OrvVio::dccWritesEmpty);
                else if (n == 4)
                    count(OrvVio::dccWritesOneWord);
                retry = false;
            }
            if (n > 0)
                vio.logHex(3, "VioETH to TARGET BUF", start, n);
            if (n == number)
                vio.logf(2, "VioETH to TARGET %d\n", n);
            else if (n < number)
                vio.logf(2, "VioETH to TARGET %d (%d not sent)\n", n, number - n);
            else
                vio.logf(2, "VioETH to TARGET %d (%d extra sent)\n", n, n - number);
            if (n <= 0) {
                retry = true;
                return false;
            }
            if (headerPending > 0) {
                // Header bytes are taken off first, as serverRemaining counts payload only. If
                // just 2 bytes went out, headerPending drops to 2 and n becomes 0.
                if (n > headerPending) {
                    n -= headerPending;
                    headerPending = 0;
                } else {
                    headerPending -= n;
                    n = 0;
                }
            }
            serverRemaining -= n;
        }
        // Reached only when the previous packet is completely out, since the link's packet data is
        // read in place by the loop above. The new packet is sent from the next pass on.
        const int r = link->nextPacket();
        if (r >= 1) {
            const int avail = link->packetLength();
            if (avail > 0xFFFF) {
                // The length in the header to the target has 16 bits: such a packet would arrive
                // with a wrong length and break the target's framing. It is dropped and counted.
                vio.droppedServerPackets_ += 1;
                vio.logf(1, "VioETH from SERVER %d dropped: too long for the target\n", avail);
                return true;
            }
            if (avail > 0)
                vio.logHex(3, "VioETH from SERVER BUF", link->packetData(), avail);
            vio.logf(2, "VioETH from SERVER %d\n", avail);
            headerPending = 4;
            serverRemaining = static_cast<int>(roundToWords(avail));
        } else if (r < 0) {
            setPortFailed();
        }
        return true;
    }

    // Returns the words written for the character, or the failing write's result. The header and
    // the character are separate writes, and either can fail on its own.
    int sendConsoleChar(char c, bool withHeader) {
        if (withHeader && vio.wordsOwed_ == 0) {
            std::uint8_t header[4];
            putLe32(header, static_cast<std::int32_t>(consoleCharHeader));
            const int r = dx->DxWrite(header, static_cast<std::uint32_t>(retry ? -4 : 4));
            if (r <= 0)
                return r;
            // Remembers that the header is out and its character is not. If the character's write
            // fails, the next call finds 1 here and does not send a second header.
            vio.wordsOwed_ = 1;
            retry = false;
        }
        std::uint8_t word[4];
        putLe32(word, static_cast<std::int32_t>(characterWord(c)));
        const int r = dx->DxWrite(word, static_cast<std::uint32_t>(retry ? -4 : 4));
        if (r <= 0)
            return r;
        if (vio.wordsOwed_ > 0)
            vio.wordsOwed_ = std::max(0, vio.wordsOwed_ - r / 4);
        return r / 4;
    }

    void sendInput() {
        // A console word must not land inside a server packet, and nothing is sent to a halted
        // CPU.
        if (serverRemaining > 0 || stoppedPasses >= 0)
            return;
        char c;
        std::uint32_t generation;
        {
            std::lock_guard guard(vio.lock_);
            if (vio.pendingInput_.empty())
                return;
            // The character is only copied here; it leaves the queue after it was sent, so a
            // failed write loses nothing.
            c = vio.pendingInput_.front();
            generation = vio.pendingGeneration_;
        }
        if (sendConsoleChar(c, firstChar || parser.usesHeaders) <= 0) {
            retry = true;
            return;
        }
        retry = false;
        firstChar = false;
        // Characters the pump queued itself do not count as activity, otherwise they would keep
        // the thread from backing off.
        if (injected > 0)
            --injected;
        else
            idleCount = 0;
        std::lock_guard guard(vio.lock_);
        // The lock was free during the write. If the generation changed meanwhile, the front may
        // be a different character from the one sent, so it stays.
        if (generation == vio.pendingGeneration_ && !vio.pendingInput_.empty())
            vio.pendingInput_.erase(0, 1);
    }

    void readPass() {
        const int n = dx->DxRead(buffer, readSize);
        if (n >= 1) {
            count(OrvVio::dccReads);
            count(OrvVio::dccReadBytes, n);
            if (n == 4)
                count(OrvVio::dccReadsOneWord);
        } else {
            count(OrvVio::dccReadsEmpty);
        }
        if (n <= 0) {
            if (stoppedPasses >= 0) {
                waitWake(1);
                return;
            }
            // A packet is still on its way to the target, so the thread must not slow down.
            if (serverRemaining > 0) {
                idleCount = 0;
                return;
            }
            ++idleCount;
            // With a target that uses headers, every 50th empty read in a row puts two control
            // characters ahead of the waiting input, but not before the previous pair has gone
            // out.
            if (parser.usesHeaders && idleCount % 50 == 0 && injected == 0) {
                std::lock_guard guard(vio.lock_);
                vio.pendingInput_.insert(0, "\x11\x13");
                injected = 2;
                return;
            }
            // Back-off in steps: below 100 empty reads it polls at once, below 500 it yields,
            // below 1000 it waits 1 ms, and from there on 10 ms. A wake-up starts again from 0.
            if (idleCount < 100)
                return;
            if (idleCount < 500) {
                sched_yield();
                return;
            }
            if (waitWake(idleCount < 1000 ? 1 : 10) == 1)
                idleCount = 0;
            return;
        }
        // Guards the buffer's bounds should the channel report more bytes than were asked for.
        const int length = std::min(n, readSize);
        vio.logHex(3, "VioETH from DCC", buffer, length);
        pickUpNewRelay();
        idleCount = 0;
        // Clears what an earlier, longer read left behind; even a full read of 4096 bytes is
        // followed by 8 zero bytes.
        std::fill(buffer + length, buffer + sizeof buffer, 0);
        parser.parse(buffer, length, *this);
    }

    // What the parser finds.
    void consoleText(const std::uint8_t* bytes, int count) override {
        if (terminal == nullptr)
            return;
        int i = 0;
        // Zero bytes separate runs and are not printed: "ab", two zeros and "c" become two Puts
        // calls, "ab" and "c". If the terminal takes less than a whole run, the rest of the text
        // is dropped.
        while (i < count) {
            while (i < count && bytes[i] == 0)
                ++i;
            const int start = i;
            while (i < count && bytes[i] != 0)
                ++i;
            if (i == start)
                break;
            const std::string run(reinterpret_cast<const char*>(bytes + start),
                                  static_cast<std::size_t>(i - start));
            if (terminal->Puts(run.c_str()) != i - start)
                return;
        }
    }
    void consoleHeader(int length) override { vio.logf(4, "Vio CONSOLE (%d)\n", length); }
    void undefinedWord(std::uint32_t word, int characters) override {
        vio.logf(1, "Vio UNDEF (0x%08X) - printing %d\n", word, characters);
    }
    void ethHeader(int length) override {
        if (!relayUp)
            return;
        vio.logf(2, "VioETH from TARGET %d\n", length);
        vio.logf(2, "VioETH to SERVER HEADER (%d)\n", length);
        count(OrvVio::dccReadPackets);
        // Announces the packet's length without data; the payload follows through ethBytes.
        if (link->send(0, nullptr, length) < 0) {
            setPortFailed();
            // Makes the later callbacks from the same read skip the failed link, which stays
            // allocated until the next pass drops it.
            relayUp = false;
        }
    }
    void ethBytes(const std::uint8_t* bytes, int count) override {
        if (!relayUp)
            return;
        vio.logf(2, "VioETH to SERVER %d\n", count);
        if (count > 0)
            vio.logHex(3, "VioETH to SERVER BUF", bytes, count);
        if (link->send(0, bytes, count) < 0) {
            setPortFailed();
            relayUp = false;
        }
    }
};

void OrvVio::dccThreadEntry(int slot, void* argument) {
    if (argument == nullptr)
        return;
    // Lives on the thread's stack, so each new thread starts with fresh counts and a fresh parser.
    DccPump pump(*static_cast<OrvVio*>(argument), slot);
    pump.run();
}

bool OrvVio::startDcc() {
    // Held to the end: a newly started thread blocks at its first copy of the shared fields until
    // the set-up is complete.
    std::lock_guard guard(lock_);
    if (dataExchange_ == nullptr) {
        if (emulator_ == nullptr)
            return false;
        dataExchange_ = static_cast<IOrvEmuDx*>(emulator_->AcquireInterface(IORV_EMU_DX_NAME));
        if (dataExchange_ == nullptr)
            return false;
    }
    dataExchange_->DxResetRead();
    dataExchange_->DxResetWrite();
    if (wakeEvent_ < 0)
        wakeEvent_ = osCreateEvent(0, nullptr);
    // Later calls keep the running thread. If no thread can be created, the interface and the
    // event stay for the next attempt.
    if (dccThread_ < 0) {
        const int slot = threadCreate(&OrvVio::dccThreadEntry, this);
        if (slot < 0)
            return false;
        dccThread_ = slot;
        threadStart(slot);
    }
    // Ends the wait of a thread idling in another style or after long silence, so it looks at the
    // fields again at once.
    osSetEvent(wakeEvent_);
    return true;
}

bool OrvVio::detectOrvPrint() {
    std::lock_guard guard(lock_);
    dccMode_ = false;
    std::uint32_t address;
    // Either symbol in the target's code selects DCC, and no breakpoint is set then; only the
    // symbol's presence matters. Without one, success depends on the breakpoint at the print
    // routine.
    if (findCodeSymbol("_orvane_dccenable", address) || findCodeSymbol("orvane_dccenable", address)) {
        dccMode_ = true;
        return true;
    }
    return setHandlerBreakpoint("_orvprint");
}

std::int32_t OrvVio::handleOrvPrint() {
    IOrvEmu* emulator;
    {
        std::lock_guard guard(lock_);
        emulator = emulator_;
    }
    if (emulator == nullptr)
        return -1;
    const std::uint32_t r0Index = 0;
    // By the ARM calling convention r0 holds the first argument, here the address of the text to
    // print.
    std::uint32_t r0 = 0;
    if (emulator->CpuRegListGet(1, &r0Index, &r0) != 0)
        return -1;
    const int printed = printTargetText(r0, -1);
    // A negative result is passed on as the failure; any other becomes the code for returning from
    // the routine.
    return printed < 0 ? printed : ORV_VIO_RETURN;
}
