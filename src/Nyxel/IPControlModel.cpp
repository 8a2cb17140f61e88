/*
 * Keeps the state and rules of a panel control: default settings per kind, the binary record, size
 * snapping, and the way from an answer to a value. takeAnswer() sets answer and value;
 * valueChanged() is a separate call that turns the value into log lines or a plot sample,
 * depending on kind_. A control is first constructed with its kind's defaults and readRecord()
 * then overwrites them, so the kind has to be known before reading. writeRecord() and readRecord()
 * walk the fields in the same order, and a change to one needs the other.
 */
#include "Nyxel/IPControlModel.h"

#include "core/HexDigit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace {

// Several palette entries may share one IPKind: numbers 2, 3 and 4 are all LEDs that differ in
// colour. A palette number is therefore no IPKind value.
struct PaletteKind {
    IPKind kind;
    std::uint32_t color;
    const char* caption;
};

// Palette kinds 0 to 9: the control, its initial main colour and caption.
constexpr PaletteKind paletteKinds[] = {
    {IPKind::Toggle, panelRgb(255, 0, 0), ""},   {IPKind::SevenSeg, panelRgb(255, 0, 0), ""},
    {IPKind::Led, panelRgb(255, 0, 0), "LED"},   {IPKind::Led, panelRgb(0, 255, 0), "LED"},
    {IPKind::Led, panelRgb(0, 0, 255), "LED"},   {IPKind::Button, panelRgb(192, 192, 192), "1"},
    {IPKind::Lcd, panelRgb(255, 255, 0), "LCD"}, {IPKind::Text, panelRgb(0, 0, 0), "Text"},
    {IPKind::Log, panelRgb(0, 0, 255), "Log"},   {IPKind::Plot, panelRgb(255, 0, 0), "Plot"},
};

// Indexed by the numeric value of IPKind, in both directions: className() reads it by kind and
// fromClassName() casts the position found back to a kind. The order has to stay that of the enum.
constexpr const char* classNames[] = {"IPToggle", "IP7Seg", "IPLed", "IPButton",
                                      "IPLcd",    "IPText", "IPLog", "IPPlot"};

// Segments lit per hexadecimal digit.
constexpr std::uint32_t digitSegments[16] = {0x77, 0x24, 0x5D, 0x6D, 0x2E, 0x6B, 0x7B, 0x25,
                                             0x7F, 0x6F, 0x3F, 0x7A, 0x53, 0x7C, 0x5B, 0x1B};

constexpr std::size_t logLineRoom = 199;
constexpr std::size_t logTextRoom = 255;

std::uint16_t units(std::int32_t count, std::int32_t unit) {
    return static_cast<std::uint16_t>(std::clamp(count * unit, 0, 0xFFFF));
}

// The leading number of a text as the C library's scanning reads it: an optional sign, for base 16 an
// optional "0x", then digits. Values wrap to 32 bits. False when no digit stands there.
bool leadingNumber(std::string_view text, int base, std::int32_t& result) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    // The prefix is skipped only when a hex digit follows it. In "0xZ" the scan starts at the "0",
    // stops at the "x" and gives 0 instead of failing.
    if (base == 16 && at + 2 < text.size() && text[at] == '0' &&
        (text[at + 1] == 'x' || text[at + 1] == 'X') && hexDigit(text[at + 2]) >= 0)
        at += 2;
    std::uint32_t number = 0;
    std::size_t digits = 0;
    for (; at < text.size(); ++at, ++digits) {
        const int digit = hexDigit(text[at]);
        if (digit < 0 || digit >= base)
            break;
        number = number * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    if (digits == 0)
        return false;
    result = static_cast<std::int32_t>(negative ? 0u - number : number);
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Accepts "12" or " 0x1F " and refuses signs, since the first character after trimming must be a
// digit. The result is written only when the whole field passes; numbers beyond 32 bits wrap.
bool unsignedNumber(std::string_view text, std::uint32_t& result) {
    text = trimmed(text);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return false;
    const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::int32_t number = 0;
    const std::string_view digits = hex ? text.substr(2) : text;
    if (digits.empty() || !leadingNumber(digits, hex ? 16 : 10, number))
        return false;
    // The whole field must be the number: "12a" is a typing error, not 12.
    for (char c : digits)
        if (hexDigit(c) < 0 || (!hex && !std::isdigit(static_cast<unsigned char>(c))))
            return false;
    result = static_cast<std::uint32_t>(number);
    return true;
}

} // namespace

// Halves each channel on its own, as shifting the whole number would carry bits from one channel
// into the next. Red 255 in the low byte becomes 127.
std::uint32_t halvedColor(std::uint32_t color) {
    const std::uint32_t red = (color & 0xFF) / 2, green = ((color >> 8) & 0xFF) / 2,
                        blue = ((color >> 16) & 0xFF) / 2;
    return panelRgb(red, green, blue);
}

