#pragma once
// Plays a Serial Vector Format file on one device of a JTAG chain through its access object: the
// subset of statements that programming files for our boards use, with a listing, a progress window
// and the first failure reported with its line.

#include "interfaces/IOrvJtagAcc.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class TxtScan;

namespace fusewright {

// The progress window as the player drives it; the window layer provides one, tests count calls.
class SvfProgress {
public:
    virtual ~SvfProgress() = default;
    // `parent` is the window handle the caller gave, or null: the window then stays on top.
    virtual void open(const std::string& title, void* parent) = 0;
    virtual void set(int percent) = 0;
    virtual void close() = 0;
};

class SvfPlayer {
public:
    enum ErrorClass { NoError = 0, SetupError = 1, SyntaxError = 2, CompareError = 3 };
    // Pre-scan lengths above this are refused before any buffer is made for them.
    static constexpr long MaxScanLimit = 1L << 24;
    static constexpr long DefaultMaxScan = 8192;

    SvfPlayer() = default;
    SvfPlayer(const SvfPlayer&) = delete;
    SvfPlayer& operator=(const SvfPlayer&) = delete;

    // "IOrvJtagAcc" (IOrvJtagAcc*), "IOrvLog" (std::ostream*), "ParentWnd" (window handle),
    // "DeviceName" (const char*). 1 when the name is known.
    int SetParam(const char* name, void* value);
    int Play(const char* path);
    // Null with the text copied when there is an error; otherwise the emptied buffer.
    char* GetError(char* buffer, int size) const;
    int GetErrorClass() const { return errorClass_; }
    void SetClock(int kind, double mhz);
    void SetLevel(int level) { level_ = level; }

    // The window the player opens unless the level is negative; none shows no window.
    void setProgress(SvfProgress* progress) { progress_ = progress; }
    const std::string& errorText() const { return error_; }
    long maxScanLength() const { return maxScan_; }

private:
    struct Field;
    // The file whole into text_; false for what is no regular file or cannot be read.
    bool readWhole(const std::string& path);
    bool prescan(const std::string& path);
    // The pre-scan's refusal of the whole file, naming the line; false.
    bool refuseFile(unsigned line, const std::string& message);
    bool statement();
    bool lengthStatement(const std::string& keyword);
    bool endStatement(const std::string& keyword, bool ir);
    bool trstStatement();
    bool stateStatement();
    bool scanStatement(const std::string& keyword, bool ir);
    bool readField(const std::string& keyword, const std::string& field, long n,
                   std::vector<std::uint8_t>& out);
    bool compare(bool ir, int length);
    bool runtestStatement();
    bool frequencyStatement();

    int next();
    std::string tokenText() const;
    bool isChar(char c) const;
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool failSilently();
    bool echoRestAndFail();
    void setup(const char* message);
    void log(const std::string& text);
    void list(const std::string& text);
    std::string lineText(unsigned line) const;
    std::string bytesText(const std::vector<std::uint8_t>& bytes, int bits) const;
    const char* name() const { return device_.empty() ? "JTAG device" : device_.c_str(); }

    IOrvJtagAcc* access_ = nullptr;
    std::ostream* log_ = nullptr;
    void* parent_ = nullptr;
    std::string device_;
    double clockMhz_ = 1.0;
    int level_ = 0;
    SvfProgress* progress_ = nullptr;

    int irEnd_ = JTAG_RUN_TEST_IDLE, drEnd_ = JTAG_RUN_TEST_IDLE;
    int runState_ = JTAG_RUN_TEST_IDLE, runEnd_ = JTAG_RUN_TEST_IDLE;
    long maxScan_ = DefaultMaxScan;
    std::vector<std::uint8_t> drTdi_, drMask_, irTdi_, irMask_, expected_, read_, smask_;
    int irLength_ = 0, drLength_ = 0, irMaskLength_ = 0, drMaskLength_ = 0;
    std::size_t hexCapacity_ = 0;

    std::string error_;
    int errorClass_ = NoError;
    std::chrono::steady_clock::time_point start_;

    std::string text_;
    unsigned lines_ = 1;
    TxtScan* scan_ = nullptr;
};

} // namespace fusewright
