// A library named as the register-definition editor, for the test that the client never loads one from
// the working folder: its entry points answer without editing anything.

#include "interfaces/IRegManager.h"

extern "C" {

__attribute__((visibility("default"))) int Init() {
    return 1;
}

__attribute__((visibility("default"))) int AddMemoryName(const char*) {
    return 1;
}

__attribute__((visibility("default"))) int EditReg(IRegManager*, int) {
    return -1;
}
}
