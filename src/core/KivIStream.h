#pragma once
// A text input stream that is also a named server: a shell reads its command lines from the terminal
// through one, reached by a gate.

#include <istream>
#include <streambuf>
#include <string_view>

#include "core/KivServer.h"

class KivIStream : public KivServer, public std::istream {
public:
    // The creator owns the buffer and keeps it alive until the stream is gone.
    KivIStream(std::streambuf* buffer, std::string_view name);
    ~KivIStream() override;
};
