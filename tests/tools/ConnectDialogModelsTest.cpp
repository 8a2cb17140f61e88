/*
 * Checks the logic behind the connection dialogs without opening a window. Each model is built
 * from the allowed choices, an earlier specification or history and a TestScan that plays the
 * machine's ports; the tests then call what the controls would call and compare the specification
 * text that comes out. The advanced parameters also need a link to ask, which a counting factory
 * supplies. The last tests cover the text lines of the progress window and how a cancel reaches
 * the search.
 */
#include "tools/Brevoc/AboutConnectModel.h"
#include "tools/Brevoc/AdvancedParamsModel.h"
#include "tools/Brevoc/ConnectHistory.h"
#include "tools/Brevoc/ConnectProgress.h"
#include "tools/Brevoc/PortSearch.h"
#include "tools/Brevoc/SelectInterfaceModel.h"

#include "core/OrvCom.h"
#include "platform/Registry.h"

#include "TempFolder.h"
#include "TestDeviceScan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

using namespace brevoc;

namespace {

// Gives each item as "text/image number", for example "COM3/1", so that one comparison covers
// order, wording and icon.
std::vector<std::string> texts(const SelectInterfaceModel& model) {
    std::vector<std::string> out;
    for (const DeviceItem& item : model.items())
        out.push_back(item.text + "/" + std::to_string(item.image));
    return out;
}

} // namespace

