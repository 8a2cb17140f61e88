#pragma once
// The emulator module's client of the trace board's firmware: every trace operation becomes one or a
// few requests of the link protocol, which the emulator passes on to the board. It also reads the
// emulator's configuration image and firmware version. Each operation logs when it starts and ends.

#include "interfaces/IOrvProtocol.h"
#include "modules/emu_c3x/ConfImage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TraceFirm {
public:
    // Receives each line; lines are written only while the level is 2 or more.
    using LogSink = std::function<void(int level, const std::string& line)>;
    static constexpr std::uint8_t REQUEST = 'q';
    // Largest sample size whose chunk holds at least one sample.
    static constexpr int LARGEST_SAMPLE = 500;

    void SetLog(LogSink sink, int level = 2) {
        log_ = std::move(sink);
        logLevel_ = level;
    }
    int Attach(IOrvProtocol* protocol);
    std::uint16_t version() const { return version_; }

    const ConfImage* ReadConfImage();
    int ReadFormats(int largest, int& count, std::uint16_t* sizes, std::uint32_t* depths);
    int SelectFormat(int format);
    int MemRead(std::uint32_t first, int& count, int size, std::uint8_t* buffer);
    int MemWrite(std::uint32_t first, int& count, int size, const std::uint8_t* buffer);
    int MemReadChunk(std::uint32_t first, int& count, int size, std::uint8_t* buffer);
    int MemWriteChunk(std::uint32_t first, int& count, int size, const std::uint8_t* buffer);
    int GetStatus(std::uint16_t& flags, std::uint32_t& pointer, std::uint32_t& count,
                  std::uint32_t& overflow);
    int DefineStart(int mode, int event);
    int DefineStop(int mode, int event);
    int Start();
    int Stop();
    int SetQuery(int length, const std::uint8_t* query, std::uint8_t& result);
    int Find(std::uint32_t start, std::uint32_t count, int& nth, int direction, std::uint32_t& foundIndex);
    int TimeStampDescr(std::uint32_t (&values)[7]);
    int TimeStampReadChunk(int offset, int n, std::uint8_t* buffer);
    int TimeStampData(int length, std::uint8_t* buffer);
    int RunTest(int test, int& result, int words, const std::uint16_t* data);
    int SetFilter(int length, const std::uint8_t* bytes);
    int SetClock(std::uint32_t value, std::uint32_t& inEffect);

    // Forgets the values the status line was last logged with, in every instance.
    static void resetStatusLog();

private:
    // Starts a request in the data area; null without a protocol or room for `payload` bytes.
    std::uint8_t* begin(std::uint8_t subCode, int payload);
    int exchange(int length, int expected) { return protocol_->TxRx(length, expected); }
    int simple(std::uint8_t subCode, const char* name, const std::uint8_t* payload, int length,
               bool logSuccess = true);
    int chunked(bool write, std::uint32_t first, int& count, int size, std::uint8_t* buffer);
    void log(const std::string& line) const;
    // Runs `exchange` with the link's time-out set to `seconds`, restored afterwards when it was read.
    int withTimeout(const char* seconds, bool onlyWhenRead, int length, int expected);

    IOrvProtocol* protocol_ = nullptr;
    std::uint8_t* data_ = nullptr;
    int dataSize_ = 0;
    std::uint16_t version_ = 0;
    ConfImage image_;
    std::vector<std::uint8_t> imageBuffer_;
    LogSink log_;
    int logLevel_ = 0;
};
