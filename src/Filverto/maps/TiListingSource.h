#pragma once
// Source lines of a C54x assembler source recovered from its listing: every code line is reported at
// the base of the output section that the linker map gives the source's section, plus its offset.

#include <cstdint>
#include <string>

class TiListingSource {
public:
    virtual ~TiListingSource() = default;

    // Reads sourceBase + ".lst", looking section bases up in mapBase + ".map"; false (after its
    // warning) when there is no listing.
    virtual bool ReadTiMapListing(const std::string& mapBase, const std::string& sourceBase,
                                  std::int32_t source);
    virtual void writeLine(std::uint32_t address, std::uint32_t line, std::int32_t source) = 0;

    void processListingLine(const std::string& mapBase, const std::string& sourceBase, std::string line,
                            std::int32_t source);
    std::uint32_t sectionBase() const { return sectionBase_; }

private:
    std::uint32_t sectionBase_ = 0;
};
