#include "KivCommand/KivModuleCommandSets.h"

#include <cstring>
#include <map>
#include <mutex>

#include "KivCommand/KivComParserBank.h"
#include "KivCommand/KivComParserBreak.h"
#include "KivCommand/KivComParserCpu.h"
#include "KivCommand/KivComParserMapper.h"
#include "KivCommand/KivComParserMem.h"
#include "KivCommand/KivComParserTargetDep.h"

namespace {

// The module target drives banks in the short form: the emulator module does the bank switching.
constexpr std::uint32_t moduleBankMode = 2;

bool is(const KivChainRow& row, const char* suffix) {
    return std::strcmp(row.suffix, suffix) == 0;
}

struct Makers {
    std::mutex lock;
    std::map<std::string, KivComParserMaker> bySuffix;
};

Makers& makers() {
    static Makers registered;
    return registered;
}

KivComParser* makeRegistered(const KivChainRow& row, const std::string& name) {
    KivComParserMaker maker = nullptr;
    {
        Makers& registered = makers();
        std::lock_guard lock(registered.lock);
        if (auto found = registered.bySuffix.find(row.suffix); found != registered.bySuffix.end())
            maker = found->second;
    }
    return maker != nullptr ? maker(name) : nullptr;
}

} // namespace

KivComParser* makeModuleCommandSet(const KivChainRow& row, const std::string& name) {
    if (is(row, ".KivComParserCpu"))
        return new KivComParserCpu(name);
    if (is(row, ".KivComParserMem"))
        return new KivComParserMem(name);
    if (is(row, ".KivComParserBreak"))
        return new KivComParserBreak(name);
    if (is(row, ".KivComParserMapper"))
        return new KivComParserMapper(name);
    // The chain has this row only when the target made a bank manager.
    if (is(row, ".KivComParserBank"))
        return new KivComParserBank(name, moduleBankMode);
    // Only a processor whose definition lists its own commands has this row.
    if (is(row, ".KivComParserTargetDep"))
        return new KivComParserTargetDep(name);
    return makeRegistered(row, name);
}

void registerModuleCommandSet(const std::string& suffix, KivComParserMaker maker) {
    Makers& registered = makers();
    std::lock_guard lock(registered.lock);
    if (maker != nullptr)
        registered.bySuffix[suffix] = maker;
    else
        registered.bySuffix.erase(suffix);
}
