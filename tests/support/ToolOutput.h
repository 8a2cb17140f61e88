#pragma once
// Runs a tool with an argument vector and captures its standard output.

#include <string>
#include <vector>

// The tool's standard output; empty, with `ok` false, when it could not run or failed.
std::string captureOutput(const std::vector<std::string>& argv, bool* ok = nullptr);
