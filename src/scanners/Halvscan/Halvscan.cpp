#include "Halvscan.h"

#include "FstFileNames.h"
#include "OxfWriter.h"
#include "TaskingReader.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace halvscan {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr const char* kNoMemory = "Error: not enough memory\n";

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The converter prints the message on a line of its own.
std::string without_line_ends(std::string text) {
    size_t first = text.find_first_not_of('\n');
    size_t last = text.find_last_not_of('\n');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

int tasking_check(const char* input) {
    // Only files are read, and the image written only in place of a file: a FIFO would hold the
    // converter until something wrote to it or read from it.
    File file(input ? platform::openFileStream(input, "rb") : nullptr);
    if (!file)
        return 0;
    uint8_t b[7] = {};
    if (std::fread(b, 1, sizeof b, file.get()) < sizeof b)
        return 0;
    if (b[0] != 0xE0)
        return 0;
    return (b[1] == 3 && std::memcmp(b + 2, "TRI", 3) == 0) ||
           (b[1] == 5 && std::memcmp(b + 2, "80166", 5) == 0);
}

std::string fst_file_name(const std::string& input) {
    std::string name = fst::set_extension(input, "FST");
    // An input that is itself an FST file must never be overwritten or deleted by its own image.
    return strcasecmp(name.c_str(), input.c_str()) == 0 ? std::string() : name;
}

Halvscan& library() {
    static Halvscan halvscan;
    return halvscan;
}

void Halvscan::on_break() {
    if (HalvscanTables* t = tables_.get())
        t->abort = true;
}

const char* Halvscan::Convert(const char* input, const char* oxfName, int testLevel) {
    tables_ = std::make_unique<HalvscanTables>();
    tables_->options.verbose = testLevel != 0;
    if (printer_)
        tables_->set_printer(printer_);
    // The message goes back to the converter, which prints it once and ends.
    tables_->set_fatal_handler([](const std::string&) {});
    fstName_.clear();
    try {
        return convert_tasking(input ? input : "", oxfName ? oxfName : "");
    } catch (const fst::FstFatal& fatal) {
        // The converter drops the unfinished OXF file; the FST image of this input goes too.
        CloseOxfOutput();
        if (!fstName_.empty())
            std::remove(fstName_.c_str());
        message_ = without_line_ends(fatal.what());
        return message_.c_str();
    }
}

const char* Halvscan::convert_tasking(const std::string& input, const std::string& oxfName) {
    HalvscanTables& t = *tables_;
    fileName_ = upper(input);
    fstName_ = fst_file_name(input);
    t.start_image();

    std::vector<uint8_t> bytes;
    {
        File file(platform::openFileStream(input, "rb"));
        if (!file)
            t.fatal_error("Error: cannot open object/symbol file\n");
        if (std::fseek(file.get(), 0, SEEK_END) != 0)
            t.fatal_error("%s", kNoMemory);
        long length = std::ftell(file.get());
        // Offsets inside the file are 32 bits wide.
        if (length < 0 || static_cast<unsigned long>(length) > UINT32_MAX ||
            std::fseek(file.get(), 0, SEEK_SET) != 0)
            t.fatal_error("%s", kNoMemory);
        bytes.resize(static_cast<size_t>(length));
        if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
            t.fatal_error("%s", kNoMemory);
    }

    t.setOutputName(oxfName);
    if (!t.outHeader(kVersion))
        return "Cannot create OXF file";
    compile_tasking_ieee695(t, std::move(bytes), fileName_);
    if (!t.outFinish())
        return "Cannot create OXF file";
    if (t.options.verbose)
        save_image();
    return nullptr;
}

void Halvscan::save_image() {
    HalvscanTables& t = *tables_;
    t.finish_tables();
    t.store_basic_sizes();
    t.write_header();
    if (fstName_.empty())
        return;
    File file(platform::openFileStream(fstName_, "wb"));
    if (!file)
        t.fatal_error("Error: cannot open output file\n");
    if (!t.image.save(file.get()) || std::fclose(file.release()) != 0)
        t.fatal_error("Error: cannot write to output file\n");
    t.print("\nFile %s created.\n\n", fstName_.c_str());
}

} // namespace halvscan
