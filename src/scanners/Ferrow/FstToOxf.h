#pragma once
// OXF text from a finished FST image, through the shared OXF writer (whose output must be open).

#include "FstRecords.h"
#include "PagedBuffer.h"

namespace ferrow {

// 1 when every record was written; 0, with nothing written, when the image is not usable.
int fst_to_oxf(const PagedBuffer& image);

const char* basic_type_name(uint32_t type);
const char* storage_class_name(uint8_t storageClass, uint8_t space);
const char* memory_space_name(uint8_t storageClass, uint8_t space);

} // namespace ferrow
