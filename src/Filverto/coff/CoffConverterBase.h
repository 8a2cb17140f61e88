#pragma once
// The base of the built-in COFF converters: the converter run asks each whether it takes the input and
// lets the one that does write the OXF text.

#include <string>

class CoffConverterBase {
public:
    virtual ~CoffConverterBase() = default;
    virtual bool check(const std::string& inputName) = 0;
    // Null on success, else the error text.
    virtual const char* convert(const std::string& inputName, const std::string& outputName,
                                int testLevel) = 0;
    // The format-specific option text (everything after -x); the number of bytes kept, its NUL included.
    virtual std::size_t setOptions(const std::string& text) {
        options_ = text;
        return options_.size() + 1;
    }
    const std::string& options() const { return options_; }

protected:
    std::string options_;
};
