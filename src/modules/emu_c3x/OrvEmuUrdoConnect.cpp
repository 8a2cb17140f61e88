// The C3x emulator object's connection and initialisation: the link it is handed or shares, the firmware
// check of a network emulator, the bridge's link object it creates, and the processor family that
// chooses its breakpoint table and event objects.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include "core/OrvAPILocator.h"
#include "core/OrvCom.h"
#include "interfaces/IOrvProtocol.h"
#include "modules/emu_c3x/OrvEmuUrdoTexts.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

using namespace emu_urdo;

// Joins the object to its link and settles whether requests pass through a bridge or go to the
// emulator directly. KivConnect comes first: it keeps the host's link as lowerLink_, sets up
// framing and checks the firmware. KivInit builds on that link, may put a created bridge link on
// top of it, and sets linkOpen_ only once the family is settled. selectProcessorKind then decides
// which breakpoint table and event objects the other methods find. Framed requests and their
// answers share one buffer, so an answer must be read before the next request is written.
std::uint32_t OrvEmuUrdo::KivConnect(void* comLink, std::uint8_t, void*, char* errStr) {
    setLastError({});
    linkOpen_ = false;
    if (errStr)
        errStr[0] = '\0';
    const auto fail = [&](const std::string& text) {
        if (errStr)
            copyBoundedText(errStr, ORV_EMU_ERROR_TEXT_SIZE, text.c_str());
        return ORV_EMU_CONNECT_FAILED;
    };
    auto* object = static_cast<IOrvInterface*>(comLink);
    IOrvCom* link = static_cast<IOrvCom*>(comLink);
    // The host may pass a link or a protocol object wrapping one, and a void pointer does not tell
    // which, so the interface name is asked before the final cast.
    if (object && equalNoCase(object->InterfaceName(), IORV_PROTOCOL_NAME))
        link = static_cast<IOrvProtocol*>(object)->GetCom();
    bool only = false;
    // The returned link may differ from the one passed in, so everything below uses the result;
    // only tells whether this object is the first on it.
    link = shareLink(link, only);
    transport_.setLink(link);
    lowerLink_ = link;
    if (!link || !link->IsOpened())
        return fail("A communication channel is not opened");
    if (strovik_)
        return ORV_EMU_OK;
    // The non-throwing form turns a failed allocation into an error text for the host instead of
    // an exception.
    framingBuffer_.reset(new (std::nothrow) unsigned char[FRAMING_BUFFER]);
    if (!framingBuffer_) {
        char text[128];
        std::snprintf(text, sizeof text, "Cannot allocate buffer of %d bytes for communication",
                      int(FRAMING_BUFFER));
        return fail(text);
    }
    // Only the first object frames on the shared link; a second one's framed requests fail cleanly.
    framingReady_ = false;
    if (only) {
        framing_.SetBuffer(framingBuffer_.get(), int(FRAMING_BUFFER), -1);
        framing_.Attach(link);
        framingReady_ = true;
    }
    transport_.setBridge(std::strcmp(link->Name() ? link->Name() : "", "URDO") == 0);
    // A firmware query needs framing on a direct link, which neither a second object nor a bridge
    // has here.
    if (!only || transport_.bridge())
        return ORV_EMU_OK;
    if (!readFirmwareVersion())
        return fail("Cannot access QVT emulator");
    // The minimum depends on the family: version 0x2A is enough for a C3x but too old for a C54x.
    const std::uint16_t lowest = kind_ == C5X || kind_ == C3X ? 0x24 : 0x2F;
    if (firmware_ < lowest) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "QVTnet emulator firmware ver. %x is obsolete. Upgrade to ver. %x or later.",
                      unsigned(firmware_), unsigned(lowest));
        return fail(text);
    }
    return ORV_EMU_OK;
}

// The -1 without framing can never equal an expected length, so callers that compare the count see
// a failure.
int OrvEmuUrdo::framedExchange(int length, int expected) {
    if (!framingReady_)
        return -1;
    return framing_.TxRx(length, expected);
}

// Sends one byte and expects two, low byte first: 0x2F, 0x00 gives version 0x2F. On failure
// firmware_ keeps its earlier value.
bool OrvEmuUrdo::readFirmwareVersion() {
    if (!framingReady_ || !framing_.GetData())
        return false;
    framing_.GetData()[0] = 0xCC;
    if (framedExchange(1, 2) != 2)
        return false;
    const unsigned char* data = framing_.GetData();
    firmware_ = std::uint16_t(data[0] | data[1] << 8);
    return true;
}

// Also serves after a failed Open, hence the test before Close. The object came from the broker
// and goes back to it, and clearing the pointer makes a second call harmless.
void OrvEmuUrdo::releaseCreatedLink() {
    if (!createdLink_)
        return;
    if (createdLink_->IsOpened())
        createdLink_->Close();
    if (IOrvAPI* broker = getOrvAPI())
        broker->ObjectRelease(createdLink_);
    createdLink_ = nullptr;
}

