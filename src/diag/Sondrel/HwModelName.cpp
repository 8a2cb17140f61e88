/*
 * Looks the name up by using the model number as the index, with slot 0 unused; models 2 and 3
 * share a name, and 7 gives "HwModelId=7 (unknown)".
 */
#include "diag/Sondrel/HwModelName.h"

#include <cstdio>

namespace sondrel {

int hwModelName(unsigned model, std::string& name) {
    static const char* const names[] = {nullptr,          "HOZ51",        "Strovik-USB", "Strovik-USB",
                                        "HOZ51-Trace-CE", "Strovik-MPSD", "Strovik2"};
    if (model >= 1 && model <= 6) {
        name = names[model];
        return 1;
    }
    char text[48];
    std::snprintf(text, sizeof text, "HwModelId=%u (unknown)", model);
    name = text;
    return 0;
}

} // namespace sondrel