std::unique_ptr<IPControlModel> IPControlModel::fromPaletteKind(std::int32_t paletteKind,
                                                                PanelSize sizeUnit) {
    if (paletteKind < 0 || paletteKind > 9)
        return nullptr;
    const PaletteKind& entry = paletteKinds[paletteKind];
    auto control = std::make_unique<IPControlModel>(entry.kind, sizeUnit);
    control->setColor(entry.color);
    // Set directly, not through setCaption(), so the empty captions of kinds 0 and 1 do not switch
    // captionPos to None.
    control->caption = entry.caption;
    return control;
}

std::unique_ptr<IPControlModel> IPControlModel::fromClassName(std::string_view className,
                                                              PanelSize sizeUnit) {
    for (std::size_t i = 0; i < std::size(classNames); ++i)
        if (className == classNames[i])
            return std::make_unique<IPControlModel>(static_cast<IPKind>(i), sizeUnit);
    return nullptr;
}

IPControlModel::IPControlModel(IPKind kind, PanelSize unit) : sizeUnit(unit), kind_(kind) {
    unitCx = static_cast<std::uint16_t>(std::clamp(unit.cx, 0, 0xFFFF));
    unitCy = static_cast<std::uint16_t>(std::clamp(unit.cy, 0, 0xFFFF));
    auto minimum = [&](std::int32_t cx, std::int32_t cy) {
        minCx = units(cx, unit.cx);
        minCy = units(cy, unit.cy);
    };
    // A fallback, as each case below sets its own minimum. With a unit of 8 by 8 a log gets 16 * 8
    // = 128 by 8 * 8 = 64.
    minimum(3, 3);
    switch (kind) {
    case IPKind::SevenSeg:
        displaysValue = true;
        kindFlags = 1;
        keepAspect = 1;
        aspectRatio = 0.75;
        minimum(2, 2);
        testMask = 15;
        break;
    case IPKind::Led:
        displaysValue = true;
        kindFlags = 1;
        minimum(1, 1);
        value = 1;
        break;
    case IPKind::Lcd:
        displaysValue = true;
        kindFlags = 1;
        minimum(4, 2);
        font.height = 16;
        font.weight = 700;
        break;
    case IPKind::Text:
        minimum(3, 2);
        captionPos = Top;
        font = IPLogFont{16, 0, 0, 0, 0, 0, "Arial"};
        break;
    case IPKind::Button:
        minimum(1, 1);
        font.height = 14;
        break;
    case IPKind::Toggle:
        kindFlags = 2;
        keepAspect = 1;
        aspectRatio = 0.75;
        minimum(2, 2);
        break;
    case IPKind::Log:
        displaysValue = true;
        kindFlags = 1;
        minimum(16, 8);
        captionPos = Top;
        break;
    case IPKind::Plot:
        displaysValue = true;
        kindFlags = 1;
        minimum(12, 6);
        captionPos = Top;
        break;
    }
}

const char* IPControlModel::className() const {
    return classNames[static_cast<int>(kind_)];
}

std::string_view IPControlModel::extraLabel() const {
    switch (kind_) {
    case IPKind::Led:
        return "Shape...";
    case IPKind::Log:
        return "Log msgs...";
    case IPKind::Plot:
        return "X-axis...";
    default:
        return {};
    }
}

void IPControlModel::setColor(std::uint32_t mainColor) {
    color = mainColor;
    inactiveColor = halvedColor(mainColor);
}

