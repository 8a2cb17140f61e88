// Connect of the diagnostics program without its window: the choices by level, what the connection
// module's object is taken as, the connect line, the class the buttons follow and the update sequence's
// condition.

#include "diag/Sondrel/SondrelConnection.h"

#include "SondrelBench.h"
#include "StrovikFirmware.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sondrel;
using sondreltest::SondrelBroker;

namespace {

TEST(SondrelConnection, ChoicesSkipTheFlashVerificationFromLevelTen) {
    // Level 10 adds FlashVerify=0 in front of NoShared; the levels 0, -2 and 4 give one and the
    // same string. Naming std::pair in the first element fixes the element type, so the others can
    // be plain braces.
    for (auto [level, expected] : {std::pair{0, "Emu=Strovik;Port=USB;Test=0;Log=0;NoShared"},
                                   {-2, "Emu=Strovik;Port=USB;Test=0;Log=0;NoShared"},
                                   {4, "Emu=Strovik;Port=USB;Test=0;Log=0;NoShared"},
                                   {10, "Emu=Strovik;Port=USB;Test=0;Log=0;FlashVerify=0;NoShared"}})
        EXPECT_EQ(SondrelConnection(level).choices(), expected) << level;
}

// The first four fields are fed to the broker and the link; the rest is what the connection must
// make of them. shortCaption is compared with testJtagShort.
struct LinkCase {
    const char* emulator;
    const char* linkName;
    const char* product;
    int firmware;
    ConnectionClass kind;
    bool testConnection;
    bool shortCaption;
    bool updateSequence;
};

TEST(SondrelConnection, TheOpenLinkSetsClassButtonsAndTheUpdateSequence) {
    for (const LinkCase& c : {
             // The update sequence needs a Strovik over USB with a Strovik product: the second row
             // fails by its product Hoz51, the third by its link TCP. QVTnet has the connection
             // test over PPORT but not over TCP, and WEX is BootMode at firmware 1 but WexFamily
             // at 0x2A.
             LinkCase{"Strovik", "OrvComUSB", "Strovik-USB", 14, ConnectionClass::Strovik, true, false, true},
             LinkCase{"STROVIK", "OrvComUSB", "Hoz51", 14, ConnectionClass::Strovik, true, true, false},
             LinkCase{"Strovik", "TCP", "strovik", 14, ConnectionClass::Strovik, true, false, false},
             LinkCase{"QVTnet", "PPORT", "", 2, ConnectionClass::QvtnetFamily, true, false, false},
             LinkCase{"QVTnet", "TCP", "", 2, ConnectionClass::QvtnetFamily, false, false, false},
             LinkCase{"WEX", "SPORT", "", 1, ConnectionClass::BootMode, false, false, false},
             LinkCase{"WEX", "SPORT", "", 0x2A, ConnectionClass::WexFamily, false, false, false},
         }) {
        SondrelBroker broker;
        sim::StrovikFirmware firmware;
        sim::StrovikFirmwareLink link(firmware, c.linkName);
        link.setProduct(c.product);
        broker.connect.found = link.asInterface();
        broker.connect.emulator = c.emulator;
        broker.connect.firmware = c.firmware;

        SondrelConnection connection;
        connection.useHost(&broker);
        ASSERT_EQ(connection.createConnectModule(), "");
        std::ostringstream log;
        int window = 0;
        connection.connect(&log, &window);
        ASSERT_TRUE(connection.connected()) << c.emulator;
        EXPECT_EQ(broker.connect.logStream, static_cast<std::ostream*>(&log));
        EXPECT_EQ(broker.connect.parent, &window);
        EXPECT_EQ(connection.connectionClass(), c.kind) << c.emulator << " " << c.firmware;
        EXPECT_EQ(connection.buttonStates().testConnection, c.testConnection) << c.linkName;
        EXPECT_EQ(connection.buttonStates().testJtagShort, c.shortCaption) << c.product;
        EXPECT_EQ(connection.startsUpdateSequence(), c.updateSequence) << c.emulator << " " << c.linkName;
        connection.disconnect();
        EXPECT_FALSE(connection.connected());
        EXPECT_EQ(connection.connectionClass(), ConnectionClass::None);
        EXPECT_EQ(broker.connect.open, nullptr);
    }
}

TEST(SondrelConnection, TheConnectLineCarriesTheTextAndAtLevelTenTheSkippedVerification) {
    // connectLine puts OK: in front of the connection text; at level 10 the note on the skipped
    // verification follows after a semicolon.
    for (auto [level, expected] :
         {std::pair{0, "OK: Emu=Strovik;Port=USB Strovik:5001"},
          {10, "OK: Emu=Strovik;Port=USB Strovik:5001;FLASH verification skipped"}}) {
        SondrelBroker broker;
        sim::StrovikFirmware firmware;
        sim::StrovikFirmwareLink link(firmware);
        broker.connect.found = link.asInterface();
        SondrelConnection connection(level);
        connection.useHost(&broker);
        ASSERT_EQ(connection.createConnectModule(), "");
        connection.connect(nullptr, nullptr);
        EXPECT_EQ(connection.connectLine(), expected);
        // The broker's module records what it was called with, so this shows that the string from
        // choices() is the one that reached Connect.
        EXPECT_EQ(broker.connect.calls.front(), "Connect  " + connection.choices());
        // Giving the module back brings the broker's count of live objects to 0 and clears the
        // pointer, so that nothing can use it afterwards.
        connection.releaseConnectModule();
        EXPECT_EQ(broker.live, 0);
        EXPECT_EQ(connection.connectModule(), nullptr);
    }
}

// A protocol object over the link, as the connection module hands out for the framed Strovik road.
class ProtocolOverLink final : public IOrvInterface {
public:
    explicit ProtocolOverLink(IOrvCom* link) : link_(link) {}
    const char* InterfaceName() override { return name; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "Protocol"; }
    int Version() override { return 1; }
    // Answers to IOrvCom alone; another name gets null. The link stays the test's own object, so
    // ReleaseInterface has nothing to do.
    IOrvInterface* AcquireInterface(const char* interfaceName) override {
        return std::string(interfaceName) == "IOrvCom" ? link_ : nullptr;
    }
    void ReleaseInterface(IOrvInterface*) override {}
    // Public and changeable, so that a test can turn the same object into one of another interface
    // between two connects.
    const char* name = "IOrvProtocol";

private:
    IOrvCom* link_;
};

TEST(SondrelConnection, AProtocolGivesItsLinkAndAnObjectOfAnotherInterfaceIsGivenBack) {
    SondrelBroker broker;
    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link(firmware);
    ProtocolOverLink protocol(&link);
    broker.connect.found = &protocol;
    SondrelConnection connection;
    connection.useHost(&broker);
    ASSERT_EQ(connection.createConnectModule(), "");
    connection.connect(nullptr, nullptr);
    // link() is what the protocol handed out, while connectResult() stays the object that came
    // from the module. The link name is the link's own and not the protocol's name, Protocol.
    EXPECT_EQ(connection.link(), static_cast<IOrvCom*>(&link));
    EXPECT_EQ(connection.connectResult(), &protocol);
    EXPECT_EQ(connection.linkName(), "OrvComUSB");
    EXPECT_TRUE(connection.isUsbLink());

    protocol.name = "IOrvEmu";
    connection.connect(nullptr, nullptr);
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(connection.connectResult(), nullptr);
    // The record ends with Disconnect, so the refused object was given back after the second
    // Connect. Text and emulator name become empty and the firmware version -1, the values of a
    // connection with no link.
    EXPECT_EQ(broker.connect.calls.back(), "Disconnect");
    EXPECT_EQ(connection.connectionText(), "");
    EXPECT_EQ(connection.emulatorName(), "");
    EXPECT_EQ(connection.firmwareVersion(), -1);
}

TEST(SondrelConnection, AMissingConnectionModuleIsReported) {
    SondrelBroker broker;
    broker.offerConnect = false;
    SondrelConnection connection;
    // No host at all and a host that does not offer the module give the same message.
    EXPECT_EQ(connection.createConnectModule(), "INTERNAL ERROR: Cannot obtain IOrvConnect interface");
    connection.useHost(&broker);
    EXPECT_EQ(connection.createConnectModule(), "INTERNAL ERROR: Cannot obtain IOrvConnect interface");
    connection.connect(nullptr, nullptr);
    EXPECT_FALSE(connection.connected());
    // A host is already set, so initHost answers success although the folder holds no broker.
    EXPECT_EQ(connection.initHost("/folder/without/a/broker"), "");
}

TEST(SondrelConnection, WithoutABrokerBesideTheProgramTheHostIsMissing) {
    SondrelConnection connection;
    EXPECT_EQ(connection.initHost("/nonexistent-sondrel-folder"),
              "INTERNAL ERROR: Cannot get access to OrvAPI.\n\nProbably cause: missing file OrvAPI.dll.");
    EXPECT_EQ(connection.host(), nullptr);
}

TEST(SondrelConnection, StrovikProductIsReadFromTheLinksParameter) {
    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link(firmware);
    // A null link and a link whose product has not been set are both answered with false.
    EXPECT_FALSE(isStrovikProduct(nullptr));
    EXPECT_FALSE(isStrovikProduct(&link));
    // The product has to begin with Strovik, in upper or lower case: STROVIK2 USB passes with its
    // extra text, Strovi is one letter short.
    for (auto [product, expected] :
         {std::pair{"Strovik", true}, {"STROVIK2 USB", true}, {"Strovi", false}, {"HOZ51", false}}) {
        link.setProduct(product);
        EXPECT_EQ(isStrovikProduct(&link), expected) << product;
    }
}

} // namespace
