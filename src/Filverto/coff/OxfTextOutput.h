#pragma once
// The OXF text of a built-in converter: lines ended CR LF, gathered in a buffer and written out in
// pieces of 256 KB. The file is written under a temporary name beside the output and takes the output's
// name only when the conversion completes, so a failed conversion leaves no partial OXF file behind.

#include <cstdio>
#include <string>
#include <string_view>

class OxfTextOutput {
public:
    static constexpr std::size_t FlushSize = 262144;

    OxfTextOutput() = default;
    ~OxfTextOutput();
    OxfTextOutput(const OxfTextOutput&) = delete;
    OxfTextOutput& operator=(const OxfTextOutput&) = delete;

    // Creates the temporary file beside the output; false when it cannot be created.
    bool create(const std::string& outputName);
    // Text is gathered and discarded, for runs that only need the conversion's verdict.
    void discard() { discard_ = true; }
    // Appends the text and CR LF.
    void line(std::string_view text);
    // Appends text as it stands.
    void append(std::string_view text);
    // Writes what is left and gives the file its name; false when writing failed.
    bool commit();
    // Removes the temporary file.
    void abandon();
    // The text gathered and not yet written out.
    const std::string& pending() const { return buffer_; }

private:
    void flushIfFull();
    bool writeOut(std::size_t count);

    std::string buffer_;
    std::FILE* file_ = nullptr;
    std::string temporaryName_;
    std::string outputName_;
    bool discard_ = false;
    bool failed_ = false;
};
