/*
 * Turns the four numbers of KRESTOVAN_VERSION into text or hands them out singly; without that
 * macro callers get a placeholder text or false, with parts left unwritten.
 */
#include "shell/KivVersion.h"

#include <cstdio>

std::string formatVersion(const int parts[4]) {
    char text[64];
    // 2, 5, 7, 0 gives "2.05.07"; a fourth part of 3 gives "2.05.07 [SP 3]".
    if (parts[3] != 0)
        std::snprintf(text, sizeof text, "%d.%02d.%02d [SP %d]", parts[0], parts[1], parts[2], parts[3]);
    else
        std::snprintf(text, sizeof text, "%d.%02d.%02d", parts[0], parts[1], parts[2]);
    return text;
}

bool programVersionParts(int parts[4]) {
#ifdef KRESTOVAN_VERSION
    const int version[4] = {KRESTOVAN_VERSION};
    for (int i = 0; i < 4; ++i)
        parts[i] = version[i];
    return true;
#else
    (void)parts;
    return false;
#endif
}

std::string versionText() {
#ifdef KRESTOVAN_VERSION
    static const std::string text = [] {
        const int parts[4] = {KRESTOVAN_VERSION};
        return formatVersion(parts);
    }();
    return text;
#else
    return "?.??.??";
#endif
}
