#pragma once
// The test's side of the USB EEPROM library stand-in: the module file the broker loads, opened once
// more here to set its device, image file, versions and failures and to read what the program did.
// Each control starts the library afresh.

#include "TessmarkModel.h"
#include "platform/Library.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

class TessmarkControl {
public:
    explicit TessmarkControl(const std::string& modulePath) {
        if (!library_.open(modulePath))
            throw std::runtime_error(library_.error());
        reset_ = bind<void (*)()>("tessmarkSimReset");
        versions_ = bind<void (*)(int, int)>("tessmarkSimVersions");
        setImage_ = bind<void (*)(int, const TessmarkImage*)>("tessmarkSimSetImage");
        getImage_ = bind<void (*)(int, TessmarkImage*)>("tessmarkSimGetImage");
        fail_ = bind<void (*)(const char*, const char*)>("tessmarkSimFail");
        calls_ = bind<int (*)(char*, int)>("tessmarkSimCalls");
        programmed_ = bind<int (*)()>("tessmarkSimProgrammed");
        objects_ = bind<int (*)()>("tessmarkSimObjects");
        reset_();
    }

    void reset() { reset_(); }
    void setVersions(int interfaceVersion, int version) { versions_(interfaceVersion, version); }
    void setDevice(const TessmarkImage& image) { setImage_(0, &image); }
    void setFile(const TessmarkImage& image) { setImage_(1, &image); }
    TessmarkImage device() const {
        TessmarkImage image;
        getImage_(0, &image);
        return image;
    }
    // The operation fails with this reason (may be empty) as the library's last error.
    void fail(const std::string& operation, const std::string& reason) {
        fail_(operation.c_str(), reason.c_str());
    }
    void succeed(const std::string& operation) { fail_(operation.c_str(), nullptr); }
    std::vector<std::string> calls() const {
        std::string text(static_cast<std::size_t>(calls_(nullptr, 0)) + 1, '\0');
        calls_(text.data(), static_cast<int>(text.size()));
        std::vector<std::string> lines;
        std::istringstream in(text.c_str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int programmed() const { return programmed_(); }
    int objects() const { return objects_(); }

private:
    template <typename F> F bind(const char* name) {
        F function = library_.function<F>(name);
        if (!function)
            throw std::runtime_error(library_.error());
        return function;
    }

    platform::Library library_;
    void (*reset_)() = nullptr;
    void (*versions_)(int, int) = nullptr;
    void (*setImage_)(int, const TessmarkImage*) = nullptr;
    void (*getImage_)(int, TessmarkImage*) = nullptr;
    void (*fail_)(const char*, const char*) = nullptr;
    int (*calls_)(char*, int) = nullptr;
    int (*programmed_)() = nullptr;
    int (*objects_)() = nullptr;
};

} // namespace sim
