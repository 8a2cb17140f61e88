/*
 * Runs a conversion from a compiler's symbol file to an OXF file, with an FST image in between.
 * Convert guards the run and turns a fatal error into returned text; convert fills the tables from
 * one input or a bank list, completes the image and writes the OXF. compile_input picks the reader
 * by format key and, for formats with separate code, reads the HEX file after the symbols. The
 * steps share the tables, the input buffer and the current key and file names, so one conversion
 * must end before the next begins.
 */
#include "Ferrow.h"

#include "CodReader.h"
#include "FstFileNames.h"
#include "FstToOxf.h"
#include "HexReader.h"
#include "Ieee695Readers.h"
#include "OxfWriter.h"
#include "SymbolFileReaders.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <strings.h>

namespace ferrow {

namespace {

std::string upper(std::string text) {
    // The character goes through unsigned char because toupper is undefined for negative values,
    // which bytes above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool sameKey(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The result of fclose is lost here, so code that must know whether its data reached the file
// closes it by hand.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// A companion file is named like the input with another extension, in whatever case its tool wrote it.
std::string companion_file(const std::string& file, const char* ext) {
    // The exact name wins; otherwise the folder is searched for the same stem, matched by case,
    // with the extension in any case. For "proj/Main.OBJ" and "MAP", "proj/Main.map" is accepted
    // but "proj/MAIN.map" is not. With no match the exact name is returned, and the caller's own
    // open reports the failure.
    std::string exact = fst::set_extension(file, ext);
    std::error_code error;
    if (std::filesystem::exists(exact, error))
        return exact;
    std::filesystem::path wanted(exact);
    std::filesystem::path folder = wanted.has_parent_path() ? wanted.parent_path() : ".";
    std::string stem = wanted.stem().string();
    // With the error code passed in, a folder that can't be opened gives an empty loop instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::filesystem::path name = entry.path().filename();
        if (name.stem() == stem && strcasecmp(name.extension().c_str(), wanted.extension().c_str()) == 0)
            return wanted.has_parent_path() ? (folder / name).string() : name.string();
    }
    return exact;
}

namespace {

void load(fst::FstTables& tables, const std::string& file, const char* openError) {
    // Only files are read, and the image written only in place of a file: a FIFO would hold the
    // converter until something wrote to it or read from it.
    File input(platform::openFileStream(file, "rb"));
    if (!input)
        tables.fatal_error("%s", openError);
    if (!tables.input.load(input.get()))
        tables.fatal_error("Error: not enough memory\n");
    tables.inputLength = tables.input.size();
}

} // namespace

// Gives the text for the COMPILER attribute. A key can be convertible without being listed, as
// MICROTEK is, and then yields "unknown".
const char* compiler_name(const std::string& key) {
    static constexpr struct {
        const char* key;
        const char* compiler;
    } kCompilers[] = {{"2500AD", "2500AD"},
                      {"PLCIEEE695", "PLC"},
                      {"PLC", "PLC"},
                      {"COD", "ByteCraft"},
                      {"MUFOM", "ZiLOG"}};
    for (const auto& c : kCompilers)
        if (sameKey(key, c.key))
            return c.compiler;
    return "unknown";
}

Ferrow::Ferrow() {
    // The hook is looked up when the error happens, so it may be set or replaced after
    // construction. The handler captures this object's address, which must therefore stay the
    // same.
    tables.set_fatal_handler([this](const std::string&) {
        if (cleanup)
            cleanup();
    });
}

Ferrow& library() {
    static Ferrow ferrow;
    return ferrow;
}

// Returns null on success and an error text otherwise. The text of a fatal error lives in
// message_, so the pointer holds only until that string changes again.
const char* Ferrow::Convert(const char* keyText, const char* input, const char* oxfName, int testLevel) {
    tables.options.verbose = testLevel != 0;
    processor = upper(processor);
    tables.print("FST converter version %s is running ...\n", kVersion);
    try {
        return convert(keyText ? keyText : "", input ? input : "", oxfName ? oxfName : "");
    } catch (const fst::FstFatal& fatal) {
        // What a fatal error leaves behind is removed here, and its message goes back to the converter,
        // which reports it and ends; a library never ends the process that loaded it.
        if (!outputName.empty())
            std::remove(outputName.c_str());
        // The exception skipped the release at the end of compile_input, so the buffer is freed
        // here.
        tables.input.release();
        message_ = fatal.what();
        // Newlines are stripped from both ends, as the messages are worded for printing. The empty
        // test comes first because front and back need at least one character.
        while (!message_.empty() && (message_.back() == '\n' || message_.front() == '\n')) {
            if (message_.back() == '\n')
                message_.pop_back();
            else
                message_.erase(0, 1);
        }
        return message_.c_str();
    }
}

const char* Ferrow::convert(const char* keyText, const char* input, const char* oxfName) {
    std::string output = oxfName;
    // Bank mode needs the '@' on both names; with it on just one, that name is used as it stands.
    // Empty names reach this test as a NUL character.
    if (input[0] == '@' && output[0] == '@') {
        output.erase(0, 1);
        // read_bank_list is given only the path, so the key has to be in place before the call.
        key = keyText;
        if (!read_bank_list(input + 1))
            return "Cannot open bank definition file";
    } else {
        compile_input(input, keyText, 0);
    }
    // The image is completed before either save_image or fst_to_oxf uses it.
    tables.finish_tables();
    tables.store_basic_sizes();
    tables.write_header();
    if (tables.options.verbose)
        save_image(output);

    if (!OpenOxfOutput(output.c_str()))
        return "Cannot create OXF file";
    WriteOxfAttrib("DLL_Version", kVersion);
    WriteOxfAttrib("CPU", processor.c_str());
    WriteOxfAttrib("COMPILER", compiler_name(keyText));
    WriteOxfAttrib("HLLFORMAT", keyText);
    // The two results are kept apart so that the output is closed even when the conversion fails;
    // a failed close also counts as an error.
    bool written = fst_to_oxf(tables.image) != 0;
    bool closed = CloseOxfOutput();
    return written && closed ? nullptr : "Error generating OXF file";
}

// The folder is cut off, so the image lands in the current directory: "out/demo.oxf" gives
// "demo.FST". outputName is set before the file is opened, which lets Convert remove a partly
// written image.
void Ferrow::save_image(const std::string& oxfName) {
    size_t slash = oxfName.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? oxfName : oxfName.substr(slash + 1);
    outputName = fst::set_extension(name, "FST");
    File file(platform::openFileStream(outputName, "wb"));
    if (!file)
        tables.fatal_error("Error: cannot open output file\n");
    if (!tables.image.save(file.get()))
        tables.fatal_error("Error: cannot write to output file\n");
    // Buffered data may fail to be written only at the close, so its result is checked. release()
    // gives up ownership first, or the file would be closed twice.
    if (std::fclose(file.release()) != 0)
        tables.fatal_error("Error: cannot write to output file\n");
    tables.print("File %s created.\n", outputName.c_str());
}

// The map has to be in memory before compile_plc runs and is dropped once it returns.
void Ferrow::compile_plc_with_map(const std::string& file) {
    File map(platform::openFileStream(companion_file(file, "MAP"), "rb"));
    if (!map)
        tables.fatal_error("Error: cannot open map file\n");
    if (!tables.map.load(map.get()))
        tables.fatal_error("Error: not enough memory\n");
    map.reset();
    compile_plc(*this);
    tables.map.release();
}

// Reads one input into the tables. An n of 0 starts a new image, while any other value adds to the
// present one. Files are opened by the name as given, since the upper-cased fileName may not exist
// where case matters.
void Ferrow::compile_input(const std::string& file, const std::string& keyText, int n) {
    key = keyText;
    fileName = upper(file);
    inputName = file;
    if (n == 0) {
        cRun.reset();
        // The family test relies on Convert having upper-cased the processor: a name containing
        // "51" gives 1, exactly "Z8" gives 3, others 0. The COD reader later sets 3 regardless.
        tables.start_image();
        // The processor decides the family: an 8051 has its banks filtered by the bank masks.
        tables.header.family = processor.find("51") != std::string::npos ? 1 : processor == "Z8" ? 3 : 0;
    }
    load(tables, file, "Error: cannot open object/symbol file\n");
    const bool withHex = sameKey(key, "2500AD") || sameKey(key, "MICROTEK") || sameKey(key, "PLC");
    std::string hex;
    if (withHex) {
        hex = companion_file(file, "HEX");
        // Missing code is found before the symbols are read, not after.
        if (File probe{platform::openFileStream(hex, "rb")}; !probe)
            tables.fatal_error("Error: cannot open hex/code file\n");
    }
    // Keys are compared whole, so "PLC" does not catch "PLCIEEE695" whatever the order of the
    // tests.
    if (sameKey(key, "COD"))
        compile_cod(*this);
    else if (sameKey(key, "2500AD"))
        compile_2500ad(*this);
    else if (sameKey(key, "MICROTEK"))
        compile_microtek(*this);
    else if (sameKey(key, "PLCIEEE695"))
        compile_plc_ieee695(*this);
    else if (sameKey(key, "MUFOM"))
        compile_mufom(*this);
    else if (sameKey(key, "PLC"))
        compile_plc_with_map(file);
    else
        tables.fatal_error("Error: unknown %s file format\n", key.c_str());
    // The input buffer serves both files, so the symbols are released before the code is loaded.
    // fileName moves on to the HEX file, while inputName keeps the symbol file.
    if (withHex) {
        tables.input.release();
        load(tables, hex, "Error: cannot open hex/code file\n");
        fileName = upper(hex);
        compile_hex(*this);
    }
    tables.input.release();
}

} // namespace ferrow
