#pragma once
// Reads an AXE86 executable straight into the symbol database: code from the chunk descriptors and
// symbols, modules, blocks, sources, lines, types and members from the appended debug tables.
// Every index the file gives is checked against its table; one that is out of range makes the file
// damaged and the scan fail, so a broken file never reaches past a table.

#include "Filverto/ObjFileReader.h"
#include "Filverto/axe86/Axe86Layout.h"

#include <cstdint>
#include <string>
#include <vector>

class Axe86Reader : public ObjScanner {
public:
    static bool check(const std::uint8_t* buffer, std::size_t length);
    bool open();
    bool scan(KivDbMk& database, int test, int quietLevel) override;

private:
    struct TypeRow {
        std::uint32_t column[7] = {};
    };
    struct MemberRow {
        std::uint32_t name, type, value, attributes;
    };

    bool scanCodeChunks(std::uint32_t count);
    bool readNames();
    bool scanSymbols(std::int64_t first, std::uint32_t count);
    bool scanModules(std::uint32_t count);
    bool scanSegments(std::uint32_t count);
    bool scanSources(std::uint32_t count);
    bool scanCorrelations(std::uint32_t count);
    struct MemberWalk;
    enum class MemberStep { Next, Last, Failed };

    bool convertType(std::uint32_t fileTypeIndex);
    bool addType(std::uint32_t fileTypeIndex, const axe86::TypeRecord& record);
    bool completeType(std::uint32_t fileTypeIndex, const axe86::TypeRecord& record, std::uint32_t referenced,
                      TypeRow& type);
    bool addMembers(TypeRow& type, std::uint32_t firstMember, const axe86::ClassRecord* classRecord,
                    std::uint32_t classIndex);
    bool collectMembers(std::uint32_t kind, std::vector<MemberRow>& list, std::uint32_t firstMember,
                        const axe86::ClassRecord* classRecord, std::uint32_t classIndex, std::int64_t& size);
    void openClass(const axe86::ClassRecord& classRecord, std::uint32_t classIndex,
                   const std::string& className);
    void closeClass(const std::string& className);
    bool collectBases(MemberWalk& walk, const axe86::ClassRecord& classRecord, const std::string& className);
    bool collectOwnMembers(MemberWalk& walk, std::uint32_t firstMember);
    MemberStep collectMember(MemberWalk& walk, const axe86::MemberRecord& member);
    bool addMember(MemberWalk& walk, const axe86::MemberRecord& member, std::uint32_t width, bool isStatic);
    void advance(MemberWalk& walk, std::uint32_t width, std::uint32_t baseType) const;
    bool addEnumMembers(std::uint32_t firstMember, TypeRow& type);

    void dumpTables() const;
    void nameField(const char* label, std::uint32_t fileName) const;
    bool damaged(const char* what);
    void warnPastTable(const char* what);
    axe86::Bytes bytes() const { return {data(), length()}; }
    std::uint32_t nameIndex(std::uint32_t fileName) const;
    const std::string& poolName(std::uint32_t fileName) const;
    std::string unmangled(const std::string& name) const;
    std::uint32_t typeSize(std::uint32_t databaseType) const;
    void setTypeSize(std::uint32_t databaseType, std::uint32_t size);
    std::uint32_t mapped(std::uint32_t fileTypeIndex) const { return std::uint32_t(typeMap_[fileTypeIndex]); }

    axe86::Layout layout_;
    char formatBuffer_[16] = {};
    std::int32_t namesBase_ = 0;
    std::vector<std::string> poolNames_;
    mutable bool namesPastPool_ = false;
    std::vector<std::int32_t> typeMap_;
    std::vector<std::uint8_t> converted_;
    std::vector<std::int32_t> classMap_;
    std::vector<std::uint32_t> typeSizes_;
    std::vector<std::int32_t> sourceMap_;
    std::vector<std::uint32_t> classChain_; // the classes whose bases are being collected
    int typeDepth_ = 0;
    int classDepth_ = 0;
};
