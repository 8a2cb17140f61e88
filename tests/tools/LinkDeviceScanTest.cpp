// The interface dialog's re-scan of serial devices, on pseudo-terminals.

#include "tools/Brevoc/LinkDeviceScan.h"
#include "tools/Brevoc/PortSearch.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

using namespace brevoc;

TEST(LinkDeviceScan, SerialPortsFreeInUseAndAbsent) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::setenv("SPORT_COM1", name, 1);
    ::setenv("SPORT_COM2", "/nonexistent/tty", 1);
    BrokerLinkFactory links;
    LinkDeviceScan scan(links);
    EXPECT_EQ(scan.serialPort(1), SerialPortState::Free);
    EXPECT_EQ(scan.serialPort(2), SerialPortState::Absent);
    // This second open plays the other program using the port. A flock lock belongs to the open
    // file description, so it conflicts with a lock asked for through another open, even inside
    // one process.
    const int holder = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(scan.serialPort(1), SerialPortState::InUse);
    ::close(holder);
    // Closing the holder drops its lock, and the same scan object has to notice: an answer kept
    // from the earlier call would fail here.
    EXPECT_EQ(scan.serialPort(1), SerialPortState::Free);
    ::unsetenv("SPORT_COM1");
    ::unsetenv("SPORT_COM2");
    ::close(slave);
    ::close(master);
}
