/*
 * Builds the report in layers: the connection module's facts first, then for a Strovik the FLASH
 * record, the EEPROM over USB and the trace board. Each layer writes straight to the log, and a
 * part that is absent is mostly passed over so the rest still appears. Besides printing, the code
 * stores the firmware level and the EEPROM's model and serial in the context. Objects made by the
 * broker are given back before the function that made them returns.
 */
#include "diag/Sondrel/GetInfo.h"

#include "diag/Sondrel/EepromIdentity.h"
#include "interfaces/IOrvFlashID.h"
#include "interfaces/IOrvSETMTrace.h"

#include <cstdio>
#include <strings.h>

namespace sondrel {

namespace {

constexpr int kFlashModule = 15;
const std::string kRule = "\n" + std::string(73, '-') + "\n";

// A run of one byte as an "EMPTY" line: 0xFF, the erased value, without the byte.
std::string emptyLine(std::uint8_t value, int count) {
    char text[64];
    if (value == 0xFF)
        std::snprintf(text, sizeof text, "      EMPTY (%d bytes)\n", count);
    else
        std::snprintf(text, sizeof text, "      EMPTY %02x (%d bytes)\n", value, count);
    return text;
}

void dumpBlock(std::ostream& log, int count, const std::uint8_t* bytes) {
    // Starting from count > 0 keeps bytes[0] from being read in an empty block. A single byte
    // counts as a run, and 16 zero bytes become "EMPTY 00 (16 bytes)".
    bool same = count > 0;
    for (int i = 1; same && i < count; ++i)
        same = bytes[i] == bytes[0];
    if (same)
        log << emptyLine(bytes[0], count);
    else
        hexDump(log, "      ", count, bytes);
}

// The identification area: the hardware record, the identification record and the data after them,
// whose trailing run of one value is summed up rather than listed.
void dumpIdArea(std::ostream& log, IOrvFlashID& flash) {
    int start = 0, length = 0;
    flash.IdAreaBounds(&start, &length);
    const std::uint8_t* area = flash.IdArea();
    if (!area || length <= 0)
        return;
    // Only the low byte is the length, capped to the area: an offset of 0x120 gives 32 bytes.
    const int hwLength = std::min(flash.RecordOffset() & 0xFF, length);
    log << "\n  Binary Dump:\n    HW_Record[" << hwLength << "]\n";
    dumpBlock(log, hwLength, area);

    // The low byte of the tag is the record's length, and 0xFF, the erased value, means there is
    // no record.
    int idLength = flash.RecordTag() & 0xFF;
    if (idLength == 0xFF)
        idLength = 0;
    // Keeps the record inside the area. With 256 bytes in all, 32 of hardware record and 64 of
    // identification, 160 are left as data.
    idLength = std::min(idLength, length - hwLength);
    if (idLength == 0) {
        log << "    ID_Record\n      NOT DEFINED\n";
    } else {
        log << "    ID_Record[" << idLength << "]\n";
        hexDump(log, "      ", idLength, area + hwLength);
    }

    const int dataLength = length - hwLength - idLength;
    log << "    Data[" << dataLength << "]\n";
    if (dataLength <= 0)
        return;
    const std::uint8_t* data = area + hwLength + idLength;
    // Walks back over the bytes equal to the last one. If the final 100 of 160 are 0xFF, 60 are
    // listed and "EMPTY (100 bytes)" follows; if all are equal, end reaches 0 and only the summary
    // is printed.
    const std::uint8_t last = data[dataLength - 1];
    int end = dataLength;
    while (end > 0 && data[end - 1] == last)
        --end;
    // A run of one byte is no run, so it is listed with the others.
    if (dataLength - end == 1)
        end = dataLength;
    if (end > 0)
        hexDump(log, "      ", end, data);
    if (end < dataLength)
        log << emptyLine(last, dataLength - end);
}

void showTrace(DiagContext& context, IOrvCom* link) {
    if (!isStrovikProduct(link) || !context.setModuleMode || !context.broker)
        return;
    std::uint8_t version = 0;
    // A nonzero result from setModuleMode ends the trace part silently, as do versions below 8 and
    // version 14.
    if (context.setModuleMode(link, 0, &version) || version < 8 || version == 14)
        return;
    auto* trace =
        static_cast<IOrvSETMTrace*>(context.broker->ObjectCreate(IORV_SETM_TRACE_NAME, "OrvTraceSETM", ""));
    if (!trace)
        return;
    // The link is attached before the hardware check and detached before the object is released.
    trace->LinkAttach("ComLink", link);
    const char* problem = trace->CheckHardware(0);
    // Null or empty text means the hardware is fine. Text starting with a blank is neither logged
    // as an error nor followed by the information.
    if (!problem || !*problem) {
        const char* info = trace->GetInfo(0);
        context.write(std::string("\nETM:\n  ") + (info ? info : "") + "\n");
    } else if (problem[0] != ' ') {
        context.write(std::string("\nETM Hardware ERROR: ") + problem + "\n");
    }
    trace->LinkRelease("ComLink");
    context.broker->ObjectRelease(trace);
}

} // namespace

void hexDump(std::ostream& log, const std::string& indent, int count, const std::uint8_t* bytes) {
    for (int row = 0; row < count; row += 16) {
        const int n = std::min(16, count - row);
        std::string line = row == 0 ? indent : std::string(indent.size(), ' ');
        // Two digits, a blank and the terminating zero.
        char hex[4];
        for (int i = 0; i < n; ++i) {
            std::snprintf(hex, sizeof hex, "%02X ", bytes[row + i]);
            line += hex;
        }
        // Pads a short row so its characters line up: with 18 bytes the second row holds 2 and
        // gets 42 blanks.
        line.append(std::size_t(16 - n) * 3, ' ');
        line += "  ";
        for (int i = 0; i < n; ++i) {
            const std::uint8_t c = bytes[row + i];
            line += c >= 0x20 && c <= 0x7F ? char(c) : '.';
        }
        log << line << "\n";
    }
    log << std::flush;
}

void showIdentification(DiagContext& context, bool dump) {
    IOrvCom* link = context.link();
    if (!context.broker || !link)
        return;
    const bool usb = isUsbLink(link);
    auto* flash =
        static_cast<IOrvFlashID*>(context.broker->ObjectCreate(IORV_FLASH_ID_NAME, "OrvFlashID", ""));
    if (!flash) {
        context.write("INTERNAL ERROR: Cannot load OrvFlashID.dll\n");
        return;
    }
    link->Reset();
    context.pause(100);
    // When the image cannot be allocated, FLASH and EEPROM are both skipped without a message, and
    // the trace board is still shown.
    if (flash->AllocImage()) {
        bool read = flash->ReadIdArea(link, kFlashModule) != 0;
        // Below level 10 an unreadable FLASH ends the whole report part, EEPROM and trace board
        // included, so the object is released here.
        if (!read && context.level() < 10) {
            context.write(std::string("\n  ERROR: ") + flash->LastError() + "\n");
            context.broker->ObjectRelease(flash);
            return;
        }
        if (!read) {
            context.write("\n  WARNING: cannot read FLASH configuration\n\n");
        } else {
            context.write(std::string("Current FLASH:\n  ") + flash->FormatModelRecord() + "\n");
            std::uint16_t version = 0;
            if (usb && context.readModuleVersion &&
                context.readModuleVersion(link, context.log, unsigned(flash->Model()), version)) {
                char line[64];
                std::snprintf(line, sizeof line, "  Version:           %2u\n", unsigned(version));
                context.write(line);
                // Replaces the level onGetInfo stored from the connection module with the version
                // read from the emulator.
                if (context.level() >= 10 && context.settings)
                    context.settings->firmwareLevel = version;
            }
            context.write(std::string("  ") + flash->FormatPrnRecord() + "\n");
            if (dump && context.log)
                dumpIdArea(*context.log, *flash);
        }
        if (usb) {
            context.write("\nCurrent EEPROM:\n");
            char device[ORV_TEXT_BUFFER_SIZE] = {};
            link->ParamGetValue("device", device);
            EepromIdentity identity;
            readIdentity(device, context.broker, context.log, 0, identity);
            // Copied whatever readIdentity returned, so the context takes the values the record
            // then holds.
            context.eepromModel = identity.model;
            context.eepromSerial = identity.serial;
        }
    }
    // Released before showTrace creates its own object.
    context.broker->ObjectRelease(flash);
    showTrace(context, link);
}

void onGetInfo(DiagContext& context, const std::string& statusText) {
    IOrvCom* link = context.link();
    if (link && context.log && context.connect) {
        const int firmware = context.connect->GetFirmwareVersion(1);
        const int serial = context.connect->GetSerialNumber(1);
        context.write("Get info:" + kRule + "Emulator: " + statusText + "\n\n");
        if (strcasecmp(context.emulatorName().c_str(), "Strovik") == 0) {
            // Must precede showIdentification, which may store a more exact value.
            if (context.settings)
                context.settings->firmwareLevel = firmware;
            showIdentification(context, true);
        } else {
            if (serial > 0)
                context.write("  Serial number: " + std::to_string(serial) + "\n");
            // Version 1 stands for flash programming mode and 0 prints nothing. Others print in
            // hexadecimal, so 0x210 appears as 210.
            if (firmware == 1) {
                context.write("  In flash programming mode\n");
            } else if (firmware != 0) {
                char line[64];
                std::snprintf(line, sizeof line, "  Firmware version: %x\n", unsigned(firmware));
                context.write(line);
            }
        }
    }
    // Outside the test, so the closing line is written even without a link.
    context.write(kRule + "END OF Get info\n");
}

} // namespace sondrel
