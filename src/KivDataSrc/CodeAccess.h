#pragma once
// A reader of a code image: a program or data file that goes into target memory without symbols. It
// parses the file into address blocks sorted by start, clipped to the caller's window, with an optional
// entry address. Every failure is reported by the result; its text goes to the message stream when one
// is attached.

#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

class CodeAccess {
public:
    CodeAccess();
    CodeAccess(const CodeAccess&) = delete;
    CodeAccess& operator=(const CodeAccess&) = delete;
    virtual ~CodeAccess();

    virtual bool openFile(const char* name, std::uint32_t base) = 0;
    virtual bool openStream(std::istream& input, std::uint32_t base) = 0;
    virtual std::uint32_t getTotalSize() const = 0;
    // Leaves both outputs unchanged when the image holds no block.
    virtual void getRange(std::uint32_t& first, std::uint32_t& last) const = 0;
    virtual std::uint32_t getBlockCount() const = 0;
    virtual void getBlock(std::uint32_t index, std::uint32_t& kind, std::uint32_t& start, std::uint32_t& size,
                          std::uint32_t& width) const = 0;
    virtual const std::uint8_t* getData(std::uint32_t index, std::uint32_t offset,
                                        std::uint32_t length) const = 0;
    virtual bool readData(std::uint32_t index, void* destination, std::uint32_t offset,
                          std::uint32_t length) const;
    virtual bool getEntry(std::uint32_t& address) const = 0;
    virtual bool setAccessWidth(std::uint32_t width);
    virtual std::uint32_t getAccessWidth() const;

    void setMessageStream(std::ostream* stream) { messages_ = stream; }
    void setWindow(std::uint32_t low, std::uint32_t high) {
        windowLow_ = low;
        windowHigh_ = high;
    }
    const std::string& fileName() const { return fileName_; }

protected:
    // A block cut to the window; skip is how many leading bytes were dropped.
    struct Clipped {
        std::uint32_t start;
        std::uint32_t size;
        std::uint32_t skip;
    };
    Clipped clipToWindow(std::uint32_t start, std::uint32_t size) const;
    void report(const std::string& text) const;
    // Keeps the name for messages; a null name is reported and answers false.
    bool takeName(const char* name);
    bool fileExists() const;
    // Opens the existing file fileName_; anything but a plain file (a folder, a device) cannot be taken
    // as an image, as its length means nothing.
    bool openInput(std::ifstream& input, bool binary) const;
    static std::string quoted(const std::string& name) { return "\"" + name + "\""; }

    std::string fileName_;
    std::ostream* messages_ = nullptr;
    std::uint32_t windowLow_ = 0;
    std::uint32_t windowHigh_ = 0xFFFFFFFF;
    std::uint32_t accessWidth_ = 1;
};

// The reader for a format ("bin", "hex", "srec", "msbin"); "auto" or none takes the file name's
// extension. Null for anything else.
std::unique_ptr<CodeAccess> createCodeAccess(const char* fileName, const char* format);
