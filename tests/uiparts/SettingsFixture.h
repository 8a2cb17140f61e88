#pragma once
// A settings store over a profile in a temporary folder, connected to the process-wide settings gate for
// the length of one test.

#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

class SettingsFixture : public testing::Test {
protected:
    SettingsFixture() { kivConfigGate.connect(&config); }
    ~SettingsFixture() override { kivConfigGate.disconnect(); }

    std::string entry(const char* section, const char* key) const {
        return profile.getString(section, key, "<none>");
    }

    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};