std::uint32_t OrvEmuUrdo::KivInit(void*) {
    setLastError({});
    linkOpen_ = false;
    // On a repeated initialisation the transport goes back to the lower link first, so that it
    // does not hold a link that has been released.
    if (createdLink_) {
        transport_.setLink(lowerLink_);
        releaseCreatedLink();
    }
    transport_.setBridge(true);
    if (!urdoDll_.empty()) {
        IOrvAPI* broker = getOrvAPI();
        if (!broker)
            return ORV_EMU_CONNECT_FAILED;
        IOrvInterface* object = broker->ObjectCreate(IORV_COM_NAME, urdoDll_.c_str(), "");
        if (!object)
            return ORV_EMU_CONNECT_FAILED;
        createdLink_ = static_cast<IOrvCom*>(object);
        createdLink_->LinkAttach("ComLow", lowerLink_);
        createdLink_->ParamSet("Emulator", strovik_ ? "Strovik" : "QVTN");
        createdLink_->ParamSet("_UrdoAPI", urdoApi_.c_str());
        createdLink_->ParamSet("_Processor", processor_.c_str());
        createdLink_->ParamSet("_Model", model_.c_str());
        createdLink_->ParamSet("BaseAddr", baseAddr_.c_str());
        if (!led_.empty())
            createdLink_->ParamSet("_Led", led_.c_str());
        // The board file and its device name count only as a pair; if one is missing, both are
        // sent empty.
        const bool board = !boardCfg_.empty() && !boardDid_.empty();
        createdLink_->ParamSet("BoardCfg", board ? boardCfg_.c_str() : "");
        createdLink_->ParamSet("BoardDID", board ? boardDid_.c_str() : "");
        createdLink_->ParamSet("_UrdoFlags", urdoFlags_.c_str());
        if (!createdLink_->Open()) {
            char text[ORV_TEXT_BUFFER_SIZE] = {};
            // The error text has to be fetched before the release below, after which the object
            // may no longer be used.
            createdLink_->LastError(text);
            setLastError(text);
            releaseCreatedLink();
            return ORV_EMU_LINK_FAILED;
        }
        // The transport moves to the new link only after a successful Open; until then it stays on
        // the lower one.
        transport_.setLink(createdLink_);
    } else {
        IOrvCom* link = transport_.link();
        transport_.setBridge(link && std::strcmp(link->Name() ? link->Name() : "", "URDO") == 0);
    }

    if (!transport_.bridge()) {
        if (!strovik_ && (!transport_.link() || !probeQvtEmulator(*transport_.link()))) {
            setLastError("Cannot initialize the QVTnet or communication error");
            return ORV_EMU_CONNECT_FAILED;
        }
        // A network emulator reached directly serves the family the host named as a bridge does: its
        // word size, program counter and breakpoint table; without a family it is taken for a C2xx, which
        // the module then drives without breakpoints.
        if (!processor_.empty()) {
            if (!selectProcessorKind(processor_.c_str()))
                return ORV_EMU_CONNECT_FAILED;
        } else {
            kind_ = C2XX;
        }
        linkOpen_ = true;
        // With accessible_ false, EventsEnable and EventsDisable refuse until the target has been
        // found accessible.
        running_ = accessible_ = false;
        resyncNeeded_ = true;
        return ORV_EMU_OK;
    }

    char value[ORV_TEXT_BUFFER_SIZE] = {};
    // A bridge is asked for its family, which also covers a host link that is itself a bridge; a
    // link created above was given processor_ before it opened.
    if (!transport_.link() || !transport_.link()->ParamGetValue("_Processor", value)) {
        breaks_.reset();
        setup_.reset();
        resource_.reset();
        setLastError("Processor family has not been defined.");
        return ORV_EMU_CONNECT_FAILED;
    }
    if (!selectProcessorKind(value))
        return ORV_EMU_CONNECT_FAILED;
    linkOpen_ = true;
    running_ = false;
    return ORV_EMU_OK;
}

// Drops the earlier family's objects before looking at the name, so an unsupported one leaves no
// table and no event setup, and BreakSetAttr and the event calls then fail. The new table is
// stored only after a family matched.
bool OrvEmuUrdo::selectProcessorKind(const char* value) {
    breaks_.reset();
    setup_.reset();
    resource_.reset();
    auto table = std::make_unique<SoftBrk>();
    if (equalNoCase(value, "C5x")) {
        kind_ = C5X;
        setup_ = std::make_unique<EvtSetupC5x>();
        table->init(0, 0, nullptr, 100);
    } else if (equalNoCase(value, "C2xx")) {
        kind_ = C2XX;
        // Kept under its concrete type because the resource is built on it; moving the pointer
        // into setup_ does not move the object, so the resource's reference stays valid.
        auto setup = std::make_unique<EvtSetupC2xx>();
        resource_ = std::make_unique<EvtC2xxResources>(*setup);
        setup_ = std::move(setup);
        // Only this family gives its table a break code and an emulator to work through, matching
        // BreakSetAttr, which tries insertions on a C2xx only.
        static const std::uint8_t breakCode[2] = {0x90, 0xBE};
        table->setEmulator(this);
        table->init(0, 2, breakCode, 100);
    } else if (equalNoCase(value, "C3x")) {
        // No event setup is made for this family, so the event calls are refused on it.
        kind_ = C3X;
        table->init(0, 0, nullptr, 100);
    } else if (equalNoCase(value, "C54x")) {
        kind_ = C54X;
        setup_ = std::make_unique<EvtSetupC54x>();
        table->init(0, 0, nullptr, 100);
    } else {
        setLastError(std::string("Processor family \"") + value + "\" is not supported.");
        return false;
    }
    breaks_ = std::move(table);
    if (setup_) {
        setup_->SetRegisters(this);
        setup_->SetTrace(this);
    }
    if (resource_) {
        // Messages from the comparator resource reach the host this way; the lambda captures
        // nothing, and the object travels as the context pointer.
        resource_->SetCallback(this, [](void* context, const char* text) {
            static_cast<OrvEmuUrdo*>(context)->notifyHost(text);
        });
        setup_->SetResource(resource_.get());
    }
    return true;
}
