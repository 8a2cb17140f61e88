#pragma once
// The IEEE-695 converter for the TASKING tool chains: reads one absolute file into memory, writes its
// OXF text while reading it and, with a test level, keeps the FST image beside the input.

#include "HalvscanOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvscan {

constexpr unsigned kVersion = 144;

// 1 when the file begins like a TASKING IEEE-695 file for the TriCore or the C166, else 0.
int tasking_check(const char* input);

// The FST image's file name for an input: its extension replaced by "FST", or empty when that would
// name the input itself.
std::string fst_file_name(const std::string& input);

class Halvscan {
public:
    // Null on success, else the converter's error text; a fatal error of the reader ends the
    // conversion here after its clean-up.
    const char* Convert(const char* input, const char* oxfName, int testLevel);

    // Where the messages go; standard output unless a test takes them.
    void set_printer(fst::FstTables::Printer printer) { printer_ = std::move(printer); }
    // The tables of the latest conversion, for tests that look at what it stored.
    HalvscanTables* tables() { return tables_.get(); }
    // The abort flag of the running conversion, set from the interrupt handler.
    void on_break();

private:
    const char* convert_tasking(const std::string& input, const std::string& oxfName);
    void save_image();

    std::unique_ptr<HalvscanTables> tables_;
    fst::FstTables::Printer printer_;
    std::string fileName_; // the input upper-cased, as the messages show it
    std::string fstName_;
    std::string message_;
};

// The library's one converter.
Halvscan& library();

} // namespace halvscan
