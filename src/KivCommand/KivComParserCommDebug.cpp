/*
 * Sends a hand-typed record to the emulator and prints the raw answer. connectLinks binds the
 * gates; executeCommand then holds the key on the record server while it turns the typed values
 * into bytes, makes one transact call and formats what came back. The command word settles the
 * item width and, for words, which byte goes first, and the same choice applies to sending and
 * receiving.
 */
#include "KivCommand/KivComParserCommDebug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KivManager/KivTarget186.h"
#include "RecordProtocolStack/RSPServer186.h"

namespace {

// The upper count of 32 in each row matches maxValues in the class, so the two have to change
// together.
const char* const commDebugTable[] = {
    "!txrxb:  TXRXB $data[value*1-32] !TX-RX a sequence of 8-bit bytes",
    "!txrxw:  TXRXW $data[value*1-32] !TX-RX a sequence of 16-bit words (Lo-Hi)",
    "!txrxm:  TXRXM $data[value*1-32] !TX-RX a sequence of 16-bit words (Hi-Lo)",
    nullptr,
};

// A whole hexadecimal number (an optional 0x before it) no wider than limit. A raw record must be
// exactly what was typed: "12ZZ" or a value cut to its low bits would send something else.
bool readHex(const char* text, std::uint32_t limit, std::uint32_t& value) {
    if (text == nullptr)
        return false;
    // A bare "0x" leaves nothing after the prefix and is refused by the empty check that follows.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    if (*text == 0)
        return false;
    std::uint64_t number = 0;
    for (; *text != 0; ++text) {
        const char c = *text;
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        // Testing after each digit keeps the 64-bit number from overflowing, however long the
        // text. With limit 0xFF, "1FF" fails at its third digit, while "00FF" passes.
        number = number * 16 + static_cast<std::uint64_t>(digit);
        if (number > limit)
            return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

} // namespace

KivComParserCommDebug::KivComParserCommDebug(std::string_view name)
    : KivComParser(name), kivEvalGate(std::string(name) + ".kivEval"), rspGate(std::string(name) + ".rsp") {
    addCommands(commDebugTable);
    setTitle("RSP debugging");
}

KivComParserCommDebug::~KivComParserCommDebug() {
    // The gates of this class still exist here; they are destroyed before the base destructor
    // runs.
    shutdown();
}

void KivComParserCommDebug::connectLinks(const KivCommandLinks& links) {
    kivEvalGate.connect(links.eval);
    addrUnivGate.connect(links.addrUniv);
    targetGate.connect(links.target);
    // For a target of another kind the cast gives null and the gate is not connected here;
    // executeCommand then has no key to work with.
    if (auto* target = dynamic_cast<KivTarget186*>(links.target))
        rspGate.connect(target->rspServer());
}

std::int32_t KivComParserCommDebug::executeCommand(const char* tag, KivCommandParams& params,
                                                   KivCommandInput*, std::ostream* out) {
    // A stream without a buffer drops what is written to it, so the code below can print without
    // testing for null.
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    KivKey<RSPServer> rsp(rspGate);
    if (!rsp) {
        stream << "No access to the rsp communication layer\n";
        return -1;
    }
    const std::string word = tag != nullptr ? tag : "";
    const bool bytes = word == "txrxb";
    const bool highFirst = word == "txrxm";
    const std::uint32_t limit = bytes ? 0xFF : 0xFFFF;
    std::vector<std::uint8_t> send;
    const std::int32_t count = std::min(params.getCount("data"), std::int32_t{maxValues});
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        if (!readHex(params.getString("data", i), limit, value)) {
            stream << "Parameter error - HEX values expected\n";
            return -1;
        }
        // TXRXW 1234 sends 34 12, and TXRXM 1234 sends 12 34.
        const auto low = static_cast<std::uint8_t>(value);
        const auto high = static_cast<std::uint8_t>(value >> 8);
        if (bytes) {
            send.push_back(low);
        } else if (highFirst) {
            send.push_back(high);
            send.push_back(low);
        } else {
            send.push_back(low);
            send.push_back(high);
        }
    }
    std::uint8_t receive[receiveSize] = {};
    int received = 0;
    const int answer =
        rsp->transact(send.data(), static_cast<int>(send.size()), receive, receiveSize, &received);
    if (answer < 0) {
        stream << "TXRX error, code = " << answer << "\n";
        return 1;
    }
    // The loops below index the buffer by this count, so it is held between 0 and receiveSize.
    received = std::max(0, std::min(received, receiveSize));
    char item[32];
    if (bytes) {
        stream << "TXRX: " << received << " bytes received:";
        for (int i = 0; i < received; ++i) {
            std::snprintf(item, sizeof item, " [%d]=%02X", i, receive[i]);
            stream << item;
        }
    } else {
        // With an odd count the last byte is counted but not shown: 5 bytes give 2 words.
        stream << "TXRX: " << received << " bytes / " << received / 2 << " words received:";
        for (int i = 0; i < received / 2; ++i) {
            const std::uint8_t first = receive[2 * i];
            const std::uint8_t second = receive[2 * i + 1];
            // The received bytes 12 34 print as 1234 for TXRXM and as 3412 for TXRXW.
            const unsigned value = highFirst ? (first << 8 | second) : (second << 8 | first);
            std::snprintf(item, sizeof item, " [%d]=%04X", i, value);
            stream << item;
        }
    }
    stream << "\n";
    return 1;
}
