// Parameter lines of a module object: the bytes as the file "in.par" handed to ParamSet("@in.par") and
// as the text of ParamSet("@"). The file may name itself, or "b.par", which names it back.

#include "FuzzSupport.h"

#include "core/OrvObject.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Keeps what it is given, as a module class would, and hands "@" names to the base.
class Parameters : public OrvObject {
public:
    int ParamSet(const char* name, const char* value) override {
        if (name[0] == '@')
            return OrvObject::ParamSet(name, value);
        last_.assign(name).append("=").append(value ? value : "");
        return 1;
    }

private:
    std::string last_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Relative names in the files are found beside them, as when the program runs in its own folder.
    static const bool inScratch = [] {
        if (::chdir(fuzz::scratchFolder().c_str()) != 0)
            std::abort();
        std::ofstream("b.par") << "@in.par=\nB=1\n";
        return true;
    }();
    (void)inScratch;

    fuzz::writeInput("in.par", data, size);
    Parameters fromFile;
    fromFile.ParamSet("@in.par", nullptr);

    std::string text(reinterpret_cast<const char*>(data), size);
    Parameters fromText;
    fromText.ParamSet("@", text.c_str());
    return 0;
}
