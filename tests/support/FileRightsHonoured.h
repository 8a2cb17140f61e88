#pragma once
// While one lives, the calling thread is held to the files' rights as any user is: the tests run as root
// here, whom a folder of mode 0555 or a file of mode 0444 does not stop. The capabilities that pass over
// them are taken from this thread alone (the kernel keeps them per thread) and given back at the end.
// A user other than root needs nothing taken.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class FileRightsHonoured {
public:
    FileRightsHonoured() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        taken_ = ::syscall(SYS_capset, &header_, held) == 0;
    }
    ~FileRightsHonoured() {
        if (taken_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    FileRightsHonoured(const FileRightsHonoured&) = delete;
    FileRightsHonoured& operator=(const FileRightsHonoured&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool taken_ = false;
};
