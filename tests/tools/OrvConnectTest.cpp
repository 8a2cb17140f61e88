/*
 * Tests how a connection call runs from the caller's specification and choices to a table row and
 * back to release. The fixture puts a recording search in the place of the real one, scripted
 * dialogs answer for the user, and small target-manager libraries record what they are asked.
 * `Connect` completes the choices, may pass the call to a target manager, consults the dialogs and
 * then searches. Connections live in a module-wide state shared by all `OrvConnect` objects, so
 * each test must leave that state empty.
 */
#include "tools/Brevoc/OrvConnect.h"
#include "tools/Brevoc/ConnectHistory.h"
#include "tools/Brevoc/ConnectSpec.h"
#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectionFile.h"
#include "tools/Brevoc/EmulatorSearch.h"

#include "core/ComProtocolDummy.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvLink.h"
#include "platform/Library.h"
#include "platform/Registry.h"

#include "FramedPeer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace brevoc;

namespace {

const std::string TMANAGER = std::string(KIV_TESTLIB_DIR) + "/tmanager/OrvTManager.so";
const std::string OLD_TMANAGER = std::string(KIV_TESTLIB_DIR) + "/tmanager_old/OrvTManagerOld.so";

// Returns the file byte for byte, so line ends can be compared too. A file that cannot be opened
// reads as an empty string.
std::string readConnectFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a target-manager library was asked since the last look.
std::string tmanagerCalls(const std::string& library) {
    platform::Library loaded;
    if (!loaded.open(library))
        return "(not loaded)";
    // The buffer starts zeroed, so a library without this function gives an empty string, the same
    // as one that was asked nothing.
    auto calls = loaded.function<int (*)(char*, int)>("tmanagerCalls");
    char buffer[1024] = {};
    if (calls)
        calls(buffer, sizeof buffer);
    return buffer;
}

// The search as the test wants it: each call recorded, a simulated USB link handed back unless told to
// find nothing, the link's log used once.
class RecordingSearch final : public EmulatorSearch {
public:
    // Notes the specification and choices exactly as they arrive, then acts as the flags tell it.
    // The emulator name, version and serial number are written to the shared state only when a
    // link is returned.
    IOrvCom* lookupEmulator(const std::string& specification, const std::string& choices,
                            ComProtocolDummy& protocol) override {
        calls.push_back(specification + "|" + choices);
        std::string connectLine = specification;
        if (!connectLine.empty() && connectLine.front() == '@')
            connectLine = readConnectionFile(connectLine.substr(1)).specification;
        if (findNothing)
            return nullptr;
        // The link is allocated here and stays alive until `releaseChannel` deletes it, so a path
        // of `Connect` that forgets to release it also leaves it out of `released`.
        auto* link = new sim::FramedPeer("OrvComUSB");
        link->setProduct("12");
        connectState().emulatorName = "Strovik";
        connectState().firmwareVersion = 0x230;
        connectState().serialNumber = 4711;
        connectState().installLinkLog(link);
        link->Open();
        link->SetLogFun(nullptr, nullptr); // a link's own default, then the module's again
        connectState().installLinkLog(link);
        connectState().linkMessage("USB link opened");
        if (attachToProtocol)
            protocol.Attach(link);
        // The flag is raised after the link has been made, so `Connect` meets a cancelled attempt
        // that still holds something to give back.
        if (cancelDuringSearch)
            connectState().cancelled = true;
        if (reportProgress)
            connectState().report("\r\nFound Strovik");
        return link;
    }
    // The cast is valid because `lookupEmulator` hands out nothing but `FramedPeer` objects.
    void releaseChannel(IOrvCom* link) override {
        released.push_back(link);
        delete static_cast<sim::FramedPeer*>(link);
    }

