// The emulator learns where a configuration variable lives and what it holds through parameters of its
// own, N"Addr" and N"Value", which follow the expression the user gave as N.

#include <strings.h>

#include <cstdio>
#include <string>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivExpr/KivEval.h"
#include "KivManager/KivTargetOrvEmuConfig.h"
#include "core/KivGate.h"
#include "interfaces/IOrvInterface.h"

namespace {

std::string hexText(const char* format, const char* space, std::uint32_t value) {
    char text[128] = {};
    if (space != nullptr)
        std::snprintf(text, sizeof text, format, space, static_cast<unsigned long>(value));
    else
        std::snprintf(text, sizeof text, format, static_cast<unsigned long>(value));
    return text;
}

// The address as the emulator reads it back: the space's name in brackets when the space has one.
std::string addressText(KivEval& evaluator, const char* expression) {
    CpuAddress address{};
    if (evaluator.evaluateAddr(expression, address) != 0)
        return {};
    std::string space;
    if (KivKey<CpuAddressUniverse> universe{evaluator.addrUniv()})
        if (const CpuAddressSpace* found = universe->getSpace(address.space))
            space = found->getDescription();
    return space.empty() ? hexText("0x%lx", nullptr, address.value)
                         : hexText("(%s)0x%lx", space.c_str(), address.value);
}

std::string valueText(KivEval& evaluator, const char* expression) {
    std::uint32_t value = 0;
    if (evaluator.evaluate(expression, value) != 0)
        return {};
    return hexText("0x%lx", nullptr, value);
}

// Only a parameter the emulator has is mirrored, and only when the text differs in more than letter
// case, so an unchanged value costs the emulator nothing.
void mirror(IOrvIParam& emulator, const std::string& parameter, const std::string& text) {
    char current[ORV_TEXT_BUFFER_SIZE] = {};
    if (emulator.ParamGetValue(parameter.c_str(), current) != 0 && strcasecmp(current, text.c_str()) != 0)
        emulator.ParamSet(parameter.c_str(), text.c_str());
}

} // namespace

void KivTargetOrvEmuConfig::syncConfigVariables(IOrvIParam* emulator, KivEval* evaluator, const DefTree* tree,
                                                DefHandle record) {
    if (emulator == nullptr || evaluator == nullptr || tree == nullptr || record == 0)
        return;
    const DefHandle params = tree->findField(record, "ConfigParam");
    if (params == 0 || !DefTree::isRecord(params))
        return;
    for (DefHandle variable = tree->findField(params, "Variable"); variable != 0;
         variable = tree->getNextSame(variable)) {
        if (!DefTree::isRecord(variable))
            continue;
        const std::string name = defGetText(*tree, variable, "Name", "");
        if (name.empty())
            continue;
        char expression[ORV_TEXT_BUFFER_SIZE] = {};
        const bool known = emulator->ParamGetValue(name.c_str(), expression) != 0;
        mirror(*emulator, name + "Addr", known ? addressText(*evaluator, expression) : std::string());
        mirror(*emulator, name + "Value", known ? valueText(*evaluator, expression) : std::string());
    }
}
