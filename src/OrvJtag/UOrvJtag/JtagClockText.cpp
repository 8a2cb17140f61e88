/*
 * Converts a clock between its shown text and whole kHz. Both directions are plain functions
 * without shared state, so calls may come in any order.
 */
#include "JtagClockText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

int parseClockText(const char* text) {
    if (!text)
        return -1;
    // strtod runs after this test, so a sign, a leading blank or a bare point never reaches it.
    if (!std::isdigit(static_cast<unsigned char>(text[0])))
        return text[0] == 'a' || text[0] == 'A' ? 0 : -1;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // Any other ending counts as kHz: "7.5MHz" gives 7500, while "500KHz" and a bare "500" both
    // give 500.
    if (strncasecmp(end, "mhz", 3) == 0)
        value *= 1000;
    // A clock beyond any controller's reach is no clock, and must not overflow the conversion.
    if (value > 2.0e9)
        return -1;
    return static_cast<int>(value);
}

std::string formatClockText(const char* prefix, int kHz) {
    const char* p = prefix ? prefix : "";
    char text[128];
    if (kHz >= 1000) {
        double mhz = kHz / 1000.0;
        // 7500 is no multiple of 1000 but one of 100, so it shows as 7.5MHz.
        const char* format = kHz % 1000 == 0  ? "%s%1.0lfMHz"
                             : kHz % 100 == 0 ? "%s%1.1lfMHz"
                             : kHz % 10 == 0  ? "%s%1.2lfMHz"
                                              : "%s%1.3lfMHz";
        std::snprintf(text, sizeof text, format, p, mhz);
    } else if (kHz != 0) {
        std::snprintf(text, sizeof text, "%s%dKHz", p, kHz);
    } else {
        std::snprintf(text, sizeof text, "%sAdaptive/RTCK", p);
    }
    return text;
}
