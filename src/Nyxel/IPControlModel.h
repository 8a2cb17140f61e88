#pragma once
// One control of an instrument panel without its window: its settings, its current value and answer,
// its state rules, its size rules and its control record. The kinds differ in defaults and in the few
// settings of their own that the LED, the log and the plot keep.

#include "Nyxel/PanelArchive.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class IPPanelModel;

enum class IPKind { Toggle, SevenSeg, Led, Button, Lcd, Text, Log, Plot };

// A colour as Windows stores it: red in the low byte, then green and blue.
constexpr std::uint32_t panelRgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | (green << 8) | (blue << 16);
}

struct PanelRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    // A stored rectangle may span more than 32 bits can tell; its sizes stop at the limits.
    std::int32_t width() const { return span(left, right); }
    std::int32_t height() const { return span(top, bottom); }
    bool operator==(const PanelRect&) const = default;

private:
    static std::int32_t span(std::int32_t from, std::int32_t to) {
        const std::int64_t size = static_cast<std::int64_t>(to) - from;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, INT32_MIN, INT32_MAX));
    }
};

struct PanelSize {
    std::int32_t cx = 0, cy = 0;
    bool operator==(const PanelSize&) const = default;
};

struct IPLogFont {
    std::int32_t height = 10, width = 6, weight = 400;
    std::uint8_t outPrecision = 4, clipPrecision = 0x20, pitchAndFamily = 0x30;
    std::string faceName = "Arial";
    // The effects the font dialog offers; the control record keeps none of them.
    std::uint8_t italic = 0, underline = 0, strikeOut = 0;
};

struct IPLogMsg {
    std::uint32_t low = 0, high = 0;
    std::string text;
};

struct IPPlotSample {
    std::int32_t x = 0, y = 0;
};

class IPControlModel {
public:
    enum CaptionPos : std::int32_t { Left, Right, Top, Bottom, None, Center };
    static constexpr std::uint32_t recordVersion = 4;
    static constexpr std::uint16_t kindSchema = 1;
    static constexpr std::size_t faceNameRoom = 31;
    static constexpr std::uint32_t ledMarker = 100;

    // The control a palette drop of `paletteKind` (0 to 9) makes; none for another number.
    static std::unique_ptr<IPControlModel> fromPaletteKind(std::int32_t paletteKind, PanelSize sizeUnit);
    // The control of a stored class name ("IPLed", ...); none for a name no kind has.
    static std::unique_ptr<IPControlModel> fromClassName(std::string_view className, PanelSize sizeUnit);

    IPControlModel(IPKind kind, PanelSize sizeUnit);

    IPKind kind() const { return kind_; }
    const char* className() const;
    std::string_view extraLabel() const;
    bool showsValue() const { return displaysValue; }
    bool hasOffCommand() const { return (kindFlags & 2) != 0; }
    PanelSize defaultSize() const { return {4 * sizeUnit.cx, 4 * sizeUnit.cy}; }

    // Reads a record of version 1 to 4 after the framing; fields an old version lacks keep the defaults.
    void readRecord(PanelArchiveReader& in);
    void writeRecord(PanelArchiveWriter& out) const;

    void setMode(std::int32_t newMode);
    // A click in test state counts the value so displays can be tried without a target.
    void testClick();
    // Takes a command's answer: a leading number ("0x" hexadecimal, else decimal) becomes `value`.
    void takeAnswer(std::string_view text);
    // The configuration dialog's OK for the caption: an empty one has nowhere to be shown.
    void setCaption(std::string_view text);

    PanelSize snapSize(std::int32_t cx, std::int32_t cy, std::int32_t gridCx, std::int32_t gridCy) const;
    static std::int32_t snapToGrid(std::int32_t at, std::int32_t grid);

    // The seven segments lit for the current value.
    std::uint32_t litSegments() const;
    // The text an LCD shows.
    std::string lcdText() const;

    // The log: its table built from `definitions`, and the lines a new value writes.
    void buildLogTable();
    std::vector<std::string> logLines(std::string_view timeText);
    // After every successful command: the log writes its lines, the plot takes a sample.
    void valueChanged(std::string_view timeText, std::int32_t seconds);
    // The plot: the samples kept after a new value arrived at `seconds`.
    void addSample(std::int32_t seconds);

    PanelSize sizeUnit;
    // The panel the control talks through; none until the panel first runs.
    IPPanelModel* document = nullptr;
    bool selected = false;
    bool active = false;
    std::int32_t mode = 0;
    bool loaded = false;
    PanelRect rect;
    std::string caption;
    bool displaysValue = false;
    std::uint16_t reserved1 = 0, reserved2 = 0;
    std::uint16_t keepAspect = 0;
    double aspectRatio = 1.0;
    std::uint16_t minCx = 0, minCy = 0, maxCx = 0, maxCy = 0;
    std::uint16_t unitCx = 0, unitCy = 0;
    std::int32_t captionPos = Bottom;
    IPLogFont font;
    std::uint32_t textColor = 0;
    std::uint32_t color = 0;
    std::string valueExpr, offCommand, spareText;
    bool showCaption = true, border = true, background = true;
    std::int32_t value = 0;
    std::int32_t testMask = 1;
    std::string answer;
    std::uint32_t kindFlags = 0;
    std::uint32_t spareNumber = 1000;

    // IPButton, IPToggle: neither is stored in the record.
    bool pressed = false;
    bool on = false;
    // IPLed
    std::uint32_t shape = 0;
    std::uint32_t inactiveColor = 0;
    // IPLog
    std::string definitions;
    std::vector<IPLogMsg> messages;
    // The text of the log's edit window; it lives only as long as the control.
    std::string logText;
    static constexpr std::size_t logInsertLimit = 30000;
    bool logged = false;
    std::int32_t lastValue = 0;
    // IPPlot
    std::string xExpr;
    std::uint16_t xMode = 1, sampleCount = 60, graphStyle = 1;
    std::vector<IPPlotSample> samples;

private:
    void setColor(std::uint32_t mainColor);
    IPKind kind_;
};

// The unlit colour of an LED: each component of the main colour halved.
std::uint32_t halvedColor(std::uint32_t color);
