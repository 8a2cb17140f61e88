#pragma once
// The reader of absolute IEEE-695 files written by the TASKING tool chains for the C166/80166, the
// TriCore and the 80C196/296.

#include "HalvscanOutput.h"

#include "ByteSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace halvscan {

// Target families as the FST header numbers them.
enum : uint8_t { kFamily196 = 12, kFamilyTriCore = 13, kFamilyC166 = 17 };

// Reads the whole file image; every failure ends the run through the tables' fatal error.
void compile_tasking_ieee695(HalvscanTables& t, std::vector<uint8_t> image, const std::string& fileName);

// A TASKING memory id as an FST memory space.
uint8_t CvtTkMemType(fst::FstTables& t, uint32_t id);
// A TASKING storage class as an FST one; an unknown class ends the run, naming the last byte read.
uint8_t CvtTkStorageClass(fst::FstTables& t, const ieee695::ByteSource& in, uint32_t storageClass);
// A basic TASKING type index (below 256) as an FST type number; an index of a module's own types comes
// back with the unresolved mark, for the type maps to look up.
uint32_t CvtTkTypeIndex(fst::FstTables& t, uint8_t family, bool c166, uint32_t index);

} // namespace halvscan
