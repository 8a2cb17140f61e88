#pragma once
// Message boxes a module may ask the debugger to show; the answer is never returned.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_MESSAGE_BOX_NAME = "IOrvMessageBox";
constexpr int IORV_MESSAGE_BOX_VERSION = 100;

class IOrvMessageBox : public IOrvInterface {
public:
    // 7: buttons "Yes|No", "OK" or anything else; answers 0.
    virtual int Show(const char* text, const char* buttons, int style) = 0;

protected:
    ~IOrvMessageBox() = default;
};
