#pragma once
// A small program's symbols written as a compiler's OXF file and converted into a symbol database by the
// converter, as a program of the families without a simulator reaches the debugger: functions with their
// call attribute (type 100 near, 101 far) and the frame information of the symbol-directed families.

#include "TempFolder.h"
#include "ToolOutput.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

class OxfStackProgram {
public:
    // The type column of a function symbol: the first two types of the file.
    static constexpr std::uint32_t nearFn = 100, farFn = 101;

    OxfStackProgram() {
        text_ = "Module.0{\r\nname=\"stack\";\r\nlanguage=c;\r\n}\r\n"
                "Type.0{\r\nkind=function;\r\ntype=int;\r\n}\r\n"
                "Type.1{\r\nkind=function;\r\ntype=int;\r\nattributes=2;\r\n}\r\n";
    }
    void function(std::uint32_t address, const std::string& name, std::uint32_t type,
                  std::uint32_t attributes = 0) {
        symbol(address, name, "@Type." + std::to_string(type - nearFn),
               attributes != 0 ? "Attributes=" + hex(attributes) + ";\r\n" : "");
    }
    // A function without type information, as an assembler module gives it.
    void untyped(std::uint32_t address, const std::string& name) { symbol(address, name, "label", ""); }
    void data(std::uint32_t address, const std::string& name) { symbol(address, name, "int", ""); }

    // The database file, empty when the converter failed.
    std::string convert(const TempFolder& folder) const {
        const std::string oxf = folder.file("stack.oxf"), database = folder.file("stack.kdb");
        std::ofstream(oxf, std::ios::binary) << text_;
        bool ok = false;
        captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", "-q", "-c", "-o", database, oxf}, &ok);
        return ok ? database : std::string();
    }

private:
    static std::string hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", value);
        return text;
    }
    void symbol(std::uint32_t address, const std::string& name, const std::string& type,
                const std::string& more) {
        text_ += "Symbol." + std::to_string(symbols_++) + "{\r\nname=\"" + name +
                 "\";\r\naddress=" + hex(address) + ";\r\ntype=" + type + ";\r\n" + more + "}\r\n";
    }

    std::string text_;
    int symbols_ = 0;
};
