#include "KivCommand/OrvTerminalOS.h"

int OrvTerminalOS::PutChar(int c) {
    // Formatted, so the stream's field width and fill apply as to any character written to it.
    if (out_ != nullptr)
        *out_ << static_cast<char>(c);
    return 1;
}
