#include "Filverto/OxfSchema.h"

#include "Filverto/KivDbMk.h"

#include <strings.h>

const OxfEnumItem oxfLanguages[] = {{0, "unknown"}, {1, "asm"}, {2, "c"}, {3, "cpp"}, {0xFFFF, nullptr}};

const OxfEnumItem oxfStorageClasses[] = {
    {0, "static"},   {1, "auto"},       {2, "register"},  {0x10, "data"}, {0x20, "sfr"},
    {0x30, "io"},    {0x31, "iob"},     {0x32, "iow"},    {0x40, "host"}, {0x50, "nonexist"},
    {0x60, "const"}, {0x70, "typedef"}, {0xFFFF, nullptr}};

const OxfEnumItem oxfTypeKinds[] = {{0, "void"},
                                    {1, "char"},
                                    {2, "uchar"},
                                    {3, "short"},
                                    {4, "ushort"},
                                    {5, "long"},
                                    {6, "ulong"},
                                    {7, "int64"},
                                    {8, "uint64"},
                                    {9, "float"},
                                    {10, "double"},
                                    {11, "ldouble"},
                                    {12, "bit"},
                                    {13, "label"},
                                    {14, "string"},
                                    {15, "int"},
                                    {16, "uint"},
                                    {0x32, "pointer"},
                                    {0x33, "memberpointer"},
                                    {0x34, "reference"},
                                    {0x35, "array"},
                                    {0x36, "class"},
                                    {0x37, "struct"},
                                    {0x38, "union"},
                                    {0x39, "function"},
                                    {0x3A, "enum"},
                                    {0x3B, "bitfield"},
                                    {0x3C, "typedef"},
                                    {0xFFFF, nullptr}};

const char* const oxfSpaces[10] = {nullptr, "io",   "reg",   "sfr",   nullptr,
                                   "code",  "data", "stack", "xdata", "idata"};

