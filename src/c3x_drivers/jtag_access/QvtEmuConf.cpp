/*
 * Answers questions about the box's boards, revisions, properties and options by querying it on
 * demand and caching the results. Image entries give the serial number, the trace model and the
 * revision letters, while register probing and a firmware request refine the revisions. Property
 * values depend on the revision step, which fills the cached port, controller and firmware fields.
 * The option text is fetched once and cut up in place, and the option methods then walk it.
 */
#include "QvtEmuConf.h"

#include "modules/emu_c3x/ConfImage.h"

#include "interfaces/IOrvCom.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* MAIN_PROPERTIES[] = {"PCB", "PPORT", "JTAG"};
constexpr const char* TRACE_PROPERTIES[] = {"PCB", "Trace"};
constexpr int OPTION_TEXT_MAX = 511;

// The text of an 'S' entry, empty when the image or the entry is missing.
std::string textEntry(const std::vector<unsigned char>& image, const char* name) {
    if (image.empty())
        return {};
    ConfImage view;
    view.attach(image.data(), image.size());
    int kind = 0, count = 0;
    if (!view.getEntryInfo(name, kind, count) || kind != ConfImage::TEXT || count <= 0)
        return {};
    std::string text(std::size_t(count), '\0');
    view.getString(name, text.data(), text.size());
    // Cuts the text at its first NUL, since the entry's count may cover padding.
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace

// Selects the image, asks for its stored and valid lengths, selects it again and reads the data.
// Requests and replies share the protocol's buffer, so each reply must be used before the next
// request is built. On failure the caller has to discard whatever is in the vector.
bool QvtEmuConf::readImage(int index, std::vector<unsigned char>& into) {
    unsigned char* data = protocol_ ? protocol_->GetData() : nullptr;
    if (!data)
        return false;
    const auto select = [&] {
        data[0] = 0xE3;
        data[1] = static_cast<unsigned char>(index);
        data[2] = 0;
        return protocol_->Tx(3) == 3;
    };
    if (!select())
        return false;
    data[0] = 0xE2;
    if (protocol_->TxRx(1, 4) != 4)
        return false;
    const int stored = data[0] | data[1] << 8, valid = data[2] | data[3] << 8;
    // Only the smaller length is transferred, but the vector keeps the stored size. With 512
    // stored and 300 valid, 300 bytes are read and the last 212 stay zero.
    const int length = stored < valid ? stored : valid;
    if (length > protocol_->GetDataSize() || !select())
        return false;
    into.assign(std::size_t(stored), 0);
    data[0] = 0xE0;
    data[1] = static_cast<unsigned char>(length);
    data[2] = static_cast<unsigned char>(length >> 8);
    if (protocol_->TxRx(3, length) != length)
        return false;
    if (length > 0)
        std::memcpy(into.data(), data, std::size_t(length));
    return true;
}

const std::vector<unsigned char>& QvtEmuConf::image(int index) {
    if (!imageRead_[index]) {
        // Set before the read, so a failed read is not repeated and the image simply stays empty.
        // The index must be 0 or 1.
        imageRead_[index] = true;
        if (!readImage(index, images_[index]))
            images_[index].clear();
    }
    return images_[index];
}

// Any board other than 0 gets the second image. The bytes belong to this object, and a missing
// image gives null with length 0.
const unsigned char* QvtEmuConf::GetImage(int board, int* length) {
    const auto& bytes = image(board == 0 ? 0 : 1);
    if (length)
        *length = int(bytes.size());
    return bytes.empty() ? nullptr : bytes.data();
}

std::uint32_t QvtEmuConf::SerialNumber() {
    const auto& bytes = image(0);
    if (bytes.empty())
        return 0xFFFFFFFF;
    ConfImage view;
    view.attach(bytes.data(), bytes.size());
    std::size_t entryLength = 0;
    const std::uint8_t* entry = view.findEntry("SN", entryLength);
    char name[ConfImage::NAME_BUFFER];
    int kind = 0, count = 0;
    const std::uint8_t* value = nullptr;
    if (!entry || !view.parseEntry(entry, name, kind, count, value) || kind != ConfImage::DWORDS || count < 1)
        return 0xFFFFFFFF;
    // The value is stored low byte first: 78 56 34 12 becomes 0x12345678. The cast keeps the top
    // byte from being shifted into the sign bit.
    return value[0] | value[1] << 8 | value[2] << 16 | std::uint32_t(value[3]) << 24;
}

int QvtEmuConf::traceModel() {
    if (traceModel_ < 0) {
        const auto& bytes = image(1);
        const std::string model = textEntry(bytes, "TrModel");
        // 0 means no trace board, 1 the "L2" model and 2 any other model text. Callers also use
        // the result as a yes or no for the board's presence.
        traceModel_ = bytes.empty() || model.empty() ? 0 : !strcasecmp(model.c_str(), "L2") ? 1 : 2;
    }
    return traceModel_;
}

int QvtEmuConf::BoardCount() {
    return traceModel() ? 2 : 1;
}

const char* QvtEmuConf::BoardName(int board) {
    if (board == 0)
        return "Main";
    if (board == 1 && traceModel())
        return traceModel() == 1 ? "TraceL2" : "TraceQVT";
    return "";
}

int QvtEmuConf::letter(int index, const char* entry) {
    const std::string text = textEntry(image(index), entry);
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return -1;
    // Turns a letter into a number from 0, so "c" and "C" both give 2.
    return std::toupper(static_cast<unsigned char>(text[0])) - 'A';
}

void QvtEmuConf::probeMainBoard() {
    if (portKind_ >= 0)
        return;
    // Both fields leave -1 before anything is read, so the probe runs once and has a valid result
    // even without hardware access.
    portKind_ = controller_ = 0;
    if (!hardware_)
        return;
    hardware_->SetMode("raw");
    // Takes bits 3 and 4 of the register: 0x18 gives 3, and 0 means no port.
    portKind_ = hardware_->ReadByte(0x200) >> 3 & 3;
    const int status = hardware_->ReadWord(2);
    // The writes below happen only if word 2 reads the same at 0xE2 and 0xF2.
    if (portKind_ > 0 && hardware_->ReadWord(0xE2) == status && hardware_->ReadWord(0xF2) == status) {
        hardware_->WriteWord(2, 1);
        hardware_->WriteWord(2, 0);
        hardware_->WriteWord(0, 0x10);
        if ((hardware_->ReadWord(2) >> 14 & 3) == 1)
            controller_ = (hardware_->ReadByte(0) & 0x0F) + 1;
    }
    // Register mode has to be left again, because the framed requests of the other methods go
    // through the same link.
    hardware_->SetMode("cmd");
}

// Asks for the firmware number once. Without a link, a buffer or a four-byte reply it stays 0,
// which callers read as no firmware.
int QvtEmuConf::traceFirmware() {
    if (traceFirmware_ >= 0)
        return traceFirmware_;
    traceFirmware_ = 0;
    IOrvCom* link = protocol_ ? protocol_->GetCom() : nullptr;
    unsigned char* data = protocol_ ? protocol_->GetData() : nullptr;
    if (!link || !data)
        return traceFirmware_;
    char timeout[ORV_TEXT_BUFFER_SIZE] = {};
    const bool hadTimeout = link->ParamGetValue("timeout", timeout);
    // The timeout belongs to the shared link, so the old value is saved above and put back after
    // the request, whether or not a reply came.
    link->ParamSet("timeout", "15");
    const unsigned char request[] = {0x71, 0x12, 0x01, 0x00, 0x00};
    std::memcpy(data, request, sizeof request);
    if (protocol_->TxRx(int(sizeof request), -1) == 4)
        traceFirmware_ = data[0] | data[1] << 8;
    if (hadTimeout)
        link->ParamSet("timeout", timeout);
    return traceFirmware_;
}

int QvtEmuConf::BoardRevision(int board) {
    if (board == 0) {
        const int first = letter(0, "Board");
        if (first < 0)
            return -1;
        // Only letter D needs the register probe. For other letters the port and controller become
        // 0 unless already known, so PropertyValue does not return -1 for them.
        if (first != 'D' - 'A') {
            portKind_ = portKind_ < 0 ? 0 : portKind_;
            controller_ = controller_ < 0 ? 0 : controller_;
            return first;
        }
        probeMainBoard();
        // Letter D covers three revisions: 3 without a port, 4 with a port only, 5 with a port and
        // a controller.
        return portKind_ > 0 ? (controller_ > 0 ? 5 : 4) : 3;
    }
    if (board != 1 || !traceModel())
        return -1;
    const int first = letter(1, "TrVer");
    if (first < 0)
        return -1;
    if (traceModel() == 1) {
        const int firmware = traceFirmware();
        // Letter A is split by firmware into 0 (none) and 1 (present), so later letters move up by
        // one: B gives 2.
        return first == 0 ? (firmware ? 1 : 0) : first + 1;
    }
    // For the other trace models no firmware request is sent and the property reads 0.
    traceFirmware_ = 0;
    return first;
}

int QvtEmuConf::PropertyCount(int board) {
    if (board == 0)
        return 3;
    return board == 1 && traceModel() ? 2 : -1;
}

const char* QvtEmuConf::PropertyName(int board, int property) {
    if (property < 0 || property >= PropertyCount(board))
        return "";
    return board == 0 ? MAIN_PROPERTIES[property] : TRACE_PROPERTIES[property];
}

int QvtEmuConf::PropertyValue(int board, int property) {
    // Must run first: it fills the port, controller and firmware fields returned below.
    const int r = BoardRevision(board);
    if (r < 0)
        return r;
    if (board == 0) {
        switch (property) {
        case 0:
            // Revisions 4 and 5 are reported as 3 here, since the port and controller have
            // properties of their own.
            return r < 3 ? r : 3;
        case 1:
            return portKind_;
        case 2:
            return controller_;
        default:
            return -1;
        }
    }
    return property == 0 ? r : property == 1 ? traceFirmware_ : -1;
}

int QvtEmuConf::FindProperty(const char* board, const char* name) {
    if (!board || !name)
        return -1;
    for (int i = 0; i < BoardCount(); ++i) {
        if (strcasecmp(BoardName(i), board))
            continue;
        for (int j = 0; j < PropertyCount(i); ++j)
            if (!strcasecmp(PropertyName(i, j), name))
                return PropertyValue(i, j);
    }
    return -1;
}

int QvtEmuConf::OptionCount() {
    if (optionCount_ >= 0)
        return optionCount_;
    optionCount_ = 0;
    unsigned char* data = protocol_ ? protocol_->GetData() : nullptr;
    if (!data)
        return optionCount_;
    data[0] = 0x82;
    data[1] = OPTION_TEXT_MAX & 0xFF;
    data[2] = OPTION_TEXT_MAX >> 8;
    const int got = protocol_->TxRx(3, -1);
    if (got <= 0)
        return optionCount_;
    options_.assign(reinterpret_cast<const char*>(data),
                    std::size_t(got < OPTION_TEXT_MAX ? got : OPTION_TEXT_MAX));
    options_.resize(std::strlen(options_.c_str()));
    // Each "=" becomes a NUL that ends the option's name, and the number of them is the option
    // count. "a=1;b=2" counts 2 and then holds "a", NUL, "1;b", NUL, "2".
    for (char& c : options_)
        if (c == '=') {
            c = '\0';
            ++optionCount_;
        }
    return optionCount_;
}

int QvtEmuConf::optionAt(int option) {
    if (option < 0 || option >= OptionCount())
        return -1;
    std::size_t at = 0;
    // Skips one option per round by finding the name's NUL and then the next ";". In "a=1;b=2"
    // option 1 is reached from NUL 1 and ";" 3, so its name starts at 4.
    for (int i = 0; i < option; ++i) {
        const std::size_t end = options_.find('\0', at);
        const std::size_t next = options_.find(';', end);
        if (end == std::string::npos || next == std::string::npos)
            return -1;
        at = next + 1;
    }
    return int(at);
}

const char* QvtEmuConf::OptionName(int option) {
    const int at = optionAt(option);
    return at < 0 ? "" : options_.c_str() + at;
}

int QvtEmuConf::OptionValue(int option) {
    const int at = optionAt(option);
    if (at < 0)
        return -1;
    // The name ends at its replaced "="; an option text cut short may have none left.
    const std::size_t nameEnd = options_.find('\0', std::size_t(at));
    if (nameEnd == std::string::npos)
        return -1;
    const char* value = options_.c_str() + nameEnd + 1;
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    // The number must be followed by ";" or the end of the text, so "12" is accepted while "12x"
    // and an empty value give -1.
    if (end == value || (*end && *end != ';'))
        return -1;
    return int(number);
}

int QvtEmuConf::FindOption(const char* name) {
    if (!name)
        return -1;
    for (int i = 0; i < OptionCount(); ++i)
        if (!strcasecmp(OptionName(i), name))
            return OptionValue(i);
    return -1;
}
