#pragma once
// A text output stream that is also a named server, so that logs and windows reach it through gates.

#include <ostream>
#include <streambuf>
#include <string_view>

#include "core/KivServer.h"

class KivOStream : public KivServer, public std::ostream {
public:
    KivOStream(std::streambuf* buffer, std::string_view name);
    ~KivOStream() override;
};