    std::vector<std::string> calls;
    // Addresses of deleted links, kept for counting and comparing; they must not be dereferenced.
    std::vector<IOrvCom*> released;
    bool findNothing = false;
    bool attachToProtocol = false;
    bool cancelDuringSearch = false;
    bool reportProgress = false;
};

// The "About to Connect" and "Select Communication Interface" answers a user would give.
class ScriptedDialogs final : public ConnectDialogs {
public:
    // Keeps a copy of the list as shown, then may move one entry to the front as a user would.
    // With A, B, C and `moveToFront` 2 the list becomes C, A, B and `moved` is set. Zero or an
    // index past the end leaves the list alone.
    bool aboutToConnect(std::vector<std::string>& history, int& choice, bool& moved) override {
        shownHistory = history;
        if (moveToFront > 0 && moveToFront < static_cast<int>(history.size())) {
            std::string entry = history[static_cast<std::size_t>(moveToFront)];
            history.erase(history.begin() + moveToFront);
            history.insert(history.begin(), entry);
            moved = true;
        }
        choice = aboutChoice;
        return aboutNext;
    }
    // Records what the dialog was opened with before overwriting it. An empty `selected` stands
    // for a user who closes the dialog without choosing.
    bool selectInterface(const std::string& choices, std::string& specification) override {
        selectShown.push_back(choices + "|" + specification);
        specification = selected;
        return !selected.empty();
    }
    // A progress window that records what it shows and is cancelled by the user when told to.
    class Progress final : public ProgressDisplay {
    public:
        // The constructor and destructor keep `progressOpen` in step with the windows alive, so
        // zero after a call means its window is gone.
        explicit Progress(ScriptedDialogs& owner) : owner_(owner) { ++owner_.progressOpen; }
        ~Progress() override { --owner_.progressOpen; }
        // A result other than 0 tells the caller that the user pressed Cancel.
        int show(const char* text, int level) override {
            owner_.progressShown.push_back(std::to_string(level) + ":" + text);
            return owner_.cancelProgress ? 1 : 0;
        }

    private:
        // Refers back to the dialogs object, which must outlive each window it opens.
        ScriptedDialogs& owner_;
    };
    std::unique_ptr<ProgressDisplay> openProgress(const std::string& specification) override {
        progressFor.push_back(specification);
        return std::make_unique<Progress>(*this);
    }

    std::vector<std::string> shownHistory;
    std::vector<std::string> selectShown;
    int moveToFront = 0;
    int aboutChoice = 0;
    bool aboutNext = true;
    std::string selected;
    std::vector<std::string> progressFor;
    std::vector<std::string> progressShown;
    int progressOpen = 0;
    bool cancelProgress = false;
};

// A lock whose calls succeed without doing anything; only `Unlock` is counted, because that is
// what the tests check.
class CountingSync final : public IOrvSync {
public:
    const char* InterfaceName() override { return IORV_SYNC_NAME; }
    int InterfaceVersion() override { return IORV_SYNC_VERSION; }
    const char* Name() override { return "OrvSync"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Create(const char*, int) override { return 1; }
    int Close() override { return 1; }
    int Reserved8() override { return 0; }
    int Lock(int) override { return 1; }
    int Unlock() override { return ++unlocks; }
    int unlocks = 0;
};

// Gives each test its own working folder, registry and module folder, so that history, log files
// and target-manager paths do not pass from one test to the next or touch the user's own settings.
class OrvConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousFolder_ = std::filesystem::current_path();
        // The connection log is written to the current folder, so moving into the temporary one
        // keeps it there for the tests to read.
        std::filesystem::current_path(temp.path());
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, temp.file("registry").c_str(), 1);
        ::unsetenv(SPEC_VARIABLE);
        ::unsetenv(ALLOWED_VARIABLE);
        std::filesystem::create_directory(temp.file("modules"));
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        // The module folder is empty, so no target manager can be found by class unless a test
        // points the broker elsewhere.
        useModules(temp.file("modules"));
        previousSearch_ = setEmulatorSearch(&search);
        connectState().logStream = &stream;
        // Reading the record also clears it. These two calls drop whatever an earlier test left in
        // the libraries.
        tmanagerCalls(TMANAGER);
        tmanagerCalls(OLD_TMANAGER);
    }
    void TearDown() override {
        OrvConnect cleaner;
        // Closes the connections a test left open. This must come before the previous search is
        // put back, since the links were made by `search` and have to be deleted by its
        // `releaseChannel`.
        for (ConnectionRow& row : connectState().table)
            if (row.link)
                cleaner.Disconnect(row.link);
        connectState().logStream = nullptr;
        setEmulatorSearch(previousSearch_);
        setConnectDialogs(nullptr);
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
        ::unsetenv(SPEC_VARIABLE);
        ::unsetenv(ALLOWED_VARIABLE);
        std::filesystem::current_path(previousFolder_);
    }
    // Where the broker looks for the target manager by class.
    void useModules(const std::string& folder) {
        broker->SetDllFolder(folder.c_str());
        broker->SetBaseFolder(folder.c_str());
    }
    // The assertion leaves only this helper when the key cannot be opened; the test itself would
    // go on without a path.
    void setTManagerPath(const std::string& path) {
        auto key = platform::RegistryKey::open(TMANAGER_KEY, true);
        ASSERT_TRUE(key);
        key->setString(TMANAGER_PATH_VALUE, path);
    }
    void setHistory(const std::vector<std::string>& entries) { writeHistory(entries); }

    TempFolder temp;
    IOrvAPI* broker = nullptr;
    RecordingSearch search;
    std::ostringstream stream;

