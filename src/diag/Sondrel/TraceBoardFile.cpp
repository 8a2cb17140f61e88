/*
 * Converts between the trace-board file, a header followed by scrambled SVF text, and the plain
 * text. The reader checks signature, format version, length and checksum in that order and only
 * then unscrambles; the writer goes the other way. The checksum covers the scrambled bytes, which
 * fixes the order of the two steps on both sides. prepareWorkingFile runs the reader and stores
 * the text under a new name beside the input file.
 */
#include "diag/Sondrel/TraceBoardFile.h"

#include "core/Checksums.h"
#include "diag/Sondrel/HwModelName.h"
#include "platform/UserFiles.h"
#include "tools/OrvFlashID/FlashImageFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace sondrel {

namespace {

// Puts the value together from single bytes, lowest first, so neither the host's byte order nor
// the alignment of p matters. The bytes 01 02 00 00 give 0x0201, which is 513. The casts keep the
// shift by 24 unsigned.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The mirror of le32: 0x0201 is stored as 01 02 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// The format must hold exactly one %s, which takes the path. Text beyond 1099 characters is cut,
// and the result is 0 whether or not there is a log.
int refuse(std::ostream* log, const char* format, const char* path) {
    if (log) {
        char text[1100];
        std::snprintf(text, sizeof text, format, path);
        *log << text << "\n" << std::flush;
    }
    return 0;
}

struct FileCloser {
    // unique_ptr calls this only for a pointer that is not null, so a failed open needs no test
    // here.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

int readTraceBoardFile(const char* path, std::ostream* log, TraceBoardHeader& header,
                       std::vector<std::uint8_t>& payload) {
    // Every refusal below leaves the payload empty. The header may by then hold values from the
    // refused file, so it counts only when the result is 1.
    payload.clear();
    const char* name = path ? path : "";
    // Only a file: a FIFO would hold the update until someone writes to it.
    std::unique_ptr<std::FILE, FileCloser> file(platform::openFileStream(name, "rb"));
    // The size is asked of the open stream and not of the path, so it belongs to the very file
    // that is read below.
    struct stat info {};
    if (!file || ::fstat(::fileno(file.get()), &info) != 0)
        return refuse(log, "Cannot open file \"%s\"", name);
    std::uint8_t raw[TRACE_BOARD_HEADER_SIZE];
    if (std::fread(raw, 1, sizeof raw, file.get()) != sizeof raw)
        return refuse(log, "Error reading file \"%s\"", name);
    // The table's order is the order in the file: field i starts at byte 4 * i, so the checksum
    // fills bytes 24 to 27 and ends the 28-byte header.
    std::uint32_t* fields[] = {&header.magic, &header.formatVersion, &header.payloadVersion, &header.date,
                               &header.time,  &header.length,        &header.checksum};
    for (int i = 0; i < 7; ++i)
        *fields[i] = le32(raw + 4 * i);
    if (header.magic != TRACE_BOARD_MAGIC)
        return refuse(log, "File \"%s\" has wrong signature", name);
    if (header.formatVersion != 0) {
        // The doubled percent sign survives this call as a plain %s, which refuse then fills with
        // the path.
        char format[96];
        std::snprintf(format, sizeof format, "File \"%%s\" format version %lu is not supported",
                      static_cast<unsigned long>(header.formatVersion));
        return refuse(log, format, name);
    }
    // The buffer is what the file holds past its header; a length field beyond that is a short read, not
    // a larger buffer.
    const std::size_t room = static_cast<std::size_t>(info.st_size) > TRACE_BOARD_HEADER_SIZE
                                 ? static_cast<std::size_t>(info.st_size) - TRACE_BOARD_HEADER_SIZE
                                 : 0;
    try {
        // Since the length is checked against room before the resize, that resize fits in this
        // reservation and needs no memory of its own.
        payload.reserve(room);
    } catch (const std::bad_alloc&) {
        return refuse(log, "No memory%s", "");
    }
    // A file of 100 bytes has room for 72: a length of 73 is refused, 72 or less is read, and
    // bytes past the length are ignored.
    if (header.length > room)
        return refuse(log, "Error reading file \"%s\"", name);
    payload.resize(header.length);
    if (std::fread(payload.data(), 1, payload.size(), file.get()) != payload.size()) {
        payload.clear();
        return refuse(log, "Error reading file \"%s\"", name);
    }
    file.reset();
    // Taken over the bytes as stored, so it has to come before the unscrambling, which changes
    // them in place.
    if (crc32(payload.data(), payload.size()) != header.checksum) {
        payload.clear();
        return refuse(log, "File \"%s\" is corrupted", name);
    }
    orvflash::unscramblePayload(payload.data(), payload.size(), 0);
    return 1;
}

std::vector<std::uint8_t> writeTraceBoardImage(const TraceBoardHeader& header, const std::string& svfText) {
    std::vector<std::uint8_t> payload(svfText.begin(), svfText.end());
    // The inverse of the reader's routine: first byte with the key, then each byte with the stored one
    // before it, from the second up.
    if (!payload.empty()) {
        payload[0] ^= orvflash::SCRAMBLE_KEYS[0];
        // Runs upwards so that payload[i - 1] is already scrambled when it is used. If the first
        // byte is stored as 0x10, a following 0x02 becomes 0x12 and a 0x04 after that becomes
        // 0x16.
        for (std::size_t i = 1; i < payload.size(); ++i)
            payload[i] ^= payload[i - 1];
    }
    std::vector<std::uint8_t> out;
    put32(out, header.magic);
    put32(out, header.formatVersion);
    put32(out, header.payloadVersion);
    put32(out, header.date);
    put32(out, header.time);
    // Length and checksum come from the scrambled payload; the values in the header argument for
    // these two are not used.
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, crc32(payload.data(), payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

int prepareWorkingFile(unsigned model, const char* path, std::ostream* log, std::string& result) {
    result.clear();
    TraceBoardHeader header;
    std::vector<std::uint8_t> payload;
    if (!readTraceBoardFile(path, log, header, payload))
        return 0;
    std::string folder = path;
    const std::size_t slash = folder.find_last_of('/');
    // "/a/b.bin" gives "/a/"; a path without a slash gives an empty folder, so the working file
    // lands in the current directory.
    folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    // A name nobody can foresee, made only if no file or link has it already.
    std::string working = folder + "SondrelDLLXXXXXXSondrelDLL.svf";
    // mkstemps replaces the six X in place and creates the file. The 14 is the length of
    // "SondrelDLL.svf" behind them and must change with that ending.
    const int fd = ::mkstemps(working.data(), 14);
    if (fd < 0) {
        if (log)
            *log << "Cannot create temporary working file\n" << std::flush;
        return 0;
    }
    std::size_t written = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. An error
    // or a zero ends it, and the count below shows the shortfall.
    while (written < payload.size()) {
        const ssize_t n = ::write(fd, payload.data() + written, payload.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // close stands first so that the descriptor is closed even after a short write; its own
    // failure can report data that never reached the disk.
    if (::close(fd) != 0 || written != payload.size()) {
        ::unlink(working.c_str());
        if (log)
            *log << "I/O error on temporary working file\n" << std::flush;
        return 0;
    }
    if (log) {
        std::string name;
        hwModelName(model, name);
        char version[96];
        // The digits are printed in hexadecimal because the fields hold decimal digits in four
        // bits each: a date of 0x20210315 comes out as 03/15/2021.
        std::snprintf(version, sizeof version, "  Version: %lu (%02lx/%02lx/%04lx %02lx:%02lx)",
                      static_cast<unsigned long>(header.payloadVersion),
                      static_cast<unsigned long>(header.date >> 8 & 0xFF),
                      static_cast<unsigned long>(header.date & 0xFF),
                      static_cast<unsigned long>(header.date >> 16),
                      static_cast<unsigned long>(header.time >> 8 & 0xFF),
                      static_cast<unsigned long>(header.time & 0xFF));
        *log << "  " << name << version << std::flush;
    }
    // The name whole, however long the folder: a cut one would name another file for the SVF step.
    result = working;
    return 1;
}

} // namespace sondrel
