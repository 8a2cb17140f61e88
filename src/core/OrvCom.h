#pragma once
// The base of every link object: the defaults of the communication interface, the link's error text,
// its log function and its data-ready callback.

#include "core/OrvObject.h"
#include "interfaces/IOrvCom.h"

#include <cstddef>

class OrvCom : public OrvObjectImpl<IOrvCom> {
public:
    OrvCom();

    int Open() override { return 0; }
    int Close() override { return 0; }
    int IsOpened() override { return 0; }
    int Reset() override { return 0; }
    // Sends through the object's own tx and, only when every byte went, receives through its own rx.
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int, const unsigned char*) override { return -1; }
    int rx(int, unsigned char*) override { return -1; }
    int rxNoWait(int, unsigned char*) override { return 0; }
    int ComEscape(int, void*) override { return 0; }
    // Copies at most ORV_TEXT_BUFFER_SIZE characters, the closing NUL included; nothing for null.
    void LastError(char* buffer) override;
    // A null function, or the value 1, installs the silent default.
    void SetLogFun(OrvLogFun function, void* context) override;
    void SetDataReadyCallback(OrvDataReadyFun function, void* context) override;

protected:
    const char* errorText() const { return errorText_; }
    // Longer texts are cut to fit the error buffer.
    void setErrorText(const char* text);
    void clearErrorText() { errorText_[0] = '\0'; }
    void logText(int kind, const char* text) { logFun_(logContext_, kind, text); }
    void dataReady() {
        if (dataReadyFun_)
            dataReadyFun_(dataReadyContext_);
    }

private:
    char errorText_[ORV_TEXT_BUFFER_SIZE] = {};
    void* logContext_ = nullptr;
    OrvLogFun logFun_;
    void* dataReadyContext_ = nullptr;
    OrvDataReadyFun dataReadyFun_ = nullptr;
};

// Copies `text` into a caller's buffer of `size` characters, cut to fit and always terminated.
void copyBoundedText(char* buffer, std::size_t size, const char* text);
