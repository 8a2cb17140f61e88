/*
 * Request numbers are turned into reads and writes of one word vector and into scans of the model.
 * ScCall picks the action; for the block calls 18 to 21 it first rebases the addresses and leaves
 * the range check and the copy to memoryCall. Data for a data scan travels through the memory:
 * call 19 or 20 puts words in, call 27 sends them or captures into them, and call 18 takes them
 * back to the host. The fields are open, so a test can preset the status and conflict words and
 * read the scan count.
 */
#pragma once
// A scan controller in front of the simulated VC33: a scan memory of 16-bit words with the memory,
// translation and scan operations the emulation layer calls, each scan played on the model. Stands
// for the scan-controller interface and everything below it.

#include "ScRequest.h"
#include "Vc33EmulationLayer.h"
#include "Vc33ScanLayout.h"
#include "Vc33ScanModel.h"

#include <cstring>
#include <vector>

struct Vc33ModelController : Vc33ScanController {
    sim::Vc33ScanModel model;
    // Zeroed at the start; its size is the limit that the range checks compare with.
    std::vector<std::uint16_t> memory = std::vector<std::uint16_t>(SC_SCAN_MEMORY_WORDS, 0);
    std::uint16_t controllerStatus = 0x10;
    std::uint32_t conflict = 0;
    // Counts calls 25 and 27, whichever way the data goes.
    int scans = 0;

    int ScOpen(int, std::uint32_t* handle, unsigned char*, std::size_t) override {
        *handle = 1;
        return 0;
    }
    int ScClose(std::uint32_t) override { return 0; }
    int ScLock(std::uint32_t) override { return 0; }
    int ScUnlock(std::uint32_t) override { return 0; }

    // Node-relative addresses lie in the node's buffer, the others in the working area.
    static constexpr std::uint32_t NODE_BUFFER = 10400;
    // A word address, not a bit address: callers multiply by 16 after adding it.
    static std::uint32_t base(const ScRequest& r) { return r.flags & SC_NODE_RELATIVE ? NODE_BUFFER : 0; }

    // Bits are numbered through the whole memory, lowest bit of each word first: bit 35 is word 2
    // (35 >> 4), bit 3 (35 & 15). The number must lie below 16 * memory.size().
    bool bit(std::uint32_t at) const { return memory[at >> 4] >> (at & 15) & 1; }
    void setBit(std::uint32_t at, bool on) {
        std::uint16_t& w = memory[at >> 4];
        w = on ? std::uint16_t(w | 1u << (at & 15)) : std::uint16_t(w & ~(1u << (at & 15)));
    }

    int ScCall(int index, ScRequest& r) override {
        switch (index) {
        case 11:
            *static_cast<std::uint16_t*>(r.host) = controllerStatus;
            return 0;
        case 47:
            *static_cast<std::uint16_t*>(r.host) = 7;
            return 0;
        // The host's word goes both ways: its value is handed to the model and then replaced by
        // the model's answer.
        case 13: {
            auto* v = static_cast<std::uint32_t*>(r.host);
            *v = model.counterReadWrite(*v);
            return 0;
        }
        case 32:
            *static_cast<std::uint32_t*>(r.host) = conflict;
            return 0;
        case 25: {
            ++scans;
            auto* word = static_cast<std::uint16_t*>(r.host);
            const std::uint16_t capture = model.scanIr(std::uint16_t(*word & 0xFF));
            // The capture overwrites the host's instruction word only when all three direction
            // bits are set; otherwise the word stays as it was.
            if ((r.flags & 0x700) == 0x700)
                *word = capture;
            return 0;
        }
        case 27: {
            ++scans;
            // Only direction 0x600 captures into memory; every other direction is played as a send
            // from the source address.
            const bool in = (r.flags & 0x700) == 0x600;
            const std::uint32_t at = 16 * (base(r) + (in ? r.destination : r.source));
            if (in) {
                // Receiving while recirculating: what comes out goes back in unchanged.
                const std::vector<bool> captured = model.scanDr({});
                // Bits beyond the end of the capture are written as 0, so exactly r.length bits
                // change: a 32-bit capture with length 40 clears the last eight.
                for (std::uint32_t i = 0; i < r.length; ++i)
                    setBit(at + i, i < captured.size() && captured[i]);
                return 0;
            }
            // The lowest bit address goes first; what the model shifts out is dropped.
            std::vector<bool> send(r.length);
            for (std::uint32_t i = 0; i < r.length; ++i)
                send[i] = bit(at + i);
            model.scanDr(send);
            return 0;
        }
        case 18:
        case 19:
        case 20:
        case 21: {
            // A copy is rebased, so the caller's request keeps its own addresses.
            ScRequest at = r;
            at.source += base(r);
            at.destination += base(r);
            return memoryCall(index, at);
        }
        case 22:
            // The lists lie in the node's buffer.
            for (std::uint32_t i = 0; i < r.length; ++i)
                if (NODE_BUFFER + r.sourceList + i >= memory.size() ||
                    NODE_BUFFER + r.destinationList + i >= memory.size() ||
                    16 * r.source + memory[NODE_BUFFER + r.sourceList + i] >= 16 * memory.size() ||
                    16 * r.destination + memory[NODE_BUFFER + r.destinationList + i] >= 16 * memory.size())
                    return -160;
            // Bits move one at a time in list order, so a later entry reads what an earlier one
            // has already written.
            for (std::uint32_t i = 0; i < r.length; ++i)
                setBit(16 * r.destination + memory[NODE_BUFFER + r.destinationList + i],
                       bit(16 * r.source + memory[NODE_BUFFER + r.sourceList + i]));
            return 0;
        default:
            return 0;
        }
    }

    // Expects addresses already rebased by ScCall. A block may end exactly at the end of memory;
    // one word more gives -160 and copies nothing.
    int memoryCall(int index, ScRequest& r) {
        switch (index) {
        case 18:
            if (r.source + r.length > memory.size())
                return -160;
            std::memcpy(r.host, &memory[r.source], 2 * r.length);
            return 0;
        case 19:
            if (r.destination + r.length > memory.size())
                return -160;
            std::memcpy(&memory[r.destination], r.host, 2 * r.length);
            return 0;
        case 20: {
            if (r.destination + r.length > memory.size())
                return -160;
            const auto* v = static_cast<const std::uint16_t*>(r.host);
            // With element size 4 the host's two words alternate: length 3 stores v[0], v[1],
            // v[0]. With other sizes v[0] fills the block and the second host word is not read.
            for (std::uint32_t i = 0; i < r.length; ++i)
                memory[r.destination + i] = r.elementSize == 4 ? v[i % 2] : v[0];
            return 0;
        }
        case 21:
            if (r.source + r.length > memory.size() || r.destination + r.length > memory.size())
                return -160;
            // Source and destination may overlap, which memcpy would not allow.
            std::memmove(&memory[r.destination], &memory[r.source], 2 * r.length);
            return 0;
        default:
            return 0;
        }
    }
};
