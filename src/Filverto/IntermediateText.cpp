#include "Filverto/IntermediateText.h"

#include <sys/mman.h>
#include <unistd.h>

std::unique_ptr<IntermediateText> IntermediateText::kept(const std::string& finalName) {
    return std::unique_ptr<IntermediateText>(new IntermediateText(finalName, true));
}

std::unique_ptr<IntermediateText> IntermediateText::passing(const std::string& finalName) {
    return std::unique_ptr<IntermediateText>(new IntermediateText(finalName, false));
}

IntermediateText::IntermediateText(const std::string& finalName, bool kept)
    : file_(std::make_unique<ReplacingFile>(finalName)), kept_(kept) {}

IntermediateText::~IntermediateText() {
    if (memory_ >= 0)
        ::close(memory_);
}

bool IntermediateText::create() {
    if (!kept_) {
        memory_ = ::memfd_create("oxf-text", MFD_CLOEXEC);
        if (memory_ >= 0) {
            // The library opens the text by name, as any file; this name is the memory itself.
            memoryName_ = "/proc/self/fd/" + std::to_string(memory_);
            if (::access(memoryName_.c_str(), W_OK) == 0)
                return true;
            ::close(memory_);
            memory_ = -1;
        }
    }
    if (!file_->create())
        return false;
    // The text of an earlier run is freed while this one is made, not when this one takes its name.
    if (kept_)
        file_->setAsideReplaced();
    return true;
}

const std::string& IntermediateText::name() const {
    return memory_ >= 0 ? memoryName_ : file_->temporaryName();
}

bool IntermediateText::keep() {
    if (!kept_)
        return true;
    return file_->commit();
}

std::string IntermediateText::error() const {
    return file_->error();
}
