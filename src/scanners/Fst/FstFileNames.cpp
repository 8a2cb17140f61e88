/*
 * Builds and cuts file names around the extension dot, which extensionDot finds for the three
 * public functions, so they agree on what counts as an extension.
 */
#include "FstFileNames.h"

namespace fst {

namespace {

// Position of the extension dot: the last "." after the last folder or drive separator.
size_t extensionDot(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return dot;
    size_t separator = name.find_last_of("\\/:");
    // In "dir.v2/prog" the separator comes after the dot, so the dot belongs to the folder and the
    // name has no extension.
    return separator != std::string_view::npos && separator > dot ? std::string_view::npos : dot;
}

} // namespace

std::string set_extension(std::string_view name, std::string_view ext) {
    std::string result(name.substr(0, extensionDot(name)));
    result += '.';
    result += ext;
    return result;
}

std::string default_extension(std::string_view name, std::string_view ext) {
    if (extensionDot(name) != std::string_view::npos)
        return std::string(name);
    std::string result(name);
    result += '.';
    result += ext;
    return result;
}

bool strip_extension(std::string& name) {
    size_t dot = extensionDot(name);
    if (dot == std::string::npos)
        return false;
    name.resize(dot);
    return true;
}

} // namespace fst
