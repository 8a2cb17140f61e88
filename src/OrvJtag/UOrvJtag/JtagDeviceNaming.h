#pragma once
// Names and probe tags of the devices page that need no window.

#include <string>
#include <vector>

// The chain layer's tag for each entry of the probe header list ("ARM 20 pin" ... "ETM 38 pin").
int probeHeaderTag(int headerIndex);

// A name for a copy of a device of this family: "ARM", "TMS320" or "XILINX" (as the family begins, in
// any case), "_" and one more than the largest N of the other devices named prefix_N. Empty for another
// family, or when the candidate is already some device's name.
std::string proposeUniqueName(const std::string& family, const std::vector<std::string>& otherNames);

// Valid when the text is not empty and its decimal value (leading blanks, a sign, digits) is above 0.
bool isValidIrLength(const std::string& text);
int irLengthValue(const std::string& text);
