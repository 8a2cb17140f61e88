#include "Filverto/QuietOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

QuietOutput::QuietOutput(bool quiet) {
    if (!quiet)
        return;
    // What the converter printed before stays in front of what is held back.
    std::fflush(stdout);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        return;
    saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0 && ::dup2(nowhere, STDOUT_FILENO) < 0) {
        ::close(saved_);
        saved_ = -1;
    }
    ::close(nowhere);
}

QuietOutput::~QuietOutput() {
    if (saved_ < 0)
        return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}
