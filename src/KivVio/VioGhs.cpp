// System calls of a GHS-compatible run-time library, carried out on the host when the program stops at
// its system-call function, and the table of host files the program opened.
//
// Host files are the user's own files that the user's program asks for, so they are opened as the
// program names them, but only below the host folder: an absolute name or one that climbs out of the
// folder is refused as a failed call. Counts from the target never size a host buffer beyond one step.

#include "KivVio/OrvVio.h"

#include "interfaces/IOrvEmu.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace {

// Open flags as the target's library passes them.
constexpr std::uint32_t ghsWriteOnly = 0x1;
constexpr std::uint32_t ghsReadWrite = 0x2;
constexpr std::uint32_t ghsAppend = 0x8;
constexpr std::uint32_t ghsCreate = 0x100;
constexpr std::uint32_t ghsTruncate = 0x200;
constexpr std::uint32_t ghsExclusive = 0x400;
constexpr std::uint32_t ghsText = 0x4000;
constexpr std::uint32_t ghsBinary = 0x8000;

// The two bits have the values of the POSIX owner permissions, octal 400 for reading and octal 200
// for writing.
constexpr std::uint32_t hostModeRead = 0x100;
constexpr std::uint32_t hostModeWrite = 0x80;

// The low two bits choose the access, and a value of 3 falls through to read only. For example
// 0x301 becomes O_WRONLY with O_CREAT and O_TRUNC. The text and binary flags add nothing to the
// host flags.
int hostFlags(std::uint32_t flags) {
    int host = (flags & 3) == ghsReadWrite ? O_RDWR : (flags & 3) == ghsWriteOnly ? O_WRONLY : O_RDONLY;
    if (flags & ghsAppend)
        host |= O_APPEND;
    if (flags & ghsCreate)
        host |= O_CREAT;
    if (flags & ghsTruncate)
        host |= O_TRUNC;
    if (flags & ghsExclusive)
        host |= O_EXCL;
    // O_CLOEXEC keeps the descriptor out of programs the host process starts, and O_NOCTTY keeps
    // an opened terminal device from becoming its controlling terminal.
    return host | O_CLOEXEC | O_NOCTTY;
}

mode_t hostMode(std::uint32_t mode) {
    return ((mode & hostModeRead) ? S_IRUSR : 0) | ((mode & hostModeWrite) ? S_IWUSR : 0);
}

// The host mode of a POSIX mode from the target: read and write for the owner.
std::uint32_t modeOfPermissions(std::uint32_t permissions) {
    // The masks are octal 444 and 222, so a right given to any of owner, group or others counts.
    // Octal 644 is 0x1A4 and gives 0x180, read and write; octal 444 gives 0x100, read only.
    return ((permissions & 0x124) ? hostModeRead : 0) | ((permissions & 0x92) ? hostModeWrite : 0);
}

} // namespace

// Every refusal returns while ok is still false, so callers must test ok and not the returned
// string. They call this without holding lock_, which is taken here for the folder.
std::string OrvVio::hostPath(std::uint32_t nameAddress, bool& ok) {
    ok = false;
    std::string name;
    if (!readTargetString(nameAddress, name) || name.empty())
        return {};
    const std::string path = platform::toHostPath(name);
    // The second test refuses names that begin with a drive, such as "C:".
    if (path.front() == '/' || (path.size() >= 2 && path[1] == ':'))
        return {};
    // Follows the depth part by part, since the final depth alone would not do: "a/../b" goes 1,
    // 0, 1 and passes, while "../a" would end at 0 but is refused at its first part. Empty parts
    // and "." leave the depth alone.
    int depth = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash, find gives npos and the minimum turns it into the end of the
        // name; start then becomes size + 1 and ends the loop.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (--depth < 0)
                return {};
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    ok = true;
    std::lock_guard guard(lock_);
    // With no folder set the name stays relative, and the host resolves it against its current
    // directory.
    return hostFolder_.empty() ? path : platform::joinFolder(hostFolder_, path);
}

// The lock covers just the lookup, so a slow read or write on the descriptor does not hold up
// other users of the table. An unknown handle gives -1.
int OrvVio::lookupFile(int handle) const {
    std::lock_guard guard(lock_);
    const auto it = files_.find(handle);
    return it != files_.end() ? it->second : -1;
}

// Closing and clearing share one lock, so no lookup can find a descriptor that is already closed.
void OrvVio::closeAllFiles() {
    std::lock_guard guard(lock_);
    for (const auto& [handle, descriptor] : files_)
        ::close(descriptor);
    files_.clear();
}

