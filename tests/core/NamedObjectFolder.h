#pragma once
// Gives this test process a named-object folder of its own, so that test processes running side by
// side do not meet in the fixed registry names; child processes inherit it. When the process already
// settled on a folder (an earlier test used named objects), that folder is kept and handed on.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/NamedObject.h"

inline void useOwnNamedObjectFolder() {
    struct Folder {
        std::string created;
        Folder() {
            if (!std::getenv("KIV_NAMED_OBJECTS")) {
                std::string pattern =
                    (std::filesystem::temp_directory_path() / "kiv-named-test-XXXXXX").string();
                if (::mkdtemp(pattern.data()))
                    created = pattern;
                ::setenv("KIV_NAMED_OBJECTS", created.c_str(), 1);
            }
            ::setenv("KIV_NAMED_OBJECTS", platform::namedObjectFolder().c_str(), 1);
        }
        ~Folder() {
            std::error_code ignored;
            if (!created.empty())
                std::filesystem::remove_all(created, ignored);
        }
    };
    static Folder folder;
}
