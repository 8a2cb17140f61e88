// OXF text read while it is written (or once it is, as the input says), against the same text read
// whole: the text reaches its file in chunks cut where the input says, and both readings must end
// alike, with the same rows or the same message on the same line.

#include "FuzzSupport.h"
#include "QuietKivDb.h"

#include "Filverto/KivDbMk.h"
#include "Filverto/OxfFollower.h"
#include "Filverto/OxfParser.h"
#include "Filverto/OxfReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string written(KivDbMk& database, const std::string& name) {
    database.finish(0);
    const std::string path = fuzz::scratchFile(name);
    if (database.write(path) < 0)
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietKivDb();
    if (size < 2)
        return 0;
    // The first two bytes say where the text is cut into three chunks.
    const char* text = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;
    const std::size_t first = length * data[0] / 256, second = first + (length - first) * data[1] / 256;

    KivDbMk whole("KivSymBase");
    whole.addName("");
    OxfDatabaseSink sink(whole);
    OxfParser parser(text, length, &sink);
    const char* message = "";
    while (message && !*message)
        message = parser.parseRecord();
    const bool wholeRead = message == nullptr;
    const std::string wholeMessage = wholeRead ? "" : parser.formatMessage(message);
    const int wholeLine = parser.currentLine();

    const std::string path = fuzz::scratchFile("follow.oxf");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    KivDbMk followed("KivSymBase");
    followed.addName("");
    // The low bit of the second byte says whether the text is read alongside the writer or after it, the
    // next three how long the stretches are; the low two bits of the first byte how many threads parse
    // them side by side.
    const OxfFollower::Way way = data[1] & 1 ? OxfFollower::Way::After : OxfFollower::Way::Alongside;
    OxfFollower follower(followed, std::size_t(16) << ((data[1] >> 1) & 7), 1u + (data[0] & 3u));
    if (!follower.start(path, way)) {
        std::fclose(out);
        return 0;
    }
    for (const auto& [from, to] : {std::pair{std::size_t(0), first}, {first, second}, {second, length}}) {
        std::fwrite(text + from, 1, to - from, out);
        std::fflush(out);
        ::usleep(50); // a chance for the reader to see the text so far
    }
    std::fclose(out);
    follower.finish(true);

    if (follower.succeeded() != wholeRead)
        std::abort();
    if (!wholeRead) {
        if (follower.message() != wholeMessage || follower.errorLine() != wholeLine)
            std::abort();
        return 0;
    }
    if (written(whole, "whole.kdb") != written(followed, "followed.kdb"))
        std::abort();
    return 0;
}
