#pragma once
// Reads a located OMF-86/186 object file straight into the symbol database: modules, sources, lines,
// blocks, publics, debug symbols, register variables, code bytes and the types the symbols reach.
// Every read stays inside its record (or, for type descriptions, inside the file): a record that does
// not hold what it declares is left, never read past.

#include "Filverto/ObjFileReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KivDbTable;
class MapListingReader;

class Omf86Reader : public ObjScanner {
public:
    Omf86Reader();
    ~Omf86Reader() override;

    static bool check(const std::uint8_t* buffer, std::size_t length);
    bool open();
    bool scan(KivDbMk& database, int test, int quietLevel) override;

    // The extension given to a module's assumed source file when the object names none ("-e").
    void setSourceExtension(const std::string& extension) { sourceExtension_ = extension; }

    // Bytes read from one record body or from a type description; a read past its end yields zeros and
    // clears ok, so a damaged record never reaches into the next one.
    struct Cursor {
        const std::uint8_t* data;
        std::uint64_t position;
        std::uint64_t end;
        bool ok = true;

        std::uint64_t remaining() const { return position < end ? end - position : 0; }
        std::uint8_t peek() const { return position < end ? data[position] : 0; }
        std::uint32_t bytes(int count);
        std::uint8_t byte() { return std::uint8_t(bytes(1)); }
        std::uint16_t word() { return std::uint16_t(bytes(2)); }
        std::uint32_t index();
        std::string name();
    };

    // One leaf of a type description: its byte, and its numeric value, index or text as the byte says.
    struct Leaf {
        std::uint8_t code = 0;
        std::int64_t value = 0;
        std::uint32_t index = 0;
        std::string text;
        bool isIndex() const { return code == 0x83; }
        bool isString() const { return code == 0x82; }
    };
    static Leaf readLeaf(Cursor& in);

private:
    struct Base {
        std::uint32_t frame = 0;
    };
    struct TypeInfo {
        std::uint32_t number = 0;
        std::uint64_t offset = 0;
        bool used = false;
        bool built = false;
    };

    bool handleRecord(std::uint8_t type, Cursor& body);
    Base readBase(Cursor& in);
    bool readModuleHeader(Cursor& in);
    bool readSegmentDefinition(Cursor& in);
    bool readEnumeratedData(Cursor& in);
    bool readIteratedRecord(Cursor& in);
    bool expandIteratedBlock(Cursor& in, int depth, std::vector<std::uint8_t>& out);
    bool readPublicSymbols(Cursor& in);
    bool readBlockDefinition(Cursor& in);
    bool readDebugSymbols(Cursor& in);
    bool readComment(Cursor& in);
    bool readLineNumbers(Cursor& in);
    bool readTypeDefinition(Cursor& in);
    void skipRecord(const char* name, std::uint8_t type, Cursor& in);
    bool endBlock(Cursor& in);
    bool readModuleEnd(Cursor& in);

    bool addCode(std::uint32_t segmented, const std::uint8_t* bytes, std::uint32_t size);
    bool addPublic(const std::string& name, std::uint32_t frame, std::uint32_t offset,
                   std::uint32_t typeIndex, std::uint32_t linearAddress);
    bool checkDuplicateSymbol(const std::string& name, std::uint32_t segmented, std::uint32_t type);
    std::uint32_t boundedIndex(std::uint32_t index) const;
    std::uint32_t useType(std::uint32_t index);
    std::int32_t sourceOfModule();

    // Type descriptions, built after the last record.
    bool buildTypes();
    bool buildType(std::uint32_t index);
    bool buildPointer(Cursor& in, std::uint32_t* row);
    bool buildArray(Cursor& in, std::uint32_t* row);
    bool buildFunction(Cursor& in, std::uint32_t* row);
    bool buildStructure(Cursor& in, std::uint32_t* row);
    bool buildStruct(std::uint32_t* row, std::uint32_t count, bool hasTypes, std::uint32_t typeList,
                     bool hasNames, std::uint32_t nameList);
    // A structure's components as buildStruct reads them: their two lists, where they stand, and the
    // storage unit that bit fields are packed into.
    struct StructBuild {
        Cursor types{}, names{};
        bool hasNames = false;
        bool bitfields = false;
        KivDbTable* table = nullptr;
        std::uint32_t position = 2;
        std::uint32_t byteOffset = 0, unitBits = 8, unitBase = 2, bitPosition = 0;
        std::vector<int> unit; // the bit-field records of the storage unit being filled
    };
    // False for damage; bitfields is set where a component is one.
    bool findBitfields(Cursor scan, std::uint32_t count, bool& bitfields);
    bool buildComponent(StructBuild& s, std::uint32_t i);
    bool skipListDescriptors(StructBuild& s);
    bool componentName(StructBuild& s, std::uint32_t i, std::uint32_t& name);
    bool addBitfield(StructBuild& s, std::int64_t bits, std::uint32_t& type);
    // A component that runs past the unit widens it, and its bit fields before it.
    bool widenUnit(StructBuild& s);
    bool buildUnion(Cursor& in, std::uint32_t* row);
    bool description(std::uint32_t index, Cursor& out) const;
    bool sizeInBits(std::uint32_t index, std::int64_t& bits) const;
    std::uint32_t memberCount();
    bool addMember(std::uint32_t name, std::uint32_t type, std::uint32_t value);

    Cursor fileCursor(std::uint64_t from) const { return Cursor{data(), from, length()}; }

    std::vector<std::uint16_t> segmentFrames_;
    std::vector<TypeInfo> types_;
    std::unique_ptr<MapListingReader> mapListing_;
    std::string sourceExtension_;
};