void IPControlModel::readRecord(PanelArchiveReader& in) {
    const std::uint32_t version = in.readU32();
    // An unknown version is refused before any field changes. Fields that an older record lacks
    // keep the values the constructor left, so a version 1 record takes border, background and
    // text colour from there.
    if (version < 1 || version > recordVersion)
        throw PanelFormatError("control record of unknown version " + std::to_string(version));
    rect.left = in.readI32();
    rect.top = in.readI32();
    rect.right = in.readI32();
    rect.bottom = in.readI32();
    caption = in.readString();
    reserved1 = in.readU16();
    reserved2 = in.readU16();
    keepAspect = in.readU16();
    aspectRatio = in.readF64();
    // A ratio of zero, below zero or not a number would make the height of every resize meaningless.
    if (!(std::isfinite(aspectRatio) && aspectRatio > 0))
        keepAspect = 0;
    unitCx = in.readU16();
    unitCy = in.readU16();
    minCx = in.readU16();
    minCy = in.readU16();
    maxCx = in.readU16();
    maxCy = in.readU16();
    color = in.readU32();
    font.faceName = in.readString();
    // The face field of a font description holds 31 characters and its terminator.
    if (font.faceName.size() > faceNameRoom)
        font.faceName.resize(faceNameRoom);
    font.height = in.readI32();
    font.weight = in.readI32();
    valueExpr = in.readString();
    offCommand = in.readString();
    spareText = in.readString();
    spareNumber = in.readU32();
    if (version >= 2) {
        background = in.readU32() != 0;
        border = in.readU32() != 0;
        // One field with two meanings: from version 4 it is the caption place, before that a plain
        // yes or no, which leaves captionPos at the kind's default.
        const std::uint32_t shown = in.readU32();
        if (version >= 4) {
            captionPos = static_cast<std::int32_t>(shown);
            showCaption = captionPos != None;
        } else {
            showCaption = shown != 0;
        }
    }
    if (version >= 3)
        textColor = in.readU32();

    switch (kind_) {
    case IPKind::Led: {
        // Tells two layouts apart. A value below ledMarker is the shape itself: 3 means shape 3
        // with an inactive colour of half the main one. From ledMarker on, shape and inactive
        // colour follow as separate fields.
        const std::uint32_t first = in.readU32();
        if (first >= ledMarker) {
            shape = in.readU32();
            inactiveColor = in.readU32();
        } else {
            shape = first;
            inactiveColor = halvedColor(color);
        }
        // Only eight shapes can be drawn.
        if (shape > 7)
            shape = 0;
        break;
    }
    case IPKind::Log:
        definitions = in.readString();
        buildLogTable();
        break;
    case IPKind::Plot:
        xExpr = in.readString();
        xMode = in.readU16();
        sampleCount = in.readU16();
        graphStyle = in.readU16();
        // The dialog never stores 0, and no sample could ever be kept with it.
        if (sampleCount == 0)
            sampleCount = 1;
        break;
    default:
        break;
    }
    loaded = true;
}

void IPControlModel::writeRecord(PanelArchiveWriter& out) const {
    // Saving uses the newest layout whatever version was read. A new field needs a higher
    // recordVersion and a version test in readRecord(), or older records would be read out of
    // step.
    out.writeU32(recordVersion);
    out.writeI32(rect.left);
    out.writeI32(rect.top);
    out.writeI32(rect.right);
    out.writeI32(rect.bottom);
    out.writeString(caption);
    out.writeU16(reserved1);
    out.writeU16(reserved2);
    out.writeU16(keepAspect);
    out.writeF64(aspectRatio);
    out.writeU16(unitCx);
    out.writeU16(unitCy);
    out.writeU16(minCx);
    out.writeU16(minCy);
    out.writeU16(maxCx);
    out.writeU16(maxCy);
    out.writeU32(color);
    out.writeString(font.faceName);
    out.writeI32(font.height);
    out.writeI32(font.weight);
    out.writeString(valueExpr);
    out.writeString(offCommand);
    out.writeString(spareText);
    out.writeU32(spareNumber);
    out.writeU32(background ? 1 : 0);
    out.writeU32(border ? 1 : 0);
    out.writeU32(static_cast<std::uint32_t>(captionPos));
    out.writeU32(textColor);
    switch (kind_) {
    case IPKind::Led:
        out.writeU32(ledMarker);
        out.writeU32(shape);
        out.writeU32(inactiveColor);
        break;
    case IPKind::Log:
        out.writeString(definitions);
        break;
    case IPKind::Plot:
        out.writeString(xExpr);
        out.writeU16(xMode);
        out.writeU16(sampleCount);
        out.writeU16(graphStyle);
        break;
    default:
        break;
    }
}

void IPControlModel::setMode(std::int32_t newMode) {
    active = newMode != 0;
    selected = false;
    mode = newMode;
}

void IPControlModel::testClick() {
    if (mode != 1)
        return;
    // The mask makes the count wrap: with testMask 15, a value of 15 becomes 16 & 15 = 0.
    value = (value + 1) & testMask;
    answer = "Value = " + std::to_string(value);
}

// The text is kept in any case, but value changes only when it begins with a number: "42 rpm"
// gives 42, "0x1F" gives 31, and "ERR" or a lone "-" leaves the old value.
void IPControlModel::takeAnswer(std::string_view text) {
    answer = text;
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
        return;
    const bool hex = text.size() > 1 && (text[1] == 'x' || text[1] == 'X');
    std::int32_t number = 0;
    if (leadingNumber(text, hex ? 16 : 10, number))
        value = number;
}

void IPControlModel::setCaption(std::string_view text) {
    caption = text;
    // An empty caption gives up its place, and a later non-empty one does not bring it back; the
    // caller has to set captionPos first.
    if (caption.empty())
        captionPos = None;
    showCaption = captionPos != None;
}

