#pragma once
// A text output stream that is also a named server, so that logs and windows reach it through gates.
// Streams carry the classic locale: numbers written into logs and command answers must not depend on
// the user's locale (no thousands separators).

#include <ostream>
#include <streambuf>
#include <string_view>

#include "core/KivServer.h"

class KivOStream : public KivServer, public std::ostream {
public:
    // The creator owns the buffer and keeps it alive until the stream is gone.
    KivOStream(std::streambuf* buffer, std::string_view name);
    ~KivOStream() override;
};
