#pragma once
// Picks records out of OXF text, and writes images to files, for the COFF converter tests.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The record "Table.index{" ... "}" with its CR LF line ends, or empty when the text has none.
inline std::string record(const std::string& text, const std::string& tableAndIndex) {
    const std::string head = tableAndIndex + "{\r\n";
    std::size_t at = text.rfind("\n" + head);
    if (at != std::string::npos)
        ++at;
    else if (text.compare(0, head.size(), head) == 0)
        at = 0;
    else
        return "";
    const std::size_t end = text.find("\r\n}\r\n", at);
    return end == std::string::npos ? "" : text.substr(at, end + 5 - at);
}

inline void writeImage(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
