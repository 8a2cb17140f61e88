/*
 * Finds the compiler by searching the producer text for known marks, and keeps the result in the
 * shared run state. IdentifyCompilerText only reads that state and returns its finding;
 * ApplyCompilerIdentity stores it and, if asked, writes the COMPILER attribute.
 */
#include "CompilerId.h"

#include "DwarvikState.h"
#include "OxfWriter.h"

#include <cstring>

CompilerIdentity IdentifyCompilerText(const char* producer) {
    const DwarvikState& s = dwarvik();
    const char* text = !s.compilerText.empty() ? s.compilerText.c_str() : (producer ? producer : "");
    CompilerIdentity identity;
    const char* value = nullptr;
    if (std::strstr(text, "GHS")) {
        identity.kind = kCompilerGhs;
        value = "GHS";
    } else if (std::strstr(text, "GNU")) {
        identity.kind = kCompilerGnu;
        // With fixGnu set no attribute is written, and compilerWritten stays as it was.
        value = s.fixGnu ? nullptr : "GNU";
    } else if (std::strstr(text, "AARM") || std::strstr(text, "IAR")) {
        // Tested before the plain ARM case, because "AARM" contains "ARM".
        identity.kind = kCompilerIar;
        value = "IAR";
        const char* version = std::strstr(text, " V");
        if (version && static_cast<signed char>(version[2]) >= '5')
            identity.iarFixOff = true;
    } else if (std::strstr(text, "ARM")) {
        value = "ARM";
    } else if (std::strstr(text, "COFF") || std::strstr(text, "TMS470")) {
        identity.kind = kCompilerTi;
        value = "TI";
    } else {
        // Text without a known mark becomes the attribute value itself, and the kind stays
        // kCompilerArm.
        value = text;
    }
    if (value) {
        identity.writesAttrib = true;
        identity.attribValue = value;
    }
    return identity;
}

void ApplyCompilerIdentity(const CompilerIdentity& identity, bool writeAttrib) {
    DwarvikState& s = dwarvik();
    s.compilerIdentified = true;
    s.compilerKind = identity.kind;
    if (identity.iarFixOff)
        s.iarFix = false;
    if (identity.writesAttrib) {
        if (writeAttrib)
            WriteOxfAttrib("COMPILER", identity.attribValue.c_str());
        s.compilerWritten = true;
    }
}

void IdentifyCompiler(const char* producer) {
    ApplyCompilerIdentity(IdentifyCompilerText(producer), true);
}
