/*
 * Reads the text, line count and recorded name of one source file, picked by open and kept in
 * fileIndex, taking a fresh server key for each query.
 */
#include "KivCode/KivCodeSource.h"

#include "KivCode/KivCode.h"

std::optional<std::string> recordedSourceName(KivSymBase* symbols, int file) {
    std::uint32_t nameIndex = 0;
    if (symbols == nullptr || file < 0 ||
        symbols->getTable(kivdb::SORC)->get(file, kivdb::sorc::path, &nameIndex) < 0)
        return std::nullopt;
    const char* name = symbols->getName(nameIndex);
    if (name == nullptr)
        return std::nullopt;
    return std::string(name);
}

int KivCodeSource::open(int file) {
    fileIndex = file;
    KivKey<KivSymSourceServer> sources{servers_.srcServer};
    std::string text;
    if (sources && !sources->getLineText(file, 0, text, nullptr))
        return -1;
    return 0;
}

int KivCodeSource::getLineCount() {
    KivKey<KivSymSourceServer> sources{servers_.srcServer};
    // This test comes first, so an unknown file counts 0 lines, not -1, while no source server is
    // connected.
    if (!sources)
        return 0;
    return fileIndex < 0 ? -1 : sources->getLineCount(fileIndex);
}

bool KivCodeSource::getLineText(int line, std::string& text, std::vector<std::uint8_t>* classes) {
    KivKey<KivSymSourceServer> sources{servers_.srcServer};
    if (!sources || fileIndex < 0)
        return false;
    if (classes != nullptr)
        classes->clear();
    return sources->getLineText(fileIndex, line, text, classes);
}

std::optional<std::string> KivCodeSource::getFileName() {
    KivKey<KivSymBase> symbols{servers_.symServer};
    return recordedSourceName(symbols.get(), fileIndex);
}
