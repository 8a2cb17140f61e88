/*
 * Forwards transfers to the attached link after checking that there is one and that the lengths
 * fit the buffer, and supplies locks as named mutexes. A failed check sets an error text and
 * returns -1; otherwise the link's own result is returned. Attach comes first, since it sets both
 * the link and the name that LockCreate uses.
 */
#include "core/ComProtocolDummy.h"

#include "platform/NamedMutex.h"

#include <cctype>

int ComProtocolDummy::Attach(IOrvCom* link) {
    link_ = link;
    // Starting again from the base name keeps a second Attach from appending to the first one's
    // product.
    mutexName_ = "OrvSync";
    char product[ORV_TEXT_BUFFER_SIZE] = {};
    if (link && link->ParamGetValue("*product", product) && product[0]) {
        product[ORV_TEXT_BUFFER_SIZE - 1] = '\0';
        std::string text = product;
        for (char& c : text) {
            // isalnum is undefined for negative values other than EOF, which a signed char can
            // hold, hence the cast.
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        mutexName_ += "_" + text;
    }
    return 1;
}

int ComProtocolDummy::Tx(int length) {
    clearError();
    if (!link_) {
        setError("Tx - com layer not attached");
        return -1;
    }
    if (length > bufferSize_) {
        setError("Tx - tlen too big");
        return -1;
    }
    return link_->tx(length, buffer_);
}

int ComProtocolDummy::Rx(int expected) {
    clearError();
    if (!link_) {
        setError("Rx - com layer not attached");
        return -1;
    }
    if (expected > bufferSize_) {
        setError("Rx - rlen too big");
        return -1;
    }
    return link_->rx(expected, buffer_);
}

int ComProtocolDummy::TxRx(int length, int expected) {
    clearError();
    if (!link_) {
        setError("TxRx - com layer not attached");
        return -1;
    }
    if (length > bufferSize_) {
        setError("TxRx - tlen too big");
        return -1;
    }
    if (expected > bufferSize_) {
        setError("TxRx - rlen too big");
        return -1;
    }
    // Request and answer share buffer_, so received bytes overwrite the request.
    return link_->txrx(length, buffer_, expected, buffer_);
}

OrvLockHandle ComProtocolDummy::LockCreate() {
    auto* mutex = new platform::NamedMutex;
    // The name is read here, so a lock made before a later Attach stays on the earlier name.
    if (!mutex->create(mutexName_, false)) {
        delete mutex;
        return nullptr;
    }
    return mutex;
}

void ComProtocolDummy::LockDestroy(OrvLockHandle lock) {
    delete static_cast<platform::NamedMutex*>(lock);
}

int ComProtocolDummy::LockWait(OrvLockHandle lock, int timeoutMs) {
    if (!lock)
        return 0;
    auto wait = static_cast<platform::NamedMutex*>(lock)->lock(timeoutMs);
    return wait == platform::NamedMutex::Wait::Acquired || wait == platform::NamedMutex::Wait::Abandoned;
}

void ComProtocolDummy::LockRelease(OrvLockHandle lock) {
    if (lock)
        static_cast<platform::NamedMutex*>(lock)->unlock();
}
