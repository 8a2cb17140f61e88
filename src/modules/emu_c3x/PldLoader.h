#pragma once
// Loads the configuration images of the emulator's programmable logic from files into numbered slots,
// skipping an image the slot already holds, and appends one report line per image to its caller's text.

#include "interfaces/IOrvProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PldLoader {
public:
    // Sub-codes of the emulator's 'r' requests.
    enum SubCode : std::uint8_t {
        RESERVE = 0,
        SEND = 1,
        PROGRAM = 2,
        RELEASE = 3,
        SIGNATURE = 4,
        ERROR_TEXT = 5
    };
    static constexpr std::uint8_t REQUEST = 'r';
    static constexpr std::size_t PIECE = 1024;
    // Sizes and offsets of the requests are 16-bit.
    static constexpr std::size_t LARGEST_IMAGE = 0xFFFF;
    static constexpr std::size_t SIGNATURE_BUFFER = 12;
    static constexpr std::size_t ERROR_TEXT_BUFFER = 256;

    // `owner` is the window that owns the loader's questions; with none the loader never asks. Relative
    // image paths are taken from `imageFolder`, the program's folder when empty.
    void init(std::string* message, IOrvProtocol* protocol, void* owner, std::string imageFolder = {});

    int loadList(const char* list, int firstSlot);
    int loadImage(int slot, const std::string& path);

    int reserveSpace(std::size_t size);
    int sendImage(const std::uint8_t* bytes, std::size_t size);
    int programDevice(int slot);
    int releaseSpace();
    int readSignature(int slot, std::uint32_t& crc, std::size_t& length, char (&signature)[SIGNATURE_BUFFER]);
    int readErrorText(char* buffer, std::size_t size);

private:
    void report(const std::string& line);
    std::uint8_t* startRequest(std::uint8_t subCode);
    // The answer of a request whose response is one 16-bit word; 0 for a failed exchange.
    int wordExchange(int length, bool* wrongLength = nullptr);
    std::string resolve(const std::string& path) const;
    // The steps of loading one image; each reports why it stops.
    bool readImage(const std::string& path, std::vector<std::uint8_t>& image);
    // True when the slot already holds the image and it is not to be loaded again.
    bool imageUpToDate(int slot, const std::string& path, const std::vector<std::uint8_t>& image);
    // Reserves room on the emulator and sends the image there, freeing it here once sent.
    bool transferImage(const std::string& path, std::vector<std::uint8_t>& image);
    // Programs the slot from the image sent, with the link given the time programming takes.
    bool programImage(int slot, const std::string& path);

    std::string* message_ = nullptr;
    IOrvProtocol* protocol_ = nullptr;
    void* owner_ = nullptr;
    std::string imageFolder_;
};
