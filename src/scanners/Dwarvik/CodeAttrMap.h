#pragma once
// The run's table of code attributes: from each address on, ARM code (1), Thumb code (2), data (0x80,
// 0xC0) or no code (0). Written at the end of the run as CodeAttr records.

#include <cstdint>
#include <utility>
#include <vector>

void InitCodeAttrMap();
void ReserveCodeAttrs(uint32_t n);
void AddCodeAttr(uint32_t address, uint32_t attribute);
// Entries that a unit of a parallel run added (addresses with their base), taken over in unit order.
void AppendCodeAttrs(const std::vector<std::pair<uint32_t, uint32_t>>& entries);
void WriteArmAttrMap(int testLevel);
void DumpCodeAttrMap(const char* title, int testLevel);
// Entries added so far (for the ELF reader's traces and for tests).
uint32_t CodeAttrCount();
bool CodeAttrMapExists();
