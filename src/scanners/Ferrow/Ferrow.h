#pragma once
// The FST converter: reads one symbol file, or a bank list of them, into the FST tables, finishes them
// and writes the OXF text. One object holds the state of a whole conversion; the library keeps one for
// its load, tests make their own.

#include "FstTables.h"

#include <array>
#include <functional>
#include <string>

namespace ferrow {

constexpr const char* kVersion = "1.05";

// What the 2500AD C reader keeps from one input file to the next of a conversion.
struct CFileRun {
    // Structures met by tag: a 20-byte type record, the tag, an updated flag, 56 bytes each.
    PagedBuffer structures;
    uint32_t nextType = fst::kFirstUserType;
    uint16_t functionType = 0;
    // Pointers to the basic types, one to three levels deep; 0 until made.
    std::array<std::array<uint16_t, 3>, 13> pointers{};
    int addressCode = 0;

    void reset() {
        structures.release();
        nextType = fst::kFirstUserType;
        functionType = 0;
        pointers = {};
        addressCode = 0;
    }
};

class Ferrow {
public:
    Ferrow();

    // Null on success, else the converter's error text. A fatal error of a reader ends the conversion
    // here with its message, after the clean-up that the message's reader asked for.
    const char* Convert(const char* keyText, const char* input, const char* oxfName, int testLevel);

    // One input file of the conversion; n counts the files of a bank list from 0.
    void compile_input(const std::string& file, const std::string& key, int n);
    // One option word of a bank list ("/Zicb8", "-LASM", ...).
    void apply_option(const std::string& word);
    // The bank list's lines; false when the file cannot be opened.
    bool read_bank_list(const std::string& path);

    fst::FstTables tables;
    std::string processor = "Z8";
    std::string key;
    std::string fileName;  // the current input, upper-cased as the messages show it
    std::string inputName; // the current input as given, which its companion files are named after
    CFileRun cRun;
    int bank = 0;
    // Frees a reader's own tables before a fatal error unwinds.
    std::function<void()> cleanup;
    // The file the entry is writing (the saved FST image in verbose mode), deleted after a fatal error.
    std::string outputName;

private:
    const char* convert(const char* keyText, const char* input, const char* oxfName);
    void save_image(const std::string& oxfName);
    // The PLC symbol file reads its sections from the linker's map file beside it.
    void compile_plc_with_map(const std::string& file);

    std::string message_;
};

// The file named like `file` with the extension ext, found whatever the case of its extension.
std::string companion_file(const std::string& file, const char* ext);

// The COMPILER attribute of a format key.
const char* compiler_name(const std::string& key);

// The library's one converter.
Ferrow& library();

} // namespace ferrow
