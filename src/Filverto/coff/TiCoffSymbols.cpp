// Symbol records of the TI COFF walk: functions, labels, typedefs, stack and register variables,
// statics and externals.

#include "Filverto/coff/TiCoffConverter.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

bool validName(const char* name) {
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_' && !(p == name && c == '$'))
            return false;
    }
    return true;
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

bool TiCoffConverter::unifiedAddressSpace() const {
    const TiTargetFlags& f = header_.targetFlags();
    return f.c3x || f.arm || f.c28x;
}

std::string TiCoffConverter::bankPrefix(const TiCoffSymbol& symbol) const {
    const std::uint16_t bank = symbol.bankIndex();
    if (bank == 0xFFFF)
        return "";
    char text[24];
    std::snprintf(text, sizeof text, "bank 0x%04x ", unsigned(bank & 0x7FFF));
    return text;
}

bool TiCoffConverter::inCodeSection(const TiCoffSymbol& symbol) {
    const int section = symbol.sectionNumber();
    return section > 0 && header_.isCodeSection(std::uint16_t(section - 1));
}

void TiCoffConverter::writeSymbol(TiCoffSymbol& symbol, int kind) {
    const std::string type = typeName(symbol, kind);
    const std::string name = symbol.name(header_);
    const std::uint32_t value = symbol.value();
    const auto skipped = [&](const char* why) {
        out_.line(std::string("// Skipped ") + why + OxfQuoted(name) + "=" + oxfPadded(value));
    };
    if (!validName(name.c_str()) || startsWith(name.c_str(), "__") || name[0] == '.') {
        skipped("");
        return;
    }
    const TiTargetFlags& target = header_.targetFlags();
    if (target.arm) {
        if (kind == CoffKindLabel && walk_.currentBlock != -1) {
            skipped("label (inside of block) ");
            return;
        }
        if (type.empty()) {
            skipped("object without type ");
            return;
        }
        if (name == "$CODE16" || name == "$CODE32") {
            if (symbol.sectionNumber() == 1)
                codeAttributes_.add(value, name == "$CODE16" ? 2 : 1);
            else if (symbol.sectionNumber() == 2)
                codeAttributes_.add(value, 0x80);
            skipped("");
            return;
        }
    }
    if (target.c54x && (kind == CoffKindRegister || kind == CoffKindRegisterArgument) && value == 0)
        return;
    if (target.arm) {
        if (kind == CoffKindFunction && (name[0] == '$' || name[0] == '_')) {
            codeAttributes_.add(walk_.lastBlockBegin, name[0] == '$' ? 2 : 1);
            codeAttributes_.add(walk_.lastBlockEnd + 1, 0);
        } else if (kind == CoffKindLabel && startsWith(name.c_str(), "CON")) {
            codeAttributes_.add(value, 0x80);
            codeAttributes_.add(value + 4, 0);
            return;
        }
    }

    recordStart("Symbol", ++state_.symbolCounter);
    const bool stripped = (name[0] == '_' || name[0] == '$') && !walk_.endOfFunction;
    field("name", OxfQuoted(stripped ? name.substr(1) : name));
    const std::string banked = bankPrefix(symbol) + oxfPadded(value);
    const std::string codeAddress = (unifiedAddressSpace() ? "" : "code ") + banked;
    const std::string dataAddress = (unifiedAddressSpace() ? "" : "data ") + banked;
    const auto typeIfAny = [&] {
        if (!type.empty())
            field("type", type);
    };
    switch (kind) {
    case CoffKindFunction:
    case CoffKindLabel:
        if (!inCodeSection(symbol)) {
            typeIfAny();
            field("address", dataAddress);
            field("storageClass", "data");
        } else {
            field("type", kind == CoffKindLabel ? "label" : type.empty() ? "function" : type);
            field("address", codeAddress);
        }
        break;
    case CoffKindTypedef:
        typeIfAny();
        field("storageClass", "typedef");
        break;
    case CoffKindArgument:
    case CoffKindAuto: {
        // Wide enough that the step below cannot overflow on the most negative offset a file may hold.
        std::int64_t offset = std::int32_t(value);
        // Older compilers for these targets count stack offsets from one further on.
        if (target.c3x &&
            (compilerVersion_ == 0 || compilerVersion_ == 510 || (compilerVersion_ < 510 && offset < 0)))
            --offset;
        typeIfAny();
        field("address", "stack " + std::to_string(offset));
        field("storageClass", "auto");
        break;
    }
    case CoffKindRegister:
    case CoffKindRegisterArgument:
        typeIfAny();
        field("address", "reg " + std::to_string(value));
        field("storageClass", "auto");
        break;
    case CoffKindStatic:
        if (symbol.sectionNumber() == -1) {
            field("address", oxfPadded(value));
            field("storageClass", "const");
        } else if (inCodeSection(symbol)) {
            field("type", "label");
            field("address", codeAddress);
            field("storageClass", "static");
        } else {
            typeIfAny();
            field("address", dataAddress);
            field("storageClass", "static");
        }
        break;
    default: // an external
        if (inCodeSection(symbol)) {
            field("type", "label");
            field("address", codeAddress);
        } else {
            typeIfAny();
            field("address", dataAddress);
            field("storageClass", "data");
        }
        state_.moduleOverride = -1;
        break;
    }
    if (target.arm && ((kind == CoffKindFunction && walk_.functionAttributes != 0) || walk_.endOfFunction)) {
        field("Attributes", oxfHex(walk_.functionAttributes | (walk_.endOfFunction ? 0x40000014u : 0)));
        out_.line("    // stack_size");
        walk_.functionAttributes = 0;
    }
    if (kind != CoffKindFunction && state_.moduleOverride != -1)
        field("module", "@Module." + std::to_string(state_.moduleOverride));
    if (walk_.currentBlock != -1)
        field("block", "@Block." + std::to_string(walk_.currentBlock));
    out_.line("}");
}