int OrvVio::hostOpen(std::uint32_t nameAddress, std::uint32_t flags, std::uint32_t mode) {
    bool ok;
    const std::string path = hostPath(nameAddress, ok);
    if (!ok)
        return -1;
    if ((flags & (ghsText | ghsBinary)) == 0)
        flags |= ghsBinary;
    // Without this, a file created with mode 0 would have no permissions even for its owner.
    if (mode == 0)
        mode = hostModeRead | hostModeWrite;
    int fd = ::open(path.c_str(), hostFlags(flags), hostMode(mode));
    // Handles 0 and 1 mean the console to the target; a file must never be handed out under them.
    if (fd >= 0 && fd < 2) {
        // open returns the lowest free number, which can be 0 or 1 when the host runs with those
        // closed. The duplicate gets the lowest free number from 2 up and stays close-on-exec; if
        // it fails, fd becomes -1 and the open fails.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 2);
        ::close(fd);
        fd = moved;
    }
    if (fd < 0)
        return -1;
    std::lock_guard guard(lock_);
    // The handle is the descriptor's own number, but calls go through this table, so a number the
    // program did not open is refused.
    files_[fd] = fd;
    return fd;
}

int OrvVio::hostClose(int handle) {
    std::lock_guard guard(lock_);
    const auto it = files_.find(handle);
    if (it == files_.end())
        return -1;
    const int descriptor = it->second;
    // The entry goes even if close then fails. Both steps happen under the lock, so an open that
    // is given the same number again can store its entry only after the old one is gone.
    files_.erase(it);
    return ::close(descriptor) == 0 ? 0 : -1;
}

int OrvVio::hostLseek(int handle, std::int32_t offset, int origin) {
    const int descriptor = lookupFile(handle);
    // The range check on origin also protects the index into whence below.
    if (descriptor < 0 || origin < 0 || origin > 2)
        return -1;
    const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t position = ::lseek(descriptor, offset, whence[origin]);
    // The reply is a 32-bit signed value, so a position above INT_MAX is answered as -1.
    return position < 0 || position > INT_MAX ? -1 : static_cast<int>(position);
}

IOrvEmu* OrvVio::currentEmulator() {
    std::lock_guard guard(lock_);
    return emulator_;
}

int OrvVio::hostWrite(int handle, std::uint32_t address, std::uint32_t count) {
    const int descriptor = lookupFile(handle);
    IOrvEmu* emulator = currentEmulator();
    if (descriptor < 0 || emulator == nullptr)
        return -1;
    // The number of bytes done is returned as an int, so the count is capped to what an int can
    // hold.
    count = std::min<std::uint32_t>(count, INT_MAX);
    // The buffer never exceeds hostStepBytes, whatever the target asks for; longer transfers go
    // through it in several steps.
    std::vector<std::uint8_t> buffer(std::min(std::max<std::uint32_t>(count, 2048), hostStepBytes));
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t step =
            std::min<std::uint32_t>(count - done, static_cast<std::uint32_t>(buffer.size()));
        // A step is read from the target in full before any of it goes to the file. If that read
        // fails the call gives -1, even when earlier steps were written.
        if (emulator->MemRead(0, 0, address + done, step, buffer.data()) != 0)
            return -1;
        std::uint32_t written = 0;
        // write may take fewer bytes than offered, so the rest of the step is offered again from
        // where it stopped.
        while (written < step) {
            const ssize_t n = ::write(descriptor, buffer.data() + written, step - written);
            // Bytes already in the file are reported in preference to the error: a failure after
            // 100 bytes returns 100, and only a failure before the first byte returns -1.
            if (n < 0)
                return done + written > 0 ? static_cast<int>(done + written) : -1;
            if (n == 0)
                return static_cast<int>(done + written);
            written += static_cast<std::uint32_t>(n);
        }
        done += step;
    }
    return static_cast<int>(done);
}

int OrvVio::hostRead(int handle, std::uint32_t address, std::uint32_t count) {
    const int descriptor = lookupFile(handle);
    IOrvEmu* emulator = currentEmulator();
    if (descriptor < 0 || emulator == nullptr)
        return -1;
    count = std::min<std::uint32_t>(count, INT_MAX);
    std::vector<std::uint8_t> buffer(std::min(std::max<std::uint32_t>(count, 2048), hostStepBytes));
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t step =
            std::min<std::uint32_t>(count - done, static_cast<std::uint32_t>(buffer.size()));
        const ssize_t n = ::read(descriptor, buffer.data(), step);
        // As in hostWrite, an error after some data returns the amount delivered so far.
        if (n < 0)
            return done > 0 ? static_cast<int>(done) : -1;
        if (n == 0)
            break;
        // Only the n bytes really read are copied, so target memory behind them keeps its
        // contents.
        if (emulator->MemWrite(0, 0, address + done, static_cast<std::uint32_t>(n), buffer.data()) != 0)
            return -1;
        done += static_cast<std::uint32_t>(n);
        // A short read means the end of the file, or a source such as a pipe with no more at the
        // moment; asking again could block.
        if (static_cast<std::uint32_t>(n) < step)
            break;
    }
    return static_cast<int>(done);
}

