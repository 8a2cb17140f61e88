#include "CompilerId.h"

#include "DwarvikState.h"
#include "OxfWriter.h"

#include <cstring>

void IdentifyCompiler(const char* producer) {
    DwarvikState& s = dwarvik();
    s.compilerIdentified = true;
    const char* text = !s.compilerText.empty() ? s.compilerText.c_str() : (producer ? producer : "");
    s.compilerKind = kCompilerArm;
    const char* value = nullptr;
    if (std::strstr(text, "GHS")) {
        s.compilerKind = kCompilerGhs;
        value = "GHS";
    } else if (std::strstr(text, "GNU")) {
        s.compilerKind = kCompilerGnu;
        value = s.fixGnu ? nullptr : "GNU";
    } else if (std::strstr(text, "AARM") || std::strstr(text, "IAR")) {
        s.compilerKind = kCompilerIar;
        value = "IAR";
        const char* version = std::strstr(text, " V");
        if (version && static_cast<signed char>(version[2]) >= '5')
            s.iarFix = false;
    } else if (std::strstr(text, "ARM")) {
        value = "ARM";
    } else if (std::strstr(text, "COFF") || std::strstr(text, "TMS470")) {
        s.compilerKind = kCompilerTi;
        value = "TI";
    } else {
        value = text;
    }
    if (value) {
        WriteOxfAttrib("COMPILER", value);
        s.compilerWritten = true;
    }
}