private:
    std::filesystem::path previousFolder_;
    EmulatorSearch* previousSearch_ = nullptr;
};

// Each row gives what the caller passes and the "specification|choices" text that reaches the
// search. Null and empty choices get the full default, named emulators get their own ports and
// modes, and dash options are taken out. "-onlyX;-bogus;Emu=Strovik;NoShared" becomes
// "Emu=Strovik;NoShared;Port=USB".
TEST_F(OrvConnectTest, ChoicesAreCompletedAndOptionsTakenBeforeTheSearch) {
    OrvConnect connect;
    struct Case {
        const char* specification;
        const char* choices;
        const char* searched;
    } cases[] = {
        {nullptr, nullptr, "|Emu=Strovik,WEX;Port=USB,LPT,COM;Mode=AUTO,EPP,BDIR;KivServer=127.0.0.1:2000"},
        {"", "-nogui;-only", "|Emu=Strovik,WEX;Port=USB,LPT,COM;Mode=AUTO,EPP,BDIR;KivServer=127.0.0.1:2000"},
        {"Emu=WEX;Port=COM1", "Emu=WEX;NoShared", "Emu=WEX;Port=COM1|Emu=WEX;NoShared;Port=LPT,COM;Mode=STD"},
        {"", "-onlyX;-bogus;Emu=Strovik;NoShared", "|Emu=Strovik;NoShared;Port=USB"},
    };
    for (const Case& c : cases) {
        search.calls.clear();
        IOrvInterface* object = connect.Connect(c.specification, c.choices);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(search.calls, std::vector<std::string>{c.searched});
        connect.Disconnect(object);
    }
    EXPECT_TRUE(connectState().options.only);
}

TEST_F(OrvConnectTest, TheProtocolBufferHasTheAskedSize) {
    // With the link attached to the protocol, `Connect` returns the protocol object instead of the
    // bare link, and its buffer size can be asked.
    search.attachToProtocol = true;
    OrvConnect connect;
    struct Case {
        const char* choices;
        // Without the option, with a negative number or with no number the size is 1280. A request
        // for 9000 is cut to 4096, and 2048 is taken as it is.
        int size;
    } cases[] = {{"-nogui;NoShared", 1280},
                 {"-protocol=-5;-nogui;NoShared", 1280},
                 {"-protocol;-nogui;NoShared", 1280},
                 {"-protocol=9000;-nogui;NoShared", 4096},
                 {"-protocol=2048;-nogui;NoShared", 2048}};
    for (const Case& c : cases) {
        IOrvInterface* object = connect.Connect("Emu=Strovik;Port=USB", c.choices);
        ASSERT_NE(object, nullptr) << c.choices;
        EXPECT_STREQ(object->InterfaceName(), "IOrvProtocol");
        auto* protocol = static_cast<IOrvProtocol*>(object);
        EXPECT_EQ(protocol->GetDataSize(), c.size) << c.choices;
        EXPECT_STREQ(connect.GetConnectSpec(object), "Emu=Strovik;Port=USB 12");
        // The link is fetched while the connection is open, since the protocol object may not be
        // used after `Disconnect`.
        IOrvCom* link = protocol->GetCom();
        connect.Disconnect(object);
        EXPECT_EQ(search.released.back(), link);
    }
}

