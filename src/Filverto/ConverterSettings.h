#pragma once
// What the command line sets for the whole process and the readers, converters and scanner libraries
// read: quiet and test levels, extra options, compiler version and the compiled bank definition.

#include <ctime>
#include <memory>
#include <string>

class DefComp;

struct ConverterSettings {
    int quietLevel = 0;
    int testLevel = 0;
    int compilerVersion = 0; // in hundredths
    std::string extraOptions;
    std::time_t startTime = 0;
    std::unique_ptr<DefComp> bankDefinition;
    DefComp* bankDefinitionInUse = nullptr;
    std::string bankFileName;
};

ConverterSettings& converterSettings();
// The extra options, or null when there are none.
const char* getExtraOptions();
// printf to standard output unless the quiet level is set.
void converterSay(const char* format, ...) __attribute__((format(printf, 1, 2)));
