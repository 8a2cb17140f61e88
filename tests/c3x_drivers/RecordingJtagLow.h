/*
 * Lets a test drive code written against IOrvJtagLow without hardware and then compare the order
 * and arguments of its calls. Each override appends one text to a shared list and returns a fixed
 * or scripted result, so the list keeps writes, scans and reads in sequence. The test sets
 * scripted results before the calls that use them.
 */
#pragma once
// A low-level JTAG interface that records every call as text and answers reads from a script.

#include "interfaces/IOrvJtagLow.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace jtagtest {

class RecordingJtagLow : public IOrvJtagLow {
public:
    std::vector<std::string> calls;
    int status = 0x85;               // what ReadByte answers
    std::deque<unsigned char> reply; // what Read answers (zeros when empty)
    // One-shot: Read sets it back to -1, which means no shortening; 0 is a valid value and
    // delivers nothing.
    int shortRead = -1;              // the next Read delivers only this many bytes
    int executeResult = 0;

    std::string joined(std::size_t from = 0) const {
        std::string all;
        for (std::size_t i = from; i < calls.size(); ++i)
            all += (all.empty() ? "" : " ") + calls[i];
        return all;
    }
    // A missing call gives calls.size(), one past the last index; passing that on to joined yields
    // an empty string.
    std::size_t find(const std::string& call) const {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == call)
                return i;
        return calls.size();
    }

    int Begin() override { return add("Begin"), 0; }
    int Execute() override { return add("Execute"), executeResult; }
    int Write(int count, const void* data) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::string text = "Write(" + std::to_string(count);
        // Up to 8 bytes are spelled out, so 01 ab gives Write(2:01ab); a longer block shows its
        // count alone, as in Write(9).
        if (count <= 8) {
            text += ":";
            for (int i = 0; i < count; ++i)
                text += hex(bytes[i], "%02x");
        }
        add(text + ")");
        return count;
    }
    int Read(int count, void* out) override {
        auto* buffer = static_cast<unsigned char*>(out);
        add("Read(" + std::to_string(count) + ")");
        int delivered = shortRead >= 0 ? shortRead : count;
        shortRead = -1;
        // Only delivered bytes leave the script, so what a short read holds back is answered by
        // the next Read.
        for (int i = 0; i < delivered; ++i) {
            buffer[i] = reply.empty() ? 0 : reply.front();
            if (!reply.empty())
                reply.pop_front();
        }
        return delivered;
    }
    int WriteByte(int byte) override { return add("WriteByte(" + hex(byte) + ")"), 1; }
    int ReadByte() override { return add("ReadByte"), status; }
    // Search for the recorded text, not the method name: Cnt1 is logged as Scan, Scan as Mode and
    // Cnt2 as Cnt.
    int Cnt1(int n) override { return add("Scan(" + hex(n) + ")"), 1; }
    int Tms(int count, int bits) override {
        return add("Tms(" + std::to_string(count) + "," + hex(bits) + ")"), 1;
    }
    int Tms5(int bits) override { return add("Tms5(" + hex(bits) + ")"), 1; }
    int Cmd0(int code) override { return add("Cmd0(" + hex(code) + ")"), 1; }
    int Cmd1(int code, int value) override { return add("Cmd1(" + hex(code) + "," + hex(value) + ")"), 2; }
    int Scan(int mode) override { return add("Mode(" + hex(mode) + ")"), 1; }
    int Cnt2(int high, int low) override { return add("Cnt(" + hex(high) + "," + hex(low) + ")"), 2; }

private:
    void add(std::string text) { calls.push_back(std::move(text)); }
    static std::string hex(int value, const char* format = "0x%x") {
        char text[16];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }
};

} // namespace jtagtest
