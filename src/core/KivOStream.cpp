#include "core/KivOStream.h"

KivOStream::KivOStream(std::streambuf* buffer, std::string_view name)
    : KivServer(name), std::ostream(buffer) {}

KivOStream::~KivOStream() {
    shutdown();
}
