/*
 * Ends the server role on destruction while the std::ostream base still exists.
 */
#include "core/KivOStream.h"

#include <locale>

KivOStream::KivOStream(std::streambuf* buffer, std::string_view name)
    : KivServer(name), std::ostream(buffer) {
    imbue(std::locale::classic());
}

KivOStream::~KivOStream() {
    shutdown();
}