TEST_F(OrvConnectTest, TheEnvironmentReplacesSpecificationAndChoices) {
    std::ofstream(temp.file("connection.ini")) << "Emu=WEX;Port=COM2\n";
    ::setenv(SPEC_VARIABLE, "Emu=Strovik;Port=USB 7", 1);
    ::setenv(ALLOWED_VARIABLE, "-nogui;Emu=Strovik;NoShared", 1);
    OrvConnect connect;
    IOrvInterface* object =
        connect.Connect(("@" + temp.file("connection.ini")).c_str(), "Emu=WEX;Port=COM;NoShared");
    ASSERT_NE(object, nullptr);
    // Both halves come from the environment: the caller's file and its WEX choices are gone,
    // "-nogui" has been taken out as an option, and the port for Strovik has been added.
    EXPECT_EQ(search.calls, std::vector<std::string>{"Emu=Strovik;Port=USB 7|Emu=Strovik;NoShared;Port=USB"});
    // The file the caller named was not used, so it is not written either.
    EXPECT_EQ(readConnectFile(temp.file("connection.ini")), "Emu=WEX;Port=COM2\n");
}

TEST_F(OrvConnectTest, ASpecificationFileIsReadAndWrittenBackAsTheBuiltLine) {
    std::string path = temp.file("connection.ini");
    std::ofstream(path) << "-auto;Emu=Strovik;Port=USB // mine\n";
    OrvConnect connect;
    IOrvInterface* object = connect.Connect(("@" + path).c_str(), "Emu=Strovik;NoShared");
    ASSERT_NE(object, nullptr);
    // The file now holds the line built from the open link. The option and the trailing comment
    // are gone, and the product "12" reported by the simulated link has been added to the port.
    EXPECT_EQ(readConnectFile(path), "Emu=Strovik;Port=USB 12\n");
}

TEST_F(OrvConnectTest, ASpecificationTooLongIsRefusedWithItsReason) {
    OrvConnect connect;
    // The text before the digits has 21 characters, so the line is 21 + 259 = 280 long. It is
    // refused before any search starts.
    std::string connectLine = "Emu=Strovik;Port=USB " + std::string(MAX_SPEC_LENGTH, '1');
    EXPECT_EQ(connect.Connect(connectLine.c_str(), "-nogui;NoShared"), nullptr);
    EXPECT_TRUE(search.calls.empty());
    EXPECT_NE(stream.str().find("Connection specification too long (280 characters, at most 259)"),
              std::string::npos)
        << stream.str();
}

TEST_F(OrvConnectTest, ASharedCallGoesToTheTargetManagerWhichCallsBack) {
    setTManagerPath(TMANAGER);
    OrvConnect connect;
    IOrvInterface* object = connect.Connect("Emu=Strovik;Port=USB", "Emu=Strovik;Port=USB;Shared");
    ASSERT_NE(object, nullptr);
    // The library records the specification, the choices and that it was given a caller to call
    // back. The choices arrive as written, without completion.
    EXPECT_EQ(tmanagerCalls(TMANAGER), "Connect Emu=Strovik;Port=USB|Emu=Strovik;Port=USB;Shared|caller;");
    // The call back went straight to the search, once.
    EXPECT_EQ(search.calls, std::vector<std::string>{"Emu=Strovik;Port=USB|Emu=Strovik;Port=USB;Shared"});
    // The caller never asked for "-nogui"; the option is set by the time the target manager's call
    // back has run.
    EXPECT_TRUE(connectState().options.noGui);

    // ";NoShared" never reaches the target manager.
    search.calls.clear();
    IOrvInterface* unshared = connect.Connect("", "Emu=WEX;NoShared");
    ASSERT_NE(unshared, nullptr);
    EXPECT_EQ(tmanagerCalls(TMANAGER), "");
    EXPECT_EQ(search.calls, std::vector<std::string>{"|Emu=WEX;NoShared;Port=LPT,COM;Mode=STD"});
}