int OrvVio::hostRemove(std::uint32_t nameAddress) {
    bool ok;
    const std::string path = hostPath(nameAddress, ok);
    // ok is tested first, so a refused name never reaches unlink.
    return ok && ::unlink(path.c_str()) == 0 ? 0 : -1;
}

int OrvVio::hostRename(std::uint32_t oldAddress, std::uint32_t newAddress) {
    bool oldOk;
    bool newOk;
    const std::string from = hostPath(oldAddress, oldOk);
    const std::string to = hostPath(newAddress, newOk);
    // Both names must pass hostPath before anything is renamed, so neither the source nor the
    // destination can be a refused name.
    return oldOk && newOk && std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int OrvVio::hostAccess(std::uint32_t nameAddress, int mode) {
    bool ok;
    const std::string path = hostPath(nameAddress, ok);
    if (!ok)
        return -1;
    // Bit 2 asks for writing and bit 4 for reading, so 6 asks for both. Other bits are ignored: a
    // mode of 0 or 1 tests only that the file exists.
    const int how = ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
    return ::access(path.c_str(), how == 0 ? F_OK : how) == 0 ? 0 : -1;
}

// What one system call gives back: the value for R0 and what the stop becomes; a stopped call returns
// its result at once and leaves R0 as it is.
struct OrvVio::GhsReply {
    // The handlers fill these fields by position, so their order matters: GhsReply{n} sets R0
    // alone and keeps the normal return, while {0, n, true} ends the call with n as its result.
    std::int32_t value = 0;
    std::int32_t result = ORV_VIO_RETURN;
    bool stopped = false;
};

// Reads the registers, finds the handler for the code in R0, runs it and puts its value back into
// R0. Negative results tell the failures apart: -1 to -3 come from reading the registers and -4
// means an unknown code.
std::int32_t OrvVio::handleGhsSyscall() {
    IOrvEmu* emulator;
    {
        std::lock_guard guard(lock_);
        emulator = emulator_;
    }
    // Registers the call does not announce are not read and stay 0 for the handler.
    std::uint32_t reg[4] = {};
    if (const std::int32_t failed = readGhsRegisters(emulator, reg))
        return failed;
    const std::uint32_t call = reg[0];
    const GhsHandler handler = ghsHandler(call);
    if (handler == nullptr) {
        char text[80];
        std::snprintf(text, sizeof text, "VIOGHS: Unhandled SYSCALL code in R0 (0x%X)- execution stopped",
                      call);
        setError(text);
        return -4;
    }
    const GhsReply reply = handler(*this, reg);
    if (reply.stopped)
        return reply.result;
    const std::uint32_t r0Index = 0;
    // R0 is written only when the value differs from the call code it still holds. A failure of -1
    // reaches the target as 0xFFFFFFFF.
    if (static_cast<std::uint32_t>(reply.value) != reg[0]) {
        const auto written = static_cast<std::uint32_t>(reply.value);
        emulator->CpuRegListSet(1, &r0Index, &written);
    }
    return reply.result;
}

// R0 says the call and how many registers it takes; exit always takes its code in R1.
std::int32_t OrvVio::readGhsRegisters(IOrvEmu* emulator, std::uint32_t (&reg)[4]) {
    const std::uint32_t r0Index = 0;
    if (emulator == nullptr || emulator->CpuRegListGet(1, &r0Index, &reg[0]) != 0) {
        setError("VIOGHS: Cannot read register R0");
        return -1;
    }
    const std::uint32_t call = reg[0];
    // Bits 16 to 19 hold the count, R0 included: 0x30004 gives 3, so the loop below fetches R1 and
    // R2.
    std::uint32_t count = (call >> 16) & 0xF;
    // The field can say up to 15, but reg has room for four.
    if (count > 4) {
        setError("VIOGHS: Wrong number of registers in R0");
        return -2;
    }
    // Code 2 has 0 in the count bits, so without this the exit code in R1 would not be fetched.
    if (call == 2)
        count = std::max<std::uint32_t>(count, 2);
    for (std::uint32_t i = 1; i < count; ++i) {
        if (emulator->CpuRegListGet(1, &i, &reg[i]) != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "VIOGHS: Cannot read register R%u", i);
            setError(text);
            return -3;
        }
    }
    return 0;
}