namespace {

constexpr int at(int column) {
    return column * 4;
}

const OxfFieldDesc symbolFields[] = {
    {"address", OxfSymbolAddress, nullptr, nullptr, "cpuAddr", at(9), "block", 0},
    {"name", OxfString, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"type", OxfTypeValue, "Type", nullptr, nullptr, at(2), nullptr, 0},
    {"storageClass", OxfEnumeration, nullptr, oxfStorageClasses, nullptr, at(3), nullptr, 0},
    {"Attributes", OxfNumber, nullptr, nullptr, nullptr, at(4), nullptr, 0},
    {"module", OxfReference, "Module", nullptr, nullptr, at(5), nullptr, 0},
    {"block", OxfReference, "Block", nullptr, nullptr, at(6), nullptr, 0},
    {"location", OxfReferenceList, "Range", nullptr, nullptr, at(7), nullptr, 0},
    {"locationCount", OxfNumber, nullptr, nullptr, nullptr, at(8), nullptr, 0},
    {"cpuAddr", OxfSymbolCpuAddress, nullptr, nullptr, "address", at(9), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc moduleFields[] = {
    {"name", OxfString, nullptr, nullptr, nullptr, at(0), nullptr, 0},
    {"language", OxfEnumeration, nullptr, oxfLanguages, nullptr, at(1), nullptr, 0},
    {"source", OxfReferenceList, "Source", nullptr, nullptr, at(2), nullptr, 0},
    {"sourceCount", OxfNumber, nullptr, nullptr, nullptr, at(3), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc sourceFields[] = {{"path", OxfString, nullptr, nullptr, nullptr, at(0), nullptr, 0},
                                     {"line", OxfReferenceList, "Line", nullptr, nullptr, at(1), nullptr, 0},
                                     {"LineCount", OxfNumber, nullptr, nullptr, nullptr, at(2), nullptr, 0},
                                     {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc blockFields[] = {
    {"blkbegin", OxfAddress, nullptr, nullptr, nullptr, at(0), nullptr, 0},
    {"blkend", OxfAddress, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"parent", OxfReference, "Block", nullptr, nullptr, at(2), nullptr, 0},
    {"module", OxfReference, "Module", nullptr, nullptr, at(3), nullptr, 0},
    {"symbol", OxfReferenceList, "Symbol", nullptr, nullptr, at(4), nullptr, 0},
    {"symbolCount", OxfNumber, nullptr, nullptr, nullptr, at(5), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc lineFields[] = {
    {"address", OxfLineAddress, nullptr, nullptr, "cpuAddr", at(4), nullptr, 0},
    {"number", OxfLineNumber, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"source", OxfReference, "Source", nullptr, nullptr, at(2), nullptr, 0},
    {"module", OxfReference, "Module", nullptr, nullptr, at(3), nullptr, 0},
    {"cpuAddr", OxfLineCpuAddress, nullptr, nullptr, "address", at(4), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc typeFields[] = {
    {"kind", OxfEnumeration, nullptr, oxfTypeKinds, nullptr, at(0), nullptr, 0},
    {"name", OxfString, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"size", OxfNumber, nullptr, nullptr, nullptr, at(2), nullptr, 0},
    {"count", OxfNumber, nullptr, nullptr, nullptr, at(3), nullptr, 0},
    {"type", OxfTypeValue, "Type", nullptr, nullptr, at(4), nullptr, 0},
    {"info", OxfReference, "Member", nullptr, nullptr, at(5), nullptr, 0},
    {"attributes", OxfNumber, nullptr, nullptr, nullptr, at(6), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc memberFields[] = {{"name", OxfString, nullptr, nullptr, nullptr, at(0), nullptr, 0},
                                     {"type", OxfTypeValue, "Type", nullptr, nullptr, at(1), nullptr, 0},
                                     {"value", OxfNumber, nullptr, nullptr, nullptr, at(2), nullptr, 0},
                                     {"attributes", OxfNumber, nullptr, nullptr, nullptr, at(3), nullptr, 0},
                                     {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc rangeFields[] = {
    {"blkbegin", OxfAddress, nullptr, nullptr, nullptr, at(0), nullptr, 0},
    {"blkend", OxfAddress, nullptr, nullptr, nullptr, at(1), nullptr, 0},
    {"value", OxfNumber, nullptr, nullptr, nullptr, at(2), nullptr, 0},
    {"info", OxfEnumeration, nullptr, oxfStorageClasses, nullptr, at(3), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc codeFields[] = {
    {"address", OxfLineAddress, nullptr, nullptr, "cpuAddr", at(4), nullptr, 0},
    {"storageClass", OxfEnumeration, nullptr, oxfStorageClasses, nullptr, at(1), nullptr, 0},
    {"body", OxfBinary, nullptr, nullptr, nullptr, at(3), nullptr, at(2)},
    {"cpuAddr", OxfLineCpuAddress, nullptr, nullptr, "address", at(4), nullptr, 0},
    {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc attribFields[] = {{"name", OxfString, nullptr, nullptr, nullptr, at(0), nullptr, 0},
                                     {"value", OxfString, nullptr, nullptr, nullptr, at(1), nullptr, 0},
                                     {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

const OxfFieldDesc codeAttrFields[] = {{"memSpace", OxfNumber, nullptr, nullptr, nullptr, at(0), nullptr, 0},
                                       {"minAddr", OxfAddress, nullptr, nullptr, nullptr, at(1), nullptr, 0},
                                       {"maxAddr", OxfAddress, nullptr, nullptr, nullptr, at(2), nullptr, 0},
                                       {"attr", OxfNumber, nullptr, nullptr, nullptr, at(3), nullptr, 0},
                                       {nullptr, OxfNumber, nullptr, nullptr, nullptr, 0, nullptr, 0}};

} // namespace

const OxfTableDesc oxfTables[] = {{"Symbol", symbolFields, MkSymbol, SymbolColumns},
                                  {"Module", moduleFields, MkModule, ModuleColumns},
                                  {"Source", sourceFields, MkSource, SourceColumns},
                                  {"Block", blockFields, MkBlock, BlockColumns},
                                  {"Line", lineFields, MkLine, LineColumns},
                                  {"Type", typeFields, MkType, TypeColumns},
                                  {"Member", memberFields, MkMember, MemberColumns},
                                  {"Range", rangeFields, MkRange, RangeColumns},
                                  {"Code", codeFields, MkCode, CodeColumns},
                                  {"Attrib", attribFields, MkAttrib, AttribColumns},
                                  {"CodeAttr", codeAttrFields, MkCodeAttr, CodeAttrColumns},
                                  {nullptr, nullptr, 0, 0}};

bool oxfSameName(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

const OxfTableDesc* oxfFindTable(const char* name) {
    for (const OxfTableDesc* t = oxfTables; t->name; ++t)
        if (oxfSameName(t->name, name))
            return t;
    return nullptr;
}

bool oxfFindEnum(const OxfEnumItem* list, const char* name, std::uint32_t& value) {
    for (const OxfEnumItem* e = list; e->name; ++e)
        if (oxfSameName(e->name, name)) {
            value = e->value;
            return true;
        }
    return false;
}

int oxfFindSpace(const char* name) {
    for (int i = 0; i < 10; ++i)
        if (oxfSpaces[i] && oxfSameName(oxfSpaces[i], name))
            return i;
    return -1;
}