TEST_F(OrvConnectTest, TheTargetManagerIsFoundByItsPathThenByClassAndAnOldOneIsGivenBack) {
    // The registered path names the old library while the class folder holds the current one, so
    // the path has to be tried and rejected before the class is looked for.
    useModules(std::string(KIV_TESTLIB_DIR) + "/tmanager");
    setTManagerPath(OLD_TMANAGER);
    {
        OrvConnect connect;
        ASSERT_NE(connect.Connect("Emu=Strovik;Port=USB", "Emu=Strovik"), nullptr);
        // The old library was loaded and given back without being asked to connect; the call then
        // went to the one found by class.
        EXPECT_EQ(tmanagerCalls(OLD_TMANAGER), "released;");
        EXPECT_EQ(tmanagerCalls(TMANAGER), "Connect Emu=Strovik;Port=USB|Emu=Strovik|caller;");
    }
    // The object gives its target manager back when it goes.
    EXPECT_EQ(tmanagerCalls(TMANAGER), "released;");

    // Without a path the class is looked for; without any target manager the call stays here.
    setTManagerPath("");
    {
        OrvConnect connect;
        ASSERT_NE(connect.Connect("Emu=Strovik;Port=USB", "Emu=Strovik"), nullptr);
        EXPECT_EQ(tmanagerCalls(TMANAGER), "Connect Emu=Strovik;Port=USB|Emu=Strovik|caller;");
    }
    // Clears the "released;" entry left by the object that has just gone.
    tmanagerCalls(TMANAGER);
    useModules(temp.file("modules"));
    search.calls.clear();
    OrvConnect alone;
    ASSERT_NE(alone.Connect("Emu=Strovik;Port=USB", "Emu=Strovik"), nullptr);
    // With neither a path nor a class to find, the object's own search is used and the call still
    // succeeds.
    EXPECT_EQ(search.calls.size(), 1u);
}

TEST_F(OrvConnectTest, ALibraryPathOthersCouldHaveChangedIsNotLoaded) {
    std::string copy = temp.file("OrvTManager.so");
    std::filesystem::copy_file(TMANAGER, copy);
    ::chmod(copy.c_str(), 0666);
    setTManagerPath(copy);
    OrvConnect connect;
    // Refusing the library does not fail the connection; the search runs in this process.
    ASSERT_NE(connect.Connect("Emu=Strovik;Port=USB", "Emu=Strovik"), nullptr);
    EXPECT_EQ(tmanagerCalls(copy), "");
    EXPECT_NE(stream.str().find("Target manager " + copy + " not loaded: it may be written by other users"),
              std::string::npos)
        << stream.str();

    std::string why;
    // A folder is refused for being no regular file, while the untouched test library passes.
    EXPECT_FALSE(trustedLibrary(temp.path().string(), why));
    EXPECT_EQ(why, "is not a regular file");
    EXPECT_TRUE(trustedLibrary(TMANAGER, why));
}