std::int32_t IPControlModel::snapToGrid(std::int32_t at, std::int32_t grid) {
    if (grid < 1)
        grid = 1;
    // Adding half a grid step before the division rounds positions from 0 up to the nearest line:
    // with a grid of 8, 11 gives 15 / 8 * 8 = 8 and 12 gives 16. The 64-bit sum cannot overflow
    // near the ends of the range.
    const std::int64_t snapped = (static_cast<std::int64_t>(at) + grid / 2) / grid * grid;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        snapped, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

PanelSize IPControlModel::snapSize(std::int32_t cx, std::int32_t cy, std::int32_t gridCx,
                                   std::int32_t gridCy) const {
    std::int32_t w = cx, h = cy;
    if (minCx != 0 && w < minCx)
        w = minCx;
    if (maxCx != 0 && w > maxCx)
        w = maxCx;
    if (minCy != 0 && h < minCy)
        h = minCy;
    if (maxCy != 0 && h > maxCy)
        h = maxCy;
    // The ratio, width divided by height, overrides the height limited above: it is computed from
    // the limited width, so 30 at a ratio of 0.75 gives 40.
    if (keepAspect && std::isfinite(aspectRatio) && aspectRatio > 0) {
        const double height = std::trunc(w / aspectRatio);
        // Casting a double outside the int range is undefined, so the height a tiny ratio produces
        // is clamped first.
        h = static_cast<std::int32_t>(std::clamp(height, -2147483648.0, 2147483647.0));
    }
    return {snapToGrid(w, gridCx), snapToGrid(h, gridCy)};
}

// Uses the low four bits only, so 18 shows as 2 and -1 as 15, and the index stays inside the
// table.
std::uint32_t IPControlModel::litSegments() const {
    return digitSegments[static_cast<std::uint32_t>(value) & 15];
}

std::string IPControlModel::lcdText() const {
    return caption.empty() ? answer : caption + " = " + answer;
}

void IPControlModel::buildLogTable() {
    messages.clear();
    std::string_view rest = definitions;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        // The first colon ends the number part, so "12: Start 10:30" keeps "Start 10:30" as its
        // text.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view range = line.substr(0, colon);
        IPLogMsg entry;
        // A hyphen separates two bounds: "100-150" gives low 100 and high 150, while "-5" has an
        // empty left side and its line is dropped.
        const std::size_t hyphen = range.find('-');
        if (hyphen == std::string_view::npos) {
            if (!unsignedNumber(range, entry.low))
                continue;
            entry.high = entry.low;
        } else if (!unsignedNumber(range.substr(0, hyphen), entry.low) ||
                   !unsignedNumber(range.substr(hyphen + 1), entry.high)) {
            continue;
        }
        entry.text = trimmed(line.substr(colon + 1));
        if (entry.text.size() > logTextRoom)
            entry.text.resize(logTextRoom);
        messages.push_back(std::move(entry));
    }
}

std::vector<std::string> IPControlModel::logLines(std::string_view timeText) {
    std::vector<std::string> lines;
    // A value is logged once until it changes; the logged flag lets the first value through even
    // if it equals the initial lastValue. The value counts as seen even when no message matches
    // it.
    if (logged && value == lastValue)
        return lines;
    logged = true;
    lastValue = value;
    const auto unsignedValue = static_cast<std::uint32_t>(value);
    for (const IPLogMsg& entry : messages) {
        if (entry.low > unsignedValue || unsignedValue > entry.high)
            continue;
        // Several entries may match; the first line carries the time and the rest a blank. For 120
        // and "100-150: High RPM" it reads time, tab, "120 (High RPM)".
        std::string line = "\r\n" + std::string(lines.empty() ? timeText : " ") + "\t" +
                           std::to_string(unsignedValue) + " (" + entry.text + ")";
        // A line has room for 199 characters; a longer message loses its end, never the time or value.
        if (line.size() > logLineRoom)
            line.resize(logLineRoom);
        lines.push_back(std::move(line));
    }
    return lines;
}

void IPControlModel::addSample(std::int32_t seconds) {
    // At least 1, because with 0 the loop would go on to erase from an empty vector.
    const std::size_t keep = std::max<std::size_t>(sampleCount, 1);
    // A loop, since the dialog may have lowered sampleCount: with 300 samples and a new count of
    // 100, 201 old ones go and the new one makes 100.
    while (samples.size() >= keep)
        samples.erase(samples.begin());
    samples.push_back({seconds, value});
}

void IPControlModel::valueChanged(std::string_view timeText, std::int32_t seconds) {
    if (kind_ == IPKind::Log) {
        // The insert position is capped at the text's length, because std::string::insert throws
        // beyond the end.
        for (const std::string& line : logLines(timeText))
            logText.insert(std::min(logText.size(), logInsertLimit), line);
    } else if (kind_ == IPKind::Plot) {
        addSample(seconds);
    }
}
