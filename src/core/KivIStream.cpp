/*
 * Builds the named stream in the classic locale, whatever the global one.
 */
#include "core/KivIStream.h"

#include <locale>

KivIStream::KivIStream(std::streambuf* buffer, std::string_view name)
    : KivServer(name), std::istream(buffer) {
    imbue(std::locale::classic());
}

KivIStream::~KivIStream() {
    shutdown();
}