TEST(AboutConnectModel, OpeningFollowsTheHistory) {
    // Without history the wish for RecentlyUsed falls back to Automatic, and picking it later is
    // ignored as well.
    AboutConnectModel empty({}, AboutConnectModel::RecentlyUsed);
    EXPECT_EQ(empty.choice(), AboutConnectModel::Automatic);
    EXPECT_FALSE(empty.recentEnabled());
    EXPECT_FALSE(empty.listEnabled());
    EXPECT_EQ(empty.selected(), -1);
    empty.pick(AboutConnectModel::RecentlyUsed);
    EXPECT_EQ(empty.choice(), AboutConnectModel::Automatic);

    // The history ends at its first empty entry: "C" stands behind the gap and is dropped.
    AboutConnectModel cut({"A", "B", "", "C"}, AboutConnectModel::SelectAndCustomise);
    EXPECT_EQ(cut.history(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(cut.selected(), 0);
    EXPECT_FALSE(cut.listEnabled());
    // At most five entries are kept, so the sixth one is cut off.
    AboutConnectModel five({"1", "2", "3", "4", "5", "6"}, AboutConnectModel::RecentlyUsed);
    EXPECT_EQ(five.history().size(), 5u);
    EXPECT_TRUE(five.listEnabled());
}

TEST(AboutConnectModel, PickingTheThirdEntryMovesItToTheFront) {
    AboutConnectModel model({"A", "B", "C"}, AboutConnectModel::Automatic);
    model.pick(AboutConnectModel::RecentlyUsed);
    EXPECT_TRUE(model.listEnabled());
    model.pick(AboutConnectModel::SelectAndCustomise);
    EXPECT_FALSE(model.listEnabled());
    // Selecting an entry also switches the choice to RecentlyUsed, although SelectAndCustomise was
    // picked just before.
    model.selectEntry(2);
    EXPECT_EQ(model.choice(), AboutConnectModel::RecentlyUsed);
    // accept() returns true when it has changed the order. Entry 2, "C", moves to the front and
    // "A" and "B" keep their order behind it.
    EXPECT_TRUE(model.accept());
    EXPECT_EQ(model.history(), (std::vector<std::string>{"C", "A", "B"}));

    // Entry 0 is selected from the start and is already in front, so there is nothing to move.
    AboutConnectModel first({"A", "B"}, AboutConnectModel::RecentlyUsed);
    EXPECT_FALSE(first.accept());
    AboutConnectModel automatic({"A", "B"}, AboutConnectModel::Automatic);
    // The selected entry counts only while RecentlyUsed is the choice. Going back to Automatic
    // leaves the history as it was.
    automatic.selectEntry(1);
    automatic.pick(AboutConnectModel::Automatic);
    EXPECT_FALSE(automatic.accept());
    EXPECT_EQ(automatic.history(), (std::vector<std::string>{"A", "B"}));
}

TEST(SelectInterfaceModel, ItemsComeFromEveryAllowedPortKind) {
    TestScan scan;
    scan.usb = {
        {"USB Strovik 1", ImageUsb}, {"USB Strovik 2 (in use)", ImageUsbInUse}, {"USB FT1", ImageUsb, false}};
    // The second value is the base address, shown in hexadecimal; 0 means that it is not known,
    // and the item text then leaves it out. The third value marks a port in use.
    scan.parallel = {{1, 0x378, true}, {2, 0, false}};
    scan.serial = {{1, SerialPortState::InUse}, {3, SerialPortState::Free}};
    scan.rlink = true;
    SelectInterfaceModel model("Emu=Strovik;Port=USB,LPT,COM,NET,RLinkUSB", "", scan, "localhost");
    // The items follow the order of the kinds in "Port=", and within a kind the order of the scan.
    // Ports in use are listed too, with an image of their own.
    EXPECT_EQ(texts(model),
              (std::vector<std::string>{"USB Strovik 1/5", "USB Strovik 2 (in use)/6", "USB FT1/5",
                                        "LPT1 at 378 (in use)/3", "LPT2/0", "COM1 (in use)/4", "COM3/1",
                                        "Ethernet/2", "RLinkUSB/5"}));
    EXPECT_EQ(model.selected(), 0);
    EXPECT_EQ(model.specification(), "Port=USB Strovik 1");
    EXPECT_EQ(model.group(), GroupUsb);
    EXPECT_TRUE(model.connectEnabled());

    // An item in use can be selected and looked at, but not connected.
    model.clickItem(1);
    EXPECT_FALSE(model.connectEnabled());
    model.clickItem(3);
    EXPECT_EQ(model.address(), "378");
    EXPECT_EQ(model.group(), GroupParallel);
    EXPECT_FALSE(model.connectEnabled()) << "a port in use cannot be connected";
    model.clickItem(4);
    EXPECT_EQ(model.address(), "");
    EXPECT_TRUE(model.connectEnabled()) << "no base address known, none needed";
    // The choices name no mode, and the specification then says Mode=STD. When STD is the only
    // mode named, the Mode part is left out, as ParallelModesAndAddress shows.
    EXPECT_EQ(model.specification(), "Port=LPT2;Mode=STD");
}

TEST(SelectInterfaceModel, TheWantedPortIsSelectedElseTheFirstFreeOne) {
    TestScan scan;
    // The `false` keeps "USB FT1" from being selected by itself. Row 0 is therefore passed over,
    // row 1 is in use, and row 2, COM2, is the first that qualifies.
    scan.usb = {{"USB FT1", ImageUsb, false}, {"USB Strovik 2 (in use)", ImageUsbInUse}};
    scan.serial = {{2, SerialPortState::Free}};
    SelectInterfaceModel free("Port=USB,COM,NET", "", scan, "localhost");
    EXPECT_EQ(free.selected(), 2);
    // A network wish selects the Ethernet row whatever host it names, and the comparison ignores
    // case.
    SelectInterfaceModel wanted("Port=USB,COM,NET", "Port=net host:1", scan, "localhost");
    EXPECT_EQ(wanted.selected(), 3);
    // Asked for by name, the device that is not selected by itself is taken after all.
    SelectInterfaceModel named("Port=USB,COM,NET", "Port=usb ft1", scan, "localhost");
    EXPECT_EQ(named.selected(), 0);
    // Only USB is allowed here, so COM9 matches no row.
    SelectInterfaceModel unknown("Port=USB", "Port=COM9", scan, "localhost");
    EXPECT_EQ(unknown.selected(), 0) << "without a match the first item is selected";
}

TEST(SelectInterfaceModel, SpecificationPerItemKind) {
    TestScan scan;
    scan.serial = {{1, SerialPortState::Free}};
    // `choices` is what the caller allows, `specification` what was wanted before, and `built` the
    // result. A missing or empty Baud gives 9600, while a wanted 115200 is taken from the list.
    // Network port 0 becomes 2000, and a wanted network address replaces the one in the choices.
    // Log=0 does not switch off the Log=1 of the choices, but Log=full replaces it.
    struct Case {
        const char* choices;
        const char* specification;
        const char* built;
    } cases[] = {
        {"Port=COM", "", "Port=COM1;Baud=9600"},
        {"Port=COM;Baud=", "", "Port=COM1;Baud=9600"},
        {"Port=COM;Baud=19200,115200", "Baud=115200", "Port=COM1;Baud=115200"},
        {"Port=NET", "", "Port=NET localhost:2000"},
        {"Port=NET 10.0.0.5:0", "", "Port=NET 10.0.0.5:2000"},
        {"Port=NET 10.0.0.5:3000", "Port=NET other:4000", "Port=NET other:4000"},
        {"Port=COM;Log=1", "Log=0", "Port=COM1;Baud=9600;Log=1"},
        {"Port=COM;Log=1", "Log=full", "Port=COM1;Baud=9600;Log=full"},
    };
    for (const Case& c : cases) {
        SelectInterfaceModel model(c.choices, c.specification, scan, "localhost");
        EXPECT_EQ(model.specification(), c.built) << c.choices << " / " << c.specification;
    }
}

TEST(SelectInterfaceModel, ParallelModesAndAddress) {
    TestScan scan;
    scan.parallel = {{1, 0x378, false}};
    SelectInterfaceModel model("Port=LPT;Mode=AUTO,EPP,STD;_hist=5", "Port=LPT1;Mode=EPP", scan, "localhost");
    // AUTO is not one of the listed modes but a separate switch, and STD comes before EPP although
    // the choices name them the other way round.
    EXPECT_EQ(model.modes(), (std::vector<std::string>{"STD", "EPP"}));
    EXPECT_TRUE(model.autoModeOffered());
    EXPECT_FALSE(model.autoModeDetect());
    EXPECT_TRUE(model.modeSelectionOffered());
    EXPECT_EQ(model.specification(), "Port=LPT1;Mode=EPP;Addr=378;_hist=5");
    // While detection is on, AUTO is written in place of the selected EPP.
    model.setAutoModeDetect(true);
    EXPECT_EQ(model.specification(), "Port=LPT1;Mode=AUTO;Addr=378;_hist=5");
    // Selecting a mode by hand switches detection off again; index 0 is STD.
    model.selectMode(0);
    EXPECT_FALSE(model.autoModeDetect());
    model.setAddress("");
    EXPECT_EQ(model.specification(), "Port=LPT1;Mode=STD;_hist=5");
    EXPECT_FALSE(model.connectEnabled()) << "the port's address is known, so one must be given";

    // With a single mode there is nothing to select, and the specification does not mention it.
    SelectInterfaceModel std("Port=LPT;Mode=STD", "", scan, "localhost");
    EXPECT_FALSE(std.modeSelectionOffered());
    EXPECT_EQ(std.specification(), "Port=LPT1;Addr=378");
}

TEST(SelectInterfaceModel, ServerButtonAddsTheServerHost) {
    TestScan scan;
    scan.serial = {{1, SerialPortState::Free}};
    SelectInterfaceModel model("Port=COM,NET;KivServer", "", scan, "server.local");
    EXPECT_TRUE(model.serverButtonShown());
    // The host comes from the last constructor argument, and port 2000 is added to it.
    model.toggleServer();
    EXPECT_EQ(model.specification(), "KivServer=server.local:2000;Port=COM1;Baud=9600");
    model.clickItem(1);
    EXPECT_FALSE(model.serverButtonShown()) << "no server for a network emulator";
    EXPECT_EQ(model.specification(), "Port=NET localhost:2000");
    model.clickItem(0);
    // The server stayed switched on while the network item was selected, so this second toggle
    // switches it off. Had the change of item reset it, KivServer would be back in the text.
    model.toggleServer();
    EXPECT_EQ(model.specification(), "Port=COM1;Baud=9600");
}

TEST(SelectInterfaceModel, DefaultServerHostIsASetting) {
    TempFolder temp;
    ::setenv(platform::REGISTRY_ROOT_VARIABLE, temp.file("registry").c_str(), 1);
    EXPECT_EQ(defaultServerHost(), "localhost");
    platform::RegistryKey::open("SOFTWARE\\Orvane Systems\\Brevoc\\Settings", true)
        ->setString("ServerHost", "emu.lab");
    // The setting is read anew at each call, so the changed value shows at once.
    EXPECT_EQ(defaultServerHost(), "emu.lab");
    ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
}

TEST(SelectInterfaceModel, NothingToSelectMeansSelectAPortFirst) {
    TestScan scan;
    scan.usb = {{"USB Strovik 1", ImageUsb}};
    // Without "Port=" in the choices no port kind is allowed. The list stays empty although a
    // device is there, and the given specification comes back unchanged.
    SelectInterfaceModel model("Emu=Strovik", "Port=USB Strovik 1", scan, "localhost");
    EXPECT_TRUE(model.items().empty());
    EXPECT_EQ(model.connect(), std::optional<std::string>("Select communication port first"));
    EXPECT_EQ(model.specification(), "Port=USB Strovik 1");
    EXPECT_EQ(model.autoDetect(), "Not implemented yet");

    SelectInterfaceModel usb("Port=USB", "", scan, "localhost");
    // connect() returns the message to show, or nullopt when the dialog may close.
    EXPECT_EQ(usb.connect(), std::nullopt);
    scan.usb.clear();
    // The model keeps looking at the caller's scan, so emptying that and scanning again empties
    // the list.
    usb.rescan();
    EXPECT_EQ(usb.connect(), std::optional<std::string>("Select communication port first"));
}

TEST(SelectInterfaceModel, AdvancedTextsAreTakenOnlyWithALogEntry) {
    TestScan scan;
    scan.serial = {{1, SerialPortState::Free}};
    SelectInterfaceModel without("Port=COM;_hist=1", "", scan, "localhost");
    EXPECT_TRUE(without.advancedButtonShown());
    // The arguments are the log text, the history text and the parameter file. The choices have no
    // Log entry, so none of them is taken, not even the file.
    without.advancedAccepted("2", "3", "a.par");
    EXPECT_EQ(without.specification(), "Port=COM1;Baud=9600");
    SelectInterfaceModel with("Port=COM;Log", "", scan, "localhost");
    with.advancedAccepted("2", "3", "a.par");
    // Log and file are taken now. The history text "3" still does not appear for this serial port.
    EXPECT_EQ(with.specification(), "Port=COM1;Baud=9600;Log=2;@=a.par");
    SelectInterfaceModel none("Port=COM", "", scan, "localhost");
    EXPECT_FALSE(none.advancedButtonShown());
}

namespace {

// A parallel link that remembers what it was asked.
class HelpLink final : public OrvCom {
public:
    // Returns 1 with the text in `buffer`, or 0 when there is none. The copy has no length check,
    // so `history` must stay short enough for the caller's buffer.
    int ParamGetValue(const char* name, char* buffer) override {
        asked.push_back(std::string("get ") + name);
        if (!history)
            return 0;
        std::strcpy(buffer, history);
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        asked.push_back(std::string(name) + "=" + value);
        return 1;
    }
    // Static because the model creates and releases its links itself, and the test never holds
    // one. The values outlive a link, so a test must set them before use.
    static inline std::vector<std::string> asked;
    static inline const char* history = nullptr;
};

class HelpLinks final : public LinkFactory {
public:
    IOrvCom* create(const std::string& className) override {
        // Only the parallel class can be created. A request for another class gets null and is not
        // counted.
        if (className != "PPORT")
            return nullptr;
        ++live;
        return new HelpLink;
    }
    void release(IOrvCom* link) override {
        --live;
        delete dynamic_cast<OrvCom*>(link);
    }
    // Links created and not yet released; it must be back at 0 once the model has asked its
    // questions.
    int live = 0;
};

} // namespace

TEST(AdvancedParamsModel, HistoryAndHelpComeFromTheParallelLink) {
    HelpLinks links;
    HelpLink::asked.clear();
    HelpLink::history = "7";
    AdvancedParamsModel parallel("Port=LPT1;Mode=STD", "1", "", &links);
    EXPECT_TRUE(parallel.historyShown());
    EXPECT_EQ(parallel.history(), "7");
    parallel.helpLog();
    parallel.helpHistory();
    // The first request comes from the constructor, which was given no history text; the other two
    // come from the help calls.
    EXPECT_EQ(HelpLink::asked, (std::vector<std::string>{"get _hist", "_log=?", "_hist=?"}));
    EXPECT_EQ(links.live, 0);

    // A link that answers 0 leaves the history field hidden.
    HelpLink::history = nullptr;
    AdvancedParamsModel failed("Port=LPT1", "", "", &links);
    EXPECT_FALSE(failed.historyShown());
    // A history text that is handed in is shown as it is, so no factory is needed.
    AdvancedParamsModel given("Port=LPT1", "", "3", nullptr);
    EXPECT_TRUE(given.historyShown());
    EXPECT_EQ(given.history(), "3");
    AdvancedParamsModel serial("Port=COM1", "", "", &links);
    EXPECT_FALSE(serial.historyShown());
    HelpLink::asked.clear();
    AdvancedParamsModel noBroker("Port=COM1", "", "", nullptr);
    // Without a factory there is no link to ask, and the call does nothing.
    noBroker.helpLog();
    EXPECT_TRUE(HelpLink::asked.empty());
    EXPECT_EQ(links.live, 0);
}

TEST(ConnectProgress, CancelSaysSoOnTheMiddleLine) {
    // An empty specification means a search, any other a connection to something already chosen.
    EXPECT_EQ(ConnectProgress("").title(), "Detecting ...");
    ConnectProgress progress("Emu=Strovik");
    EXPECT_EQ(progress.title(), "Connecting ...");
    progress.setLine(0, "Trying Strovik");
    progress.setLine(1, "on USB");
    progress.cancel();
    EXPECT_TRUE(progress.cancelled());
    EXPECT_EQ(progress.line(0), "Trying Strovik");
    EXPECT_EQ(progress.line(1), "Cancel in progress - please wait ...");
    // The lines are numbered 0 to 2; a number beyond them gives an empty text.
    EXPECT_EQ(progress.line(3), "");
}

TEST(ConnectProgress, MessagesGoToTheLineOfTheirLevelUntilCancel) {
    ConnectProgress progress("");
    EXPECT_EQ(progress.show("\r\nTrying Strovik ...", 0), 0);
    EXPECT_EQ(progress.show("on USB", 1), 0);
    EXPECT_EQ(progress.show("detail", 7), 0);
    // Line breaks at the start are removed. Here nothing remains, and the text shown before stays.
    EXPECT_EQ(progress.show("\n", 0), 0);
    EXPECT_EQ(progress.line(0), "Trying Strovik ...") << "an empty text shows nothing";
    EXPECT_EQ(progress.line(1), "on USB");
    EXPECT_EQ(progress.line(2), "detail");
    progress.cancel();
    // The result 1 tells the search to stop. The message itself is dropped.
    EXPECT_EQ(progress.show("more", 0), 1);
    EXPECT_EQ(progress.line(0), "Trying Strovik ...");
}
