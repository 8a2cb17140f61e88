#pragma once
// An error text that a module object or a layer keeps: the six common operations, then the error's own
// eight, in this slot order. A holder may hand its text on to a delegate, which then keeps it.

#include <ostream>

#include "interfaces/IOrvInterface.h"

class IOrvError : public IOrvInterface {
public:
    // 7: the new delegate keeps the text from now on; the old one is told detach().
    virtual void setDelegate(IOrvError* error) = 0;
    virtual void detach(IOrvError* error) = 0;          // 8
    virtual void clear() = 0;                           // 9
    virtual const char* setText(const char* text) = 0;  // 10: the text as stored
    virtual const char* format(const char* format, ...) // 11: as setText of the formatted text
        __attribute__((format(printf, 2, 3))) = 0;
    virtual std::ostream* getStream() = 0;                     // 12: writing to it adds to the text
    virtual const char* getErrorOf(IOrvInterface* object) = 0; // 13: "" when the object has none
    virtual const char* getText() = 0;                         // 14: "" while there is none

protected:
    ~IOrvError() = default;
};
