/*
 * Converts a panel to and from the bytes of its file, and loads whole files into memory. The
 * fields carry no names, so writePanelFile and readPanelFile must go through them in the same
 * order, as must the two framed-control functions they call for each control. Flags are written as
 * 32-bit words of 0 or 1, and any nonzero word reads as true. The parsers report bad content by
 * throwing PanelFormatError, whereas readPanelInput returns nothing when it fails.
 */
#include "Nyxel/PanelFile.h"
#include "platform/UserFiles.h"

#include <filesystem>
#include <fstream>

namespace {

// Opens every control's frame. The writer spells out the class name each time, even when the
// control before it had the same class.
constexpr std::uint16_t newClassTag = 0xFFFF;
// The longest class name a panel can hold; a longer one cannot name a kind.
constexpr std::uint16_t classNameRoom = 64;

} // namespace

void writeFramedControl(PanelArchiveWriter& out, const IPControlModel& control) {
    const std::string_view name = control.className();
    out.writeU16(newClassTag);
    out.writeU16(IPControlModel::kindSchema);
    out.writeU16(static_cast<std::uint16_t>(name.size()));
    for (char c : name)
        out.writeU8(static_cast<std::uint8_t>(c));
    // The frame does not store the record's length, so readRecord must consume exactly what is
    // written here; the next control follows at once.
    control.writeRecord(out);
}

std::unique_ptr<IPControlModel> readFramedControl(PanelArchiveReader& in, PanelSize sizeUnit) {
    if (in.readU16() != newClassTag)
        throw PanelFormatError("control without its class");
    const std::uint16_t schema = in.readU16();
    if (schema != IPControlModel::kindSchema)
        throw PanelFormatError("control of unknown schema " + std::to_string(schema));
    const std::uint16_t length = in.readU16();
    // Checked before the loop, so a damaged length cannot make it collect up to 65535 characters.
    if (length > classNameRoom)
        throw PanelFormatError("control class name too long");
    std::string name;
    for (std::uint16_t i = 0; i < length; ++i)
        name.push_back(static_cast<char>(in.readU8()));
    auto control = IPControlModel::fromClassName(name, sizeUnit);
    // An unknown class ends the whole read: without a stored length there is no way to step over
    // its record.
    if (!control)
        throw PanelFormatError("unknown control class \"" + name + "\"");
    control->readRecord(in);
    return control;
}

std::vector<std::uint8_t> writePanelFile(const PanelFile& panel) {
    const IPPanelSettings& s = panel.settings;
    PanelArchiveWriter out;
    out.writeU32(PanelFile::documentSchema);
    out.writeString(s.targetName);
    out.writeI32(s.updateMode);
    out.writeU32(s.updatePeriod);
    out.writeU32(s.suspendWhileUpdating ? 1 : 0);
    out.writeU32(s.backgroundColor);
    out.writeString(s.backgroundBitmapPath);
    out.writeU32(s.scaleBitmap ? 1 : 0);
    out.writeU32(s.useBitmap ? 1 : 0);
    out.writeI32(s.gridCx);
    out.writeI32(s.gridCy);
    out.writeU32(s.goAfterUpdate ? 1 : 0);
    out.writeU32(static_cast<std::uint32_t>(panel.controls.size()));
    for (const auto& control : panel.controls)
        writeFramedControl(out, *control);
    return out.bytes();
}

PanelFile readPanelFile(const std::uint8_t* data, std::size_t size, PanelSize sizeUnit) {
    PanelArchiveReader in(data, size);
    const std::uint32_t schema = in.readU32();
    // Exactly one schema is accepted, and it is tested before any other field is interpreted.
    if (schema != PanelFile::documentSchema)
        throw PanelFormatError("not a panel file of schema " + std::to_string(PanelFile::documentSchema));
    PanelFile panel;
    IPPanelSettings& s = panel.settings;
    s.targetName = in.readString();
    s.updateMode = in.readI32();
    if (s.updateMode < 0 || s.updateMode > 2)
        throw PanelFormatError("unknown update mode " + std::to_string(s.updateMode));
    s.updatePeriod = in.readU32();
    // The configuration accepts 500 to 600000 ms; a stored period outside that would flood or stall.
    if (s.updatePeriod < 500 || s.updatePeriod > 600000)
        throw PanelFormatError("update period out of range");
    s.suspendWhileUpdating = in.readU32() != 0;
    s.backgroundColor = in.readU32();
    s.backgroundBitmapPath = in.readString();
    s.scaleBitmap = in.readU32() != 0;
    s.useBitmap = in.readU32() != 0;
    s.gridCx = in.readI32();
    s.gridCy = in.readI32();
    if (s.gridCx < 1 || s.gridCy < 1)
        throw PanelFormatError("grid below one pixel");
    s.goAfterUpdate = in.readU32() != 0;
    const std::uint32_t count = in.readU32();
    // Each control takes more than one byte, so a count beyond the bytes left cannot be true.
    if (count > in.remaining())
        throw PanelFormatError("more controls announced than the file holds");
    for (std::uint32_t i = 0; i < count; ++i)
        panel.controls.push_back(readFramedControl(in, sizeUnit));
    // Leftover bytes show that the count or a record did not match the data, so the panel is
    // refused rather than returned in part.
    if (in.remaining() != 0)
        throw PanelFormatError("bytes after the last control");
    return panel;
}

std::optional<std::vector<std::uint8_t>> readPanelInput(const std::string& path) {
    constexpr std::uintmax_t limit = 256u * 1024 * 1024;
    // Only a file: a FIFO would hold the window until something wrote to it.
    std::ifstream in;
    if (!platform::openFileForReading(in, path, std::ios::binary))
        return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The limit is applied before the buffer is allocated.
    if (error || size > limit)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that became shorter after its size was taken gives nothing instead of a tail of
    // zeros. An empty file counts as read and gives an empty vector.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
        return std::nullopt;
    return bytes;
}
