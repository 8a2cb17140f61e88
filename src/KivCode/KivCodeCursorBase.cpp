/*
 * Finds a cursor's place between addresses and source lines through the symbol server's line
 * records. lineFind turns an address into the current file and line, and sourceLineAddress goes
 * the other way from the current file and line. Both hold a key on the symbol gate while they read
 * and report failure when it has no server.
 */
#include "KivCode/KivCodeCursorBase.h"

#include "KivCode/KivCode.h"

KivCodeCursorBase::KivCodeCursorBase(KivCode& code)
    : servers(code), source(code), disas(std::make_unique<KivCodeDisas>(code)) {
    textBuffer.reserve(1024);
    lineBuffer.reserve(512);
}

void KivCodeCursorBase::symbolCheck() {
    // The symbol server keeps its line index itself; what the cursor keeps of the symbols is the age
    // and the server it saw, so that a reload or a new server is noticed by the next positioning call.
    KivKey<KivSymBase> symbols{servers.symServer};
    if (symbols.get() != symbolsSeen_) {
        symbolsSeen_ = symbols.get();
        symAge = symbols ? symbols->getAge() : 0;
    } else if (symbols && symbols->getAge() > symAge) {
        symAge = symbols->getAge();
    }
}

std::optional<std::uint32_t> KivCodeCursorBase::linearOf(const CpuAddress& address) {
    KivKey<CpuAddressUniverse> universe{servers.addrUniv};
    if (!universe)
        return std::nullopt;
    return universe->getLinearAddress(address);
}

// The filter is tested before the file is opened, so -2 leaves source, file and line as they were.
// File and line change only once the open succeeds.
int KivCodeCursorBase::lineFind(const CpuAddress& address, int fileFilter) {
    symbolCheck();
    const std::optional<std::uint32_t> linear = linearOf(address);
    KivKey<KivSymBase> symbols{servers.symServer};
    if (!linear || !symbols)
        return -1;
    std::uint32_t record[kivdb::line::COLUMNS] = {};
    if (symbols->getLineAt(*linear, record) < 0)
        return -1;
    const int recordFile = static_cast<int>(record[kivdb::line::source]);
    if (fileFilter != -1 && recordFile != fileFilter)
        return -2;
    if (source.open(recordFile) < 0) {
        source.close();
        return -1;
    }
    line = static_cast<int>(record[kivdb::line::number]) - 1;
    file = recordFile;
    return 0;
}

bool KivCodeCursorBase::sourceLineAddress(CpuAddress& out) {
    out = emptyAddress;
    KivKey<KivSymBase> symbols{servers.symServer};
    if (!symbols || file < 0)
        return false;
    KivDbTable* lines = symbols->getTable(kivdb::LINE);
    std::uint32_t record[kivdb::line::COLUMNS] = {};
    const auto number = static_cast<std::uint32_t>(line + 1);
    if (symbols->getDb().find2(lines, kivdb::line::source, static_cast<std::uint32_t>(file),
                               kivdb::line::number, number, record) < 0 ||
        record[kivdb::line::source] != static_cast<std::uint32_t>(file) ||
        record[kivdb::line::number] != number)
        return false;
    const std::uint32_t typeSpace = record[kivdb::line::cpuTypeSpace];
    // The low half is the address type and the high half the space: 0x00020001 gives type 1, space
    // 2.
    out = {record[kivdb::line::cpuValue], static_cast<std::uint16_t>(typeSpace & 0xFFFF),
           static_cast<std::uint16_t>(typeSpace >> 16)};
    return true;
}
