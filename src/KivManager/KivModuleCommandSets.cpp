#include "KivManager/KivModuleCommandSets.h"

#include <cstring>

#include "KivCommand/KivComParserBank.h"
#include "KivCommand/KivComParserBreak.h"
#include "KivCommand/KivComParserCpu.h"
#include "KivCommand/KivComParserMapper.h"
#include "KivCommand/KivComParserMem.h"

namespace {

// The module target drives banks in the short form: the emulator module does the bank switching.
constexpr std::uint32_t moduleBankMode = 2;

bool is(const KivChainRow& row, const char* suffix) {
    return std::strcmp(row.suffix, suffix) == 0;
}

} // namespace

KivComParser* makeModuleCommandSet(const KivChainRow& row, const std::string& name) {
    if (is(row, ".KivComParserCpu"))
        return new KivComParserCpu(name);
    if (is(row, ".KivComParserMem"))
        return new KivComParserMem(name);
    // ".KivComParserFileIO": LOAD, VERIFY and the code-image commands join here once their set exists.
    if (is(row, ".KivComParserBreak"))
        return new KivComParserBreak(name);
    if (is(row, ".KivComParserMapper"))
        return new KivComParserMapper(name);
    // The chain has this row only when the target made a bank manager.
    if (is(row, ".KivComParserBank"))
        return new KivComParserBank(name, moduleBankMode);
    return nullptr;
}
