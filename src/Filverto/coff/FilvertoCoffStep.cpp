/*
 * Runs the two built-in COFF conversions, one for TI files and one for other COFF files. Each step
 * sets the extra options, lets its converter check the input, answers Skipped when the check
 * refuses it, and otherwise hands the conversion to convertToOxf as a callback.
 */
#include "Filverto/ConverterSettings.h"
#include "Filverto/FilvertoApp.h"
#include "Filverto/coff/CoffConverter.h"
#include "Filverto/coff/TiCoffConverter.h"

#include "core/DefComp.h"

FilvertoApp::Step FilvertoApp::tiCoffStep() {
    ConverterSettings& settings = converterSettings();
    TiCoffConverter converter;
    if (!settings.extraOptions.empty())
        converter.setOptions(settings.extraOptions);
    if (!converter.check(inputList_))
        return Step::Skipped;
    // A TI COFF file with DWARF sections is the ELF/DWARF scanner's.
    if (formatKey_.empty()) {
        // Tried only while no format key is set; a result other than Skipped, failure included, is
        // final and the TI converter does not run.
        const Step elf = scannerStep("elf", "elf", false, "", "", true);
        if (elf != Step::Skipped)
            return elf;
    }
    const std::string oxfName = cacheActive_ ? symCache_.getOxfName(inputList_) : inputList_ + ".oxf";
    // Must precede the convert callback, which reads the bank definition as it starts.
    converter.setBankDefinition(settings.bankDefinitionInUse, settings.bankFileName);
    converter.setCompilerVersion(settings.compilerVersion);
    return convertToOxf(oxfName, [&] { return converter.convert(inputList_, oxfName, settings.testLevel); });
}

FilvertoApp::Step FilvertoApp::coffStep() {
    ConverterSettings& settings = converterSettings();
    CoffConverter converter;
    if (!settings.extraOptions.empty())
        converter.setOptions(settings.extraOptions);
    if (!converter.check(inputList_))
        return Step::Skipped;
    const std::string oxfName = cacheActive_ ? symCache_.getOxfName(inputList_) : inputList_ + ".oxf";
    if (settings.bankDefinitionInUse)
        converter.setBankFileName(settings.bankFileName);
    return convertToOxf(oxfName, [&] { return converter.convert(inputList_, oxfName, settings.testLevel); });
}