TEST_F(OrvConnectTest, ALinkedSyncIsUnlockedWhenNoLinkCameBack) {
    OrvConnect connect;
    CountingSync sync;
    auto* link = static_cast<IOrvLink*>(connect.AcquireInterface("IOrvLink"));
    // Attaching hands the lock to the connection object, which from now on unlocks it whenever an
    // attempt brings no link.
    ASSERT_EQ(link->LinkAttach("OrvSync", &sync), 1);
    search.findNothing = true;
    EXPECT_EQ(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
    // The failed attempt unlocks exactly once. The successful one below leaves the count at 1, so
    // a lock stays held as long as there is a connection.
    EXPECT_EQ(sync.unlocks, 1);
    search.findNothing = false;
    ASSERT_NE(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
    EXPECT_EQ(sync.unlocks, 1);

    // Released, the link no longer reaches the object.
    EXPECT_EQ(link->LinkRelease("OrvSync"), 1);
    // The same failure again, but the lock has been detached, so the count must not move.
    search.findNothing = true;
    EXPECT_EQ(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
    EXPECT_EQ(sync.unlocks, 1);
}

TEST_F(OrvConnectTest, AFullTableGivesTheNewLinkBackAndSaysSo) {
    OrvConnect connect;
    std::vector<IOrvInterface*> objects;
    // Fills each row of the table; none of these links may be released while its connection
    // stands.
    for (int i = 0; i < ConnectState::TABLE_ROWS; ++i) {
        objects.push_back(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"));
        ASSERT_NE(objects.back(), nullptr);
    }
    EXPECT_TRUE(search.released.empty());
    EXPECT_EQ(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
    // The search did find a link for the extra call, but there was no row to hold it. It is
    // released at once, or nobody would own it.
    EXPECT_EQ(search.released.size(), 1u);
    EXPECT_NE(stream.str().find("Connection table full\n"), std::string::npos);

    // A freed row takes the next connection.
    connect.Disconnect(objects[3]);
    EXPECT_NE(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
}

TEST_F(OrvConnectTest, TheInformationSlotsWorkOnTheModuleWideState) {
    OrvConnect connect;
    OrvConnect other;
    // Before any connection there is no version to report, and the answer is -1.
    EXPECT_EQ(other.GetFirmwareVersion(0), -1);
    IOrvInterface* object = connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared");
    ASSERT_NE(object, nullptr);
    // One object opened the connection and another answers for it, because the rows belong to the
    // module and not to the object.
    EXPECT_STREQ(other.GetConnectSpec(object), "Emu=Strovik;Port=USB 12");
    // An object that is not in the table gives an empty text, not a null pointer.
    EXPECT_STREQ(other.GetConnectSpec(&connect), "");
    EXPECT_STREQ(other.GetConnectText(object), "");
    EXPECT_EQ(other.GetFirmwareVersion(0), -1);
    // The first connection answers at index 1; index 0 gives -1 even while it is open.
    EXPECT_EQ(other.GetFirmwareVersion(1), 0x230);
    EXPECT_EQ(other.GetSerialNumber(0), -1);
    EXPECT_EQ(other.GetSerialNumber(1), 4711);
    EXPECT_STREQ(other.GetEmulatorName(nullptr), "");
    EXPECT_STREQ(other.GetEmulatorName(object), "Strovik");
    EXPECT_STREQ(other.GetInfoText(), "");
    // The first argument comes back unchanged and the second has no effect on the result.
    EXPECT_EQ(other.SetReserved(7, 9), 7);
    EXPECT_EQ(other.SetReserved(-3, 0), -3);
    int window = 0;
    other.SetParentWindow(&window);
    EXPECT_EQ(connectState().parentWindow, &window);
    EXPECT_STREQ(other.InterfaceName(), "IOrvConnect");
    EXPECT_EQ(other.InterfaceVersion(), 100);
    EXPECT_STREQ(other.Name(), "OrvConnect");
    EXPECT_EQ(other.Version(), 158);

    // Disconnecting something that is not a connection must release nothing. The real one can then
    // be closed through an object that did not open it.
    other.Disconnect(&connect);
    EXPECT_TRUE(search.released.empty());
    other.Disconnect(object);
    EXPECT_EQ(search.released.size(), 1u);
    EXPECT_STREQ(other.GetConnectSpec(object), "");
}

TEST_F(OrvConnectTest, EachAttemptWritesItsLogAndTheLinksLinesReachTheCallersStream) {
    OrvConnect connect;
    ASSERT_NE(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
    // The file has its own first and last lines around the link's message. The message appears
    // once although the search installs the link log twice.
    EXPECT_EQ(readConnectFile(temp.file(CONNECT_LOG_FILE)),
              "OrvaneConnect.log - LOG file started\nUSB link opened\nClosing\n");
    // The caller's stream gets the link's lines only, without the start and closing lines of the
    // file.
    EXPECT_EQ(stream.str(), "USB link opened\n");

    // The next attempt starts the file again.
    search.findNothing = true;
    EXPECT_EQ(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
    EXPECT_EQ(readConnectFile(temp.file(CONNECT_LOG_FILE)),
              "OrvaneConnect.log - LOG file started\nClosing\n");
}

TEST_F(OrvConnectTest, ACancelDuringTheSearchGivesTheLinkBack) {
    search.cancelDuringSearch = true;
    OrvConnect connect;
    // The search succeeded, but the cancel wins: the caller gets null and the link is released,
    // not stored.
    EXPECT_EQ(connect.Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
    EXPECT_EQ(search.released.size(), 1u);
}

TEST_F(OrvConnectTest, TheHistoryKeepsTheFiveLatestSpecificationsFirstToLast) {
    ScriptedDialogs dialogs;
    setConnectDialogs(&dialogs);
    OrvConnect connect;
    struct Case {
        std::vector<std::string> stored;
        int moveToFront;
        std::vector<std::string> after;
    } cases[] = {
        {{"A", "B", "C", "D"}, 0, {"Emu=Strovik;Port=USB 12", "A", "B", "C", "D"}},
        {{"A", "B", "C", "D", "E"}, 0, {"Emu=Strovik;Port=USB 12", "A", "B", "C", "D"}},
        {{"A", "Emu=Strovik;Port=USB 12", "C"}, 0, {"Emu=Strovik;Port=USB 12", "A", "C"}},
        {{"Emu=Strovik;Port=USB 12", "B"}, 0, {"Emu=Strovik;Port=USB 12", "B"}},
        // The dialog moved "C" to the front; the list is written before the connection puts its own.
        {{"A", "B", "C"}, 2, {"Emu=Strovik;Port=USB 12", "C", "A", "B"}},
    };
    for (const Case& c : cases) {
        // Slots count from 0, so Recent4 is the fifth. Blanking it keeps an entry from the row
        // before from showing up behind a shorter list.
        platform::RegistryKey::open("SOFTWARE\\Orvane Systems\\Brevoc\\Settings", true)
            ->setString("Recent4", "");
        setHistory(c.stored);
        dialogs.moveToFront = c.moveToFront;
        ASSERT_NE(connect.Connect("", "Emu=Strovik;NoShared"), nullptr);
        EXPECT_EQ(dialogs.shownHistory, c.stored);
        EXPECT_EQ(readHistory(), c.after);
        EXPECT_EQ(readAutoMode(), 2);
    }
}

TEST_F(OrvConnectTest, ARoadWithoutTheDialogLeavesTheSingleNewEntry) {
    setHistory({"A", "B", "C"});
    OrvConnect connect;
    ASSERT_NE(connect.Connect("", "-nogui;Emu=Strovik;NoShared"), nullptr);
    EXPECT_EQ(readHistory(), std::vector<std::string>{"Emu=Strovik;Port=USB 12"});
    auto key = platform::RegistryKey::open("SOFTWARE\\Orvane Systems\\Brevoc\\Settings", false);
    ASSERT_TRUE(key);
    // The new entry is followed by an empty slot and reading stops there. The old "C" is still
    // stored in the third slot but is no longer part of the list.
    EXPECT_EQ(key->getString("Recent1"), "");
    EXPECT_EQ(key->getString("Recent2"), "C");
}

TEST_F(OrvConnectTest, TheDialogsChooseTheRoad) {
    ScriptedDialogs dialogs;
    setConnectDialogs(&dialogs);
    setHistory({"Emu=WEX;Port=COM1", "Emu=Strovik;Port=USB 3"});
    OrvConnect connect;

    // Leaving the first dialog ends the call: there is no search and no second dialog.
    dialogs.aboutNext = false;
    EXPECT_EQ(connect.Connect("", "Emu=Strovik;NoShared"), nullptr);
    EXPECT_TRUE(search.calls.empty());
    EXPECT_TRUE(dialogs.selectShown.empty());

    // Recently used: the first entry is tried.
    dialogs.aboutNext = true;
    dialogs.aboutChoice = ConnectDialogs::RecentlyUsed;
    search.findNothing = true;
    EXPECT_EQ(connect.Connect("", "Emu=Strovik;NoShared"), nullptr);
    EXPECT_EQ(search.calls, std::vector<std::string>{"Emu=WEX;Port=COM1|Emu=Strovik;NoShared;Port=USB"});
    // Nothing found: the interface dialog starts from the caller's specification after that choice.
    EXPECT_EQ(dialogs.selectShown, std::vector<std::string>{"Emu=Strovik;NoShared;Port=USB|"});

    // Select and customise: no attempt before the interface dialog, which starts from the history.
    search.calls.clear();
    dialogs.selectShown.clear();
    search.findNothing = false;
    dialogs.aboutChoice = ConnectDialogs::SelectAndCustomise;
    dialogs.selected = "Emu=Strovik;Port=USB 12";
    EXPECT_NE(connect.Connect("", "Emu=Strovik;NoShared"), nullptr);
    // On this road the dialog starts from the first history entry, and the search then gets the
    // line chosen there.
    EXPECT_EQ(dialogs.selectShown,
              std::vector<std::string>{"Emu=Strovik;NoShared;Port=USB|Emu=WEX;Port=COM1"});
    EXPECT_EQ(search.calls,
              std::vector<std::string>{"Emu=Strovik;Port=USB 12|Emu=Strovik;NoShared;Port=USB"});

    // "-manual" goes straight to the interface dialog with the caller's specification.
    search.calls.clear();
    dialogs.selectShown.clear();
    dialogs.shownHistory.clear();
    EXPECT_NE(connect.Connect("Emu=X", "-manual;Emu=Strovik;NoShared"), nullptr);
    // The first dialog was skipped, so it never received a history to show.
    EXPECT_TRUE(dialogs.shownHistory.empty());
    EXPECT_EQ(dialogs.selectShown, std::vector<std::string>{"Emu=Strovik;NoShared;Port=USB|Emu=X"});
}

TEST_F(OrvConnectTest, TheModuleLibraryOffersTheConnectionClass) {
    // Goes through the broker and the built module as an outside program would, instead of
    // constructing `OrvConnect` directly. The recording search set in the fixture is not used by
    // this object.
    IOrvInterface* object =
        broker->ObjectCreate("IOrvConnect", (std::string(KIV_BIN_DIR) + "/Brevoc.so").c_str(), "");
    ASSERT_NE(object, nullptr) << broker->LastError();
    auto* connect = static_cast<IOrvConnect*>(object);
    EXPECT_STREQ(connect->Name(), "OrvConnect");
    EXPECT_EQ(connect->Version(), 158);
    EXPECT_NE(connect->AcquireInterface("IOrvLink"), nullptr);
    EXPECT_EQ(connect->SetReserved(5, 6), 5);
    EXPECT_EQ(connect->GetFirmwareVersion(0), -1);
    // Its own search finds no link module in the empty module folder, and nothing is left behind.
    EXPECT_EQ(connect->Connect("Emu=Strovik;Port=USB", "-nogui;NoShared"), nullptr);
    // The object came from the broker, so it is given back there and not deleted.
    broker->ObjectRelease(object);
}

TEST_F(OrvConnectTest, TheProgressWindowFollowsTheSearchAndItsCancelGivesTheLinkBack) {
    ScriptedDialogs dialogs;
    setConnectDialogs(&dialogs);
    search.reportProgress = true;
    OrvConnect connect;
    ASSERT_NE(connect.Connect("", "Emu=Strovik;NoShared"), nullptr);
    // The window is opened with the caller's specification, which is empty here.
    EXPECT_EQ(dialogs.progressFor, std::vector<std::string>{""});
    // The search's one report reaches the window with level 1 and its text unchanged, leading line
    // break included.
    EXPECT_EQ(dialogs.progressShown, std::vector<std::string>{"1:\r\nFound Strovik"});
    // The window must be closed by the time `Connect` returns, on success and after a cancel
    // alike.
    EXPECT_EQ(dialogs.progressOpen, 0);
    EXPECT_TRUE(search.released.empty());

    // From here on the window answers its first report with a cancel. The search still returns a
    // link, so `Connect` has to release it and return null.
    dialogs.cancelProgress = true;
    EXPECT_EQ(connect.Connect("", "Emu=Strovik;NoShared"), nullptr);
    EXPECT_EQ(search.released.size(), 1u);
    EXPECT_EQ(dialogs.progressOpen, 0);

    // "-nogui" shows no progress window.
    dialogs.progressFor.clear();
    ASSERT_NE(connect.Connect("", "-nogui;Emu=Strovik;NoShared"), nullptr);
    EXPECT_TRUE(dialogs.progressFor.empty());
}

} // namespace
