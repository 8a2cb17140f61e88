/*
 * Brings image files into the emulator's logic slots over a request and response link. loadList
 * splits a list into slots and paths, and loadImage takes each path through reading, comparing
 * with the slot's signature, reserving room, sending, programming and releasing. Requests and
 * responses share the protocol's one data buffer, so a response has to be read before the next
 * request is built. Failures come back as 0 or false, while the text for the user gathers in
 * message_, which init must have set for it to be kept.
 */
#include "modules/emu_c3x/PldLoader.h"

#include "core/Checksums.h"
#include "modules/frame/FormatString.h"
#include "platform/MessageSink.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>

namespace {

// Stores the low byte first, so 0x1234 becomes 34 12. Higher bits are dropped, which is why image
// sizes are checked against LARGEST_IMAGE before they get here.
void putU16(std::uint8_t* at, std::size_t value) {
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

std::uint16_t getU16(const std::uint8_t* at) {
    return std::uint16_t(at[0] | at[1] << 8);
}

// A report line in a text of its own; the module frame's formatter keeps a long path's line whole.
template <typename... Args> std::string format(const char* pattern, Args... args) {
    std::string text;
    formatText(text, pattern, args...);
    return text;
}

// Only '/' is searched for, so the path has to pass through toHostPath first. Just the last
// extension goes: "pods/a.b.pld" gives "a.b".
std::string baseName(const std::string& path) {
    const std::string host = platform::toHostPath(path);
    const std::size_t slash = host.find_last_of('/');
    std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

int askOwner(const char* caption, const std::string& text, platform::MessageButtons buttons,
             platform::MessageIcon icon) {
    return platform::showMessage({text, caption, buttons, icon});
}

} // namespace

// The message string and the protocol are borrowed and must outlive the loader's use of them. The
// owner is only tested for null, to decide whether dialogs appear.
void PldLoader::init(std::string* message, IOrvProtocol* protocol, void* owner, std::string imageFolder) {
    message_ = message;
    protocol_ = protocol;
    owner_ = owner;
    imageFolder_ = std::move(imageFolder);
}

// The line break goes in front of a line when text is already there, so the report never ends in
// an empty line.
void PldLoader::report(const std::string& line) {
    if (!message_)
        return;
    if (!message_->empty())
        *message_ += '\n';
    *message_ += line;
}

// Six bytes is the longest header, that of SEND: code, sub-code, offset and size. Checking for it
// here lets callers fill in their header fields without a check of their own.
std::uint8_t* PldLoader::startRequest(std::uint8_t subCode) {
    if (!protocol_ || protocol_->GetDataSize() < 6)
        return nullptr;
    std::uint8_t* data = protocol_->GetData();
    if (!data)
        return nullptr;
    data[0] = REQUEST;
    data[1] = subCode;
    return data;
}

// A response word of 0 and a response of the wrong length both return 0; wrongLength tells them
// apart. The flag is only ever raised, so the caller must clear it beforehand.
int PldLoader::wordExchange(int length, bool* wrongLength) {
    const int answered = protocol_->TxRx(length, 2);
    if (answered != 2) {
        if (wrongLength)
            *wrongLength = true;
        return 0;
    }
    return getU16(protocol_->GetData());
}

int PldLoader::reserveSpace(std::size_t size) {
    std::uint8_t* data = startRequest(RESERVE);
    if (!data || size > LARGEST_IMAGE)
        return 0;
    putU16(data + 2, size);
    return wordExchange(4);
}

// Each piece carries its own offset and size and must be acknowledged with a nonzero word before
// the next one goes out. The startRequest call up front proves that the buffer holds the header,
// so the subtraction below cannot wrap.
int PldLoader::sendImage(const std::uint8_t* bytes, std::size_t size) {
    if (size > LARGEST_IMAGE || !startRequest(SEND))
        return 0;
    const std::size_t room = std::size_t(protocol_->GetDataSize()) - 6;
    // With a 512-byte buffer a piece is 506 bytes, and a 2000-byte image goes out at offsets 0,
    // 506, 1012 and 1518, the last piece holding 482.
    const std::size_t piece = std::min(PIECE, room);
    // A buffer of exactly six bytes leaves no room for data, and the loop below would then never
    // advance.
    if (piece == 0)
        return 0;
    for (std::size_t offset = 0; offset < size; offset += piece) {
        const std::size_t n = std::min(piece, size - offset);
        std::uint8_t* data = startRequest(SEND);
        putU16(data + 2, offset);
        putU16(data + 4, n);
        std::memcpy(data + 6, bytes + offset, n);
        if (wordExchange(int(6 + n)) == 0)
            return 0;
    }
    return 1;
}

// Runs under whatever timeout the link has; programImage sends the same request with a changed
// one.
int PldLoader::programDevice(int slot) {
    std::uint8_t* data = startRequest(PROGRAM);
    if (!data)
        return 0;
    putU16(data + 2, std::size_t(slot));
    return wordExchange(4);
}

int PldLoader::releaseSpace() {
    if (!startRequest(RELEASE))
        return 0;
    return wordExchange(2);
}

// The response holds the CRC in bytes 0 to 3, low byte first, the signature's length in bytes 4
// and 5, and the signature from byte 6. The outputs are written only on success. A signature of
// the full 12 bytes has no terminating zero, so use the length.
int PldLoader::readSignature(int slot, std::uint32_t& crc, std::size_t& length,
                             char (&signature)[SIGNATURE_BUFFER]) {
    std::uint8_t* data = startRequest(SIGNATURE);
    if (!data)
        return 0;
    putU16(data + 2, std::size_t(slot));
    const int answered = protocol_->TxRx(4, -6);
    if (answered < 6)
        return 0;
    data = protocol_->GetData();
    const std::size_t s = getU16(data + 4);
    // A signature longer than the slot's buffer counts as none, and so does one the response cannot hold.
    if (s == 0 || s > SIGNATURE_BUFFER || 6 + s > std::size_t(answered))
        return 0;
    crc = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
          std::uint32_t(data[3]) << 24;
    length = s;
    std::memset(signature, 0, sizeof signature);
    std::memcpy(signature, data + 6, s);
    return 1;
}

// Adds no terminating zero: the caller has to supply a zeroed buffer with one byte beyond the size
// it passes.
int PldLoader::readErrorText(char* buffer, std::size_t size) {
    if (!buffer || size == 0 || !startRequest(ERROR_TEXT))
        return 0;
    const int answered = protocol_->TxRx(2, -2);
    if (answered < 2)
        return 0;
    const std::uint8_t* data = protocol_->GetData();
    // The length the response claims is cut to the bytes that really arrived after its two-byte
    // count.
    const std::size_t n = std::min<std::size_t>(getU16(data), std::size_t(answered) - 2);
    if (n == 0)
        return 0;
    const std::size_t kept = std::min(n, size);
    std::memcpy(buffer, data + 2, kept);
    return 1;
}

std::string PldLoader::resolve(const std::string& path) const {
    const std::string folder = imageFolder_.empty() ? platform::programFolder() : imageFolder_;
    const std::string joined = platform::joinFolder(folder, platform::toHostPath(path));
    return platform::findExisting(joined).value_or(std::string());
}

// Returns 1 both for an image just loaded and for one the slot already held. The order matters:
// the comparison needs the image bytes, and transferImage empties the vector once they are sent.
int PldLoader::loadImage(int slot, const std::string& path) {
    std::vector<std::uint8_t> image;
    if (!readImage(path, image))
        return 0;
    if (imageUpToDate(slot, path, image))
        return 1;
    if (owner_)
        askOwner("Loading pod PLD", format("Loading PLD from file %s", path.c_str()),
                 platform::MessageButtons::Ok, platform::MessageIcon::Information);
    if (!transferImage(path, image))
        return 0;
    if (!programImage(slot, path))
        return 0;
    if (!releaseSpace()) {
        report(format("Error in releasing space used on the ICE for PLD image %s.", path.c_str()));
        return 0;
    }
    report(format("POD logic loaded from file %s.", path.c_str()));
    return 1;
}

bool PldLoader::readImage(const std::string& path, std::vector<std::uint8_t>& image) {
    const std::string file = resolve(path);
    if (file.empty()) {
        report(format("Cannot find PLD image file %s.", path.c_str()));
        return false;
    }
    // Only a file: a FIFO would hold the emulator's start until something wrote to it.
    std::ifstream in;
    // Opening at the end makes tellg give the file's size; a failed open and a failed tellg both
    // end up as a negative size.
    const std::streamoff fileSize = platform::openFileForReading(in, file, std::ios::binary | std::ios::ate)
                                        ? std::streamoff(in.tellg())
                                        : -1;
    if (fileSize < 0) {
        report(format("Error in reading PLD image file %s.", path.c_str()));
        return false;
    }
    // The requests carry 16-bit sizes and offsets: a larger image would arrive cut short.
    if (std::size_t(fileSize) > LARGEST_IMAGE) {
        report(format("PLD image file %s is too large (%ld bytes; at most %u).", path.c_str(), long(fileSize),
                      unsigned(LARGEST_IMAGE)));
        return false;
    }
    try {
        image.resize(std::size_t(fileSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    in.seekg(0);
    in.read(reinterpret_cast<char*>(image.data()), fileSize);
    // Catches a file that yields fewer bytes than were measured when it was opened.
    if (in.gcount() != fileSize) {
        report(format("Error in reading PLD image file %s.", path.c_str()));
        return false;
    }
    in.close();
    return true;
}

// A slot without a readable signature counts as out of date, so its image is loaded.
bool PldLoader::imageUpToDate(int slot, const std::string& path, const std::vector<std::uint8_t>& image) {
    std::uint32_t storedCrc = 0;
    std::size_t signatureLength = 0;
    char signature[SIGNATURE_BUFFER] = {};
    if (!readSignature(slot, storedCrc, signatureLength, signature))
        return false;
    const std::uint32_t newCrc = crc32(image.data(), image.size());
    if (owner_)
        askOwner("POD signature",
                 format("Signature = %c%c%c%c, Stored CRC=%lx, new CRC=%lx", signature[0], signature[1],
                        signature[2], signature[3], (unsigned long)storedCrc, (unsigned long)newCrc),
                 platform::MessageButtons::Ok, platform::MessageIcon::Information);
    const std::string name = baseName(path);
    // The signature need only be a prefix of the file's base name: "abcd" matches "abcd12.pld" if
    // the CRCs agree too. The size test keeps memcmp inside the name.
    const bool same = storedCrc == newCrc && name.size() >= signatureLength &&
                      std::memcmp(name.data(), signature, signatureLength) == 0;
    // With no owner a matching image is skipped without a question; with one, only a Yes loads it
    // again.
    if (same && (!owner_ || askOwner("POD signature", "This is the same PLD image. Load anyway?",
                                     platform::MessageButtons::YesNo,
                                     platform::MessageIcon::Question) != platform::AnswerYes)) {
        report(format("POD logic %c%c%c%c is up-to-date. No loading.", signature[0], signature[1],
                      signature[2], signature[3]));
        return true;
    }
    return false;
}

bool PldLoader::transferImage(const std::string& path, std::vector<std::uint8_t>& image) {
    if (!reserveSpace(image.size())) {
        report(format("No room on ICE for PLD image %s.", path.c_str()));
        return false;
    }
    if (!sendImage(image.data(), image.size())) {
        report(format("Error in sending the PLD image %s to the ICE.", path.c_str()));
        return false;
    }
    // Swapping with an empty vector gives the memory back, whereas clear() would keep its
    // capacity.
    std::vector<std::uint8_t>().swap(image);
    return true;
}

bool PldLoader::programImage(int slot, const std::string& path) {
    IOrvCom* link = protocol_->GetCom();
    char savedTimeout[ORV_TEXT_BUFFER_SIZE] = {};
    // The timeout is changed only if the old value could be read, since otherwise there would be
    // nothing to restore.
    const bool timeoutRead = link && link->ParamGetValue("timeout", savedTimeout);
    if (timeoutRead)
        link->ParamSet("timeout", "60");
    std::uint8_t* data = startRequest(PROGRAM);
    int status = 0;
    bool wrongLength = false;
    if (data) {
        putU16(data + 2, std::size_t(slot));
        status = wordExchange(4, &wrongLength);
    }
    // Restored before the status is examined, so that failures put it back too and the error text
    // is fetched under the usual timeout.
    if (timeoutRead)
        link->ParamSet("timeout", savedTimeout);
    if (status == 0) {
        // After a response of the wrong length the link itself is in doubt, so the emulator is not
        // asked for its error text.
        if (wrongLength) {
            report("PLD programming error - communication error");
        } else {
            char text[ERROR_TEXT_BUFFER + 1] = {};
            if (readErrorText(text, ERROR_TEXT_BUFFER) && text[0])
                report(text);
        }
        report(format("Error in programming PLD device from %s.", path.c_str()));
        return false;
    }
    return true;
}

// Items are separated by ';' and may start with "slot:"; later items count on from there. From
// firstSlot 1, "a.pld;4:b.pld;c.pld" fills slots 1, 4 and 5. An empty item loads nothing but still
// uses up its number. The first failure ends the list, leaving earlier slots loaded.
int PldLoader::loadList(const char* list, int firstSlot) {
    if (!list)
        return 1;
    std::string_view rest(list);
    int slot = firstSlot;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        std::string_view item = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        const std::size_t colon = item.find(':');
        int named = 0;
        // The text before the colon is a slot only if it is a number right up to the colon, so the
        // drive letter in "C:x.pld" stays part of the path.
        if (colon != std::string_view::npos && colon > 0 &&
            std::from_chars(item.data(), item.data() + colon, named).ptr == item.data() + colon) {
            slot = named;
            item.remove_prefix(colon + 1);
        }
        if (!item.empty() && !loadImage(slot, std::string(item)))
            return 0;
        ++slot;
    }
    return 1;
}
