#pragma once
// The target-manager tests keep their named locks in a folder of this test program's own, fixed for the
// whole run (a process chooses that folder once), so they never meet the locks of a manager program or
// of another test program; each test has a registry of its own.

#include "platform/Registry.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

class TManagerNamedObjects : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("KIV_NAMED_OBJECTS", folder_.path().c_str(), 1); }

private:
    TempFolder folder_;
};

inline ::testing::Environment* const tmanagerNamedObjects =
    ::testing::AddGlobalTestEnvironment(new TManagerNamedObjects);

// A registry of the test's own, given back when the test ends.
class TManagerRegistry {
public:
    TManagerRegistry() { ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1); }
    ~TManagerRegistry() { ::unsetenv(platform::REGISTRY_ROOT_VARIABLE); }
    TempFolder folder;
};
