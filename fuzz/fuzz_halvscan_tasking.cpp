// A damaged TASKING IEEE-695 file through the reader and the OXF text written while it reads: every
// input is converted or ends in the reader's message, and nothing reads past the file's bytes.

#include "OxfWriter.h"
#include "TaskingReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    halvscan::HalvscanTables t;
    t.set_printer([](std::string_view) {});
    // The last byte chooses the test level, so that the verbose lines and finishing are read too.
    t.options.verbose = size > 0 && (data[size - 1] & 1);
    t.setOutputName("/dev/null");
    try {
        t.start_image();
        if (!t.outHeader(144))
            return 0;
        halvscan::compile_tasking_ieee695(t, std::vector<uint8_t>(data, data + size), "FUZZ.ABS");
        t.outFinish();
        if (t.options.verbose) {
            t.finish_tables();
            t.store_basic_sizes();
            t.write_header();
        }
    } catch (const fst::FstFatal&) {
        CloseOxfOutput();
    }
    return 0;
}