OrvVio::GhsHandler OrvVio::ghsHandler(std::uint32_t call) {
    using Reg = const std::uint32_t*;
    // The whole of R0 is compared, register count included, so 0x30004 and 0x40004 are separate
    // entries although both open a file.
    static const std::pair<std::uint32_t, GhsHandler> handlers[] = {
        {2, [](OrvVio& vio, Reg reg) { return vio.ghsExit(reg); }},
        {0xE,
         [](OrvVio&, Reg) {
             // The time is cut to its low 32 bits. From 2038 on it is negative as a signed number,
             // but the target still reads the right value as unsigned.
             return GhsReply{static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)))};
         }},
        {0x10, [](OrvVio&, Reg) { return GhsReply{0}; }},
        {0x14, [](OrvVio&, Reg) { return GhsReply{0}; }},
        {0x20005,
         [](OrvVio& vio, Reg reg) { return GhsReply{vio.hostClose(static_cast<std::int32_t>(reg[1]))}; }},
        {0x20008, [](OrvVio& vio, Reg reg) { return GhsReply{vio.hostRemove(reg[1])}; }},
        {0x30004,
         [](OrvVio& vio, Reg reg) {
             // This form passes no permissions, so a created file gets read and write; the
             // four-register form takes them from R3.
             return GhsReply{vio.hostOpen(reg[1], reg[2], hostModeRead | hostModeWrite)};
         }},
        {0x30006, [](OrvVio& vio, Reg reg) { return vio.ghsCreateFile(reg); }},
        {0x30009, [](OrvVio& vio, Reg reg) { return GhsReply{vio.hostRename(reg[1], reg[2])}; }},
        {0x3000B,
         [](OrvVio& vio, Reg reg) { return GhsReply{vio.hostAccess(reg[1], static_cast<int>(reg[2]))}; }},
        {0x40000, [](OrvVio& vio, Reg reg) { return vio.ghsRead(reg); }},
        {0x40001, [](OrvVio& vio, Reg reg) { return vio.ghsWrite(reg); }},
        {0x40004, [](OrvVio& vio,
                     Reg reg) { return GhsReply{vio.hostOpen(reg[1], reg[2], modeOfPermissions(reg[3]))}; }},
        {0x40007,
         [](OrvVio& vio, Reg reg) {
             // The offset is signed: 0xFFFFFFFC in R2 moves back by 4 bytes.
             return GhsReply{vio.hostLseek(static_cast<std::int32_t>(reg[1]),
                                           static_cast<std::int32_t>(reg[2]), static_cast<int>(reg[3]))};
         }},
    };
    for (const auto& [code, handler] : handlers)
        if (code == call)
            return handler;
    return nullptr;
}

OrvVio::GhsReply OrvVio::ghsExit(const std::uint32_t* reg) {
    const auto r1 = static_cast<std::int32_t>(reg[1]);
    {
        char text[64];
        std::snprintf(text, sizeof text, "VIOGHS: 'exit(%d)' called - end of program", r1);
        setError(text);
    }
    // Files the program left open are closed here, and their handles are unknown from then on.
    closeAllFiles();
    return GhsReply{1, ORV_VIO_PROGRAM_END};
}

// creat(): the permissions choose both the mode and how the file is opened.
OrvVio::GhsReply OrvVio::ghsCreateFile(const std::uint32_t* reg) {
    const std::uint32_t mode = modeOfPermissions(reg[2]);
    // Octal 644 opens the file with 0x302 and octal 200 with 0x301, both emptying it. Permissions
    // without write give ghsCreate alone, which opens for reading and leaves an existing file's
    // contents.
    const std::uint32_t flags = mode == (hostModeRead | hostModeWrite)
                                    ? ghsReadWrite | ghsCreate | ghsTruncate
                                : (mode & hostModeWrite) ? ghsWriteOnly | ghsCreate | ghsTruncate
                                                         : ghsCreate;
    return GhsReply{hostOpen(reg[1], flags, mode)};
}

// Handle 0 is the console: nothing typed reads as a failed call.
OrvVio::GhsReply OrvVio::ghsRead(const std::uint32_t* reg) {
    const auto r1 = static_cast<std::int32_t>(reg[1]);
    if (r1 == 0) {
        const int n = consoleRead(reg[2], static_cast<std::int32_t>(reg[3]));
        // A negative count stops the call with that number as its result and leaves R0 alone.
        if (n < 0)
            return GhsReply{0, n, true};
        return GhsReply{n > 0 ? n : -1};
    }
    return GhsReply{hostRead(r1, reg[2], reg[3])};
}

// Handle 1 is the console, which takes the whole count.
OrvVio::GhsReply OrvVio::ghsWrite(const std::uint32_t* reg) {
    const auto r1 = static_cast<std::int32_t>(reg[1]);
    if (r1 == 1) {
        // n serves only to detect a failure; the reply is the count from R3.
        const int n = printTargetText(reg[2], static_cast<std::int32_t>(reg[3]));
        if (n < 0)
            return GhsReply{0, n, true};
        return GhsReply{static_cast<std::int32_t>(reg[3])};
    }
    return GhsReply{hostWrite(r1, reg[2], reg[3])};
}
