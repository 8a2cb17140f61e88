/*
 * Checks how opening a parallel port follows the word in its device file, found as LPTWEX plus the
 * port number in the folder an environment variable names.
 */
#include "platform/ParallelPort.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using platform::ParallelOpen;
using platform::ParallelPortDevice;

TEST(ParallelPortTest, APortAnswersAsItsDeviceFileSaysAndIsHeldAloneWhileOpen) {
    ParallelPortDevice device;
    ::unsetenv(platform::PARALLEL_DEVICES_VARIABLE);
    EXPECT_EQ(device.open(1), ParallelOpen::NotFound);

    TempFolder folder;
    ::setenv(platform::PARALLEL_DEVICES_VARIABLE, folder.path().c_str(), 1);
    struct Case {
        const char* content;
        ParallelOpen result;
    } cases[] = {{"free\n", ParallelOpen::Opened},
                 {"busy\n", ParallelOpen::Busy},
                 {"orvane\n", ParallelOpen::InUseByOrvane},
                 {"noslots\n", ParallelOpen::NoSlots},
                 {"jammed\n", ParallelOpen::Failed}};
    for (const Case& c : cases) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // open reads it.
        std::ofstream(folder.file("LPTWEX2")) << c.content;
        std::string error;
        EXPECT_EQ(device.open(2, &error), c.result) << c.content;
        // A word that is no known state is handed back as the error, without its line end.
        if (c.result == ParallelOpen::Failed) {
            EXPECT_EQ(error, "jammed");
        }
        device.close();
    }
    // Port 3 has no file in the folder.
    EXPECT_EQ(device.open(3), ParallelOpen::NotFound);
    EXPECT_EQ(device.open(0), ParallelOpen::NotFound);

    std::ofstream(folder.file("LPTWEX1")) << "free\n";
    ASSERT_EQ(device.open(1), ParallelOpen::Opened);
    ParallelPortDevice second;
    // The file still says free; Busy comes from the first device's hold, which its close ends.
    EXPECT_EQ(second.open(1), ParallelOpen::Busy);
    device.close();
    EXPECT_EQ(second.open(1), ParallelOpen::Opened);
    ::unsetenv(platform::PARALLEL_DEVICES_VARIABLE);
}
