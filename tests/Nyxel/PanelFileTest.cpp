/*
 * Checks the binary form of panels: what the writer produces, what the reader restores, and which
 * bytes it refuses with PanelFormatError. Whole panels go through writePanelFile and
 * readPanelFile, while single strings, control records and framed controls go straight through the
 * archive writer and reader. Records of earlier versions are put together field by field, because
 * the current writer produces version 4. Reading is strictly sequential, so one field of the wrong
 * width or in the wrong place shifts everything after it.
 */
#include "Nyxel/PanelFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr PanelSize fileUnit{8, 8};

// A record of an old version, written field by field as that version laid it out.
std::vector<std::uint8_t> oldRecord(std::uint32_t version, std::string_view face, double aspect,
                                    std::uint16_t keep) {
    // The order and width of these writes are the format itself and must not follow changes of the
    // current writer. The result holds just the part common to all kinds; tests for LEDs and plots
    // append the fields of their kind at the end.
    PanelArchiveWriter out;
    out.writeU32(version);
    for (std::int32_t v : {10, 20, 74, 84})
        out.writeI32(v);
    out.writeString("old");
    out.writeU16(0);
    out.writeU16(0);
    // Keep flag and ratio are parameters so that a test can ask for a kept ratio of 0.0.
    out.writeU16(keep);
    out.writeF64(aspect);
    for (int i = 0; i < 6; ++i)
        out.writeU16(0);
    // The LED test derives its inactive colour from this red.
    out.writeU32(panelRgb(255, 0, 0));
    out.writeString(face);
    out.writeI32(12);
    out.writeI32(400);
    out.writeString("counter");
    out.writeString("");
    out.writeString("");
    out.writeU32(1000);
    // A version 1 record ends before this block, and versions 2 and up carry three more words. The
    // last one is the caption position, which is written as None from version 4 and as 0 before.
    if (version >= 2) {
        out.writeU32(0);
        out.writeU32(0);
        out.writeU32(version >= 4 ? IPControlModel::None : 0);
    }
    // The text colour exists from version 3 on; versions 3 and 4 have the same layout.
    if (version >= 3)
        out.writeU32(panelRgb(0, 0, 255));
    return out.bytes();
}

std::unique_ptr<IPControlModel> readRecordOf(IPKind kind, const std::vector<std::uint8_t>& bytes) {
    auto control = std::make_unique<IPControlModel>(kind, fileUnit);
    PanelArchiveReader in(bytes.data(), bytes.size());
    control->readRecord(in);
    // Bytes left over mean that the reader and the hand-made layout disagree about a field. The
    // check is an EXPECT because gtest's fatal checks cannot be used in a function that returns a
    // value.
    EXPECT_EQ(in.remaining(), 0u);
    return control;
}

PanelFile samplePanel() {
    PanelFile panel;
    panel.settings.targetName = "Demo";
    panel.settings.updateMode = 1;
    panel.settings.updatePeriod = 750;
    panel.settings.backgroundBitmapPath = "/panels/back.bmp";
    panel.settings.useBitmap = true;
    panel.settings.gridCx = 16;
    panel.settings.gridCy = 12;
    panel.settings.goAfterUpdate = true;
    // One control for each palette number from 0 to 9, so index and palette number agree and the
    // changes below can address controls by index.
    for (std::int32_t kind = 0; kind <= 9; ++kind) {
        auto control = IPControlModel::fromPaletteKind(kind, fileUnit);
        // Controls stand 40 apart and are 32 wide: number 3 spans x from 120 to 152.
        control->rect = {kind * 40, 8, kind * 40 + 32, 40};
        control->valueExpr = "channels[" + std::to_string(kind) + "].samples[2]";
        control->textColor = panelRgb(1, 2, static_cast<std::uint32_t>(kind));
        panel.controls.push_back(std::move(control));
    }
    panel.controls[4]->shape = 6;
    // Three lines, but the one starting with a semicolon is a comment, so reading yields two
    // messages.
    panel.controls[8]->definitions = "100-150: High RPM\n; Comment\n12: Motor activated\n";
    panel.controls[9]->sampleCount = 120;
    panel.controls[9]->graphStyle = 2;
    panel.controls[9]->xExpr = "tick";
    // 300 characters do not fit the one-byte length, so this caption takes the longer prefix 0xFF,
    // 0x2C, 0x01 (300 is 0x012C).
    panel.controls[7]->caption = std::string(300, 't');
    return panel;
}

} // namespace

TEST(PanelFile, RoundTripKeepsSettingsControlsAndBytes) {
    const std::vector<std::uint8_t> bytes = writePanelFile(samplePanel());
    const PanelFile read = readPanelFile(bytes.data(), bytes.size(), fileUnit);
    // Writing the read panel again also compares the stored fields that have no check of their own
    // below.
    EXPECT_EQ(writePanelFile(read), bytes);

    EXPECT_EQ(read.settings.targetName, "Demo");
    EXPECT_EQ(read.settings.updateMode, 1);
    EXPECT_EQ(read.settings.updatePeriod, 750u);
    EXPECT_EQ(read.settings.backgroundBitmapPath, "/panels/back.bmp");
    EXPECT_TRUE(read.settings.useBitmap);
    EXPECT_FALSE(read.settings.scaleBitmap);
    EXPECT_EQ(read.settings.gridCx, 16);
    EXPECT_EQ(read.settings.gridCy, 12);
    EXPECT_TRUE(read.settings.goAfterUpdate);
    ASSERT_EQ(read.controls.size(), 10u);
    const char* classes[] = {"IPToggle", "IP7Seg", "IPLed",  "IPLed", "IPLed",
                             "IPButton", "IPLcd",  "IPText", "IPLog", "IPPlot"};
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(read.controls[i]->className(), classes[i]);
        EXPECT_TRUE(read.controls[i]->loaded);
        EXPECT_EQ(read.controls[i]->rect, (PanelRect{static_cast<std::int32_t>(i) * 40, 8,
                                                     static_cast<std::int32_t>(i) * 40 + 32, 40}));
        EXPECT_EQ(read.controls[i]->textColor, panelRgb(1, 2, static_cast<std::uint32_t>(i)));
    }
    EXPECT_EQ(read.controls[4]->shape, 6u);
    // Palette number 4 is an LED whose inactive blue, 127, is half of 255 rounded down.
    EXPECT_EQ(read.controls[4]->inactiveColor, panelRgb(0, 0, 127));
    EXPECT_EQ(read.controls[7]->caption, std::string(300, 't'));
    // The messages are not stored as such: the reader has to build them from the definitions text.
    EXPECT_EQ(read.controls[8]->messages.size(), 2u);
    EXPECT_EQ(read.controls[9]->sampleCount, 120);
    EXPECT_EQ(read.controls[9]->graphStyle, 2);
    EXPECT_EQ(read.controls[9]->xExpr, "tick");
}

TEST(PanelFile, EveryTruncationIsRefusedAndTrailingBytesToo) {
    std::vector<std::uint8_t> bytes = writePanelFile(samplePanel());
    // Each proper prefix is tried, the empty one included. No field at the end may therefore be
    // optional: a reader that filled in a missing tail with defaults would fail here.
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_THROW(readPanelFile(bytes.data(), size, fileUnit), PanelFormatError) << size;
    bytes.push_back(0);
    EXPECT_THROW(readPanelFile(bytes.data(), bytes.size(), fileUnit), PanelFormatError);
}

TEST(PanelFile, SettingsOutsideTheirRangeAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(IPPanelSettings&);
    };
    // Each case spoils one field of otherwise default settings, so the refusal can be put down to
    // that field.
    const Case cases[] = {
        {"update mode", [](IPPanelSettings& s) { s.updateMode = 3; }},
        {"period below", [](IPPanelSettings& s) { s.updatePeriod = 0; }},
        {"period above", [](IPPanelSettings& s) { s.updatePeriod = 600001; }},
        {"grid", [](IPPanelSettings& s) { s.gridCx = 0; }},
    };
    for (const Case& c : cases) {
        PanelFile panel;
        c.spoil(panel.settings);
        // The writer stores values out of range without complaint; refusing them is the reader's
        // task.
        const auto bytes = writePanelFile(panel);
        EXPECT_THROW(readPanelFile(bytes.data(), bytes.size(), fileUnit), PanelFormatError) << c.what;
    }
}

TEST(PanelFile, CopyFramingCarriesTagSchemaAndClassName) {
    auto led = IPControlModel::fromPaletteKind(2, fileUnit);
    PanelArchiveWriter out;
    writeFramedControl(out, *led);
    // The 11 bytes are the tag 0xFFFF, schema 1 and name length 5, two bytes each with the low
    // byte first, then the five letters of the name.
    const std::vector<std::uint8_t> head(out.bytes().begin(), out.bytes().begin() + 11);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0xFF, 0xFF, 1, 0, 5, 0, 'I', 'P', 'L', 'e', 'd'}));
    // Version 4 follows the class name.
    EXPECT_EQ(out.bytes()[11], 4);

    // Works on a copy, so each call changes exactly one byte of a good record. Offsets 0 and 2 are
    // tag and schema, 8 is the third letter of the name, 11 the low byte of the version.
    auto spoiled = [&](std::size_t at, std::uint8_t byte) {
        std::vector<std::uint8_t> bytes = out.bytes();
        bytes[at] = byte;
        PanelArchiveReader in(bytes.data(), bytes.size());
        return readFramedControl(in, fileUnit);
    };
    EXPECT_THROW(spoiled(0, 0x80), PanelFormatError); // not a new class
    EXPECT_THROW(spoiled(2, 2), PanelFormatError);    // schema 2
    EXPECT_THROW(spoiled(8, 'X'), PanelFormatError);  // "IPXed"
    EXPECT_THROW(spoiled(11, 5), PanelFormatError);   // record version 5
    EXPECT_THROW(spoiled(11, 0), PanelFormatError);   // record version 0
}

TEST(PanelArchive, StringLengthPrefixesAtTheirBounds) {
    struct Case {
        std::size_t length;
        std::vector<std::uint8_t> prefix;
    };
    // 254 is the last length that fits in one byte; 0xFF announces two more bytes. Of those,
    // 0xFFFE marks wide characters and 0xFFFF a four-byte length, so 0xFFFD is the last length in
    // the two-byte form. 70000 is 0x00011170 and is stored as 0x70, 0x11, 1, 0.
    const Case cases[] = {
        {0, {0}},
        {254, {254}},
        {255, {0xFF, 0xFF, 0}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 1, 0}},
    };
    for (const Case& c : cases) {
        PanelArchiveWriter out;
        out.writeString(std::string(c.length, 'a'));
        // The size is a fatal check because the comparison below reads as many bytes as the prefix
        // has.
        ASSERT_EQ(out.bytes().size(), c.prefix.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), out.bytes().begin())) << c.length;
        PanelArchiveReader in(out.bytes().data(), out.bytes().size());
        EXPECT_EQ(in.readString().size(), c.length);
        EXPECT_EQ(in.remaining(), 0u);
    }
    // A length beyond the bytes left and a wide-character marker are refused.
    const std::uint8_t longer[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
    // The prefix announces 0x7FFFFFFF characters, but a single byte follows.
    PanelArchiveReader tooLong(longer, sizeof longer);
    EXPECT_THROW(tooLong.readString(), PanelFormatError);
    const std::uint8_t wide[] = {0xFF, 0xFE, 0xFF, 1, 'a', 0};
    PanelArchiveReader wideIn(wide, sizeof wide);
    EXPECT_THROW(wideIn.readString(), PanelFormatError);
}

TEST(ControlRecord, OldVersionsKeepTheKindsDefaults) {
    const IPControlModel fresh(IPKind::Led, fileUnit);
    auto v1 = readRecordOf(IPKind::Text, [] {
        auto bytes = oldRecord(1, "Arial", 1.0, 0);
        return bytes;
    }());
    // Nothing in a version 1 record speaks of border, background, caption position or text colour,
    // so these four values cannot come from the bytes.
    EXPECT_TRUE(v1->border);
    EXPECT_TRUE(v1->background);
    EXPECT_EQ(v1->captionPos, IPControlModel::Top);
    EXPECT_EQ(v1->textColor, 0u);
    EXPECT_EQ(v1->caption, "old");
    EXPECT_EQ(v1->valueExpr, "counter");

    auto v3 = readRecordOf(IPKind::Lcd, oldRecord(3, "Arial", 1.0, 0));
    EXPECT_FALSE(v3->showCaption);
    EXPECT_FALSE(v3->border);
    EXPECT_EQ(v3->captionPos, IPControlModel::Bottom);
    EXPECT_EQ(v3->textColor, panelRgb(0, 0, 255));

    auto v4 = readRecordOf(IPKind::Lcd, oldRecord(4, "Arial", 1.0, 0));
    EXPECT_EQ(v4->captionPos, IPControlModel::None);
    EXPECT_FALSE(v4->showCaption);
}

TEST(ControlRecord, LedWithoutMarkerTakesShapeAndHalvesItsColour) {
    auto bytes = oldRecord(4, "Arial", 1.0, 0);
    PanelArchiveWriter part;
    // This lone word is the shape. With no marker before it there is no stored inactive colour
    // either, so the reader halves the active one: 255 / 2 = 127.
    part.writeU32(3);
    bytes.insert(bytes.end(), part.bytes().begin(), part.bytes().end());
    auto led = readRecordOf(IPKind::Led, bytes);
    EXPECT_EQ(led->shape, 3u);
    EXPECT_EQ(led->inactiveColor, panelRgb(127, 0, 0));

    // With the marker, a shape that cannot be drawn falls back to the circle.
    bytes = oldRecord(4, "Arial", 1.0, 0);
    PanelArchiveWriter marked;
    // 100 is the marker that announces both a shape and an inactive colour. The stored colour is
    // then taken as it is, even though shape 42 is replaced by 0.
    for (std::uint32_t v : {100u, 42u, panelRgb(9, 9, 9)})
        marked.writeU32(v);
    bytes.insert(bytes.end(), marked.bytes().begin(), marked.bytes().end());
    led = readRecordOf(IPKind::Led, bytes);
    EXPECT_EQ(led->shape, 0u);
    EXPECT_EQ(led->inactiveColor, panelRgb(9, 9, 9));
}

TEST(ControlRecord, ZeroAspectAndLongFaceNameAreMadeSafe) {
    auto control = readRecordOf(IPKind::SevenSeg, oldRecord(4, std::string(40, 'F'), 0.0, 1));
    // A ratio of 0 cannot be kept, so reading clears the flag although the record sets it.
    // snapSize then returns 40 by 30 unchanged on a grid of 1.
    EXPECT_EQ(control->keepAspect, 0);
    EXPECT_EQ(control->font.faceName, std::string(31, 'F'));
    const PanelSize size = control->snapSize(40, 30, 1, 1);
    EXPECT_EQ(size, (PanelSize{40, 30}));
}

TEST(ControlRecord, PlotWithZeroSamplesKeepsOne) {
    auto bytes = oldRecord(4, "Arial", 1.0, 0);
    PanelArchiveWriter part;
    part.writeString("");
    part.writeU16(1);
    part.writeU16(0);
    part.writeU16(1);
    bytes.insert(bytes.end(), part.bytes().begin(), part.bytes().end());
    auto plot = readRecordOf(IPKind::Plot, bytes);
    EXPECT_EQ(plot->sampleCount, 1);
    plot->value = 4;
    // addSample records the control's current value, so value has to be set before the call. With
    // room for one sample the second call pushes out the first, which leaves y = 5.
    plot->addSample(1);
    plot->value = 5;
    plot->addSample(2);
    ASSERT_EQ(plot->samples.size(), 1u);
    EXPECT_EQ(plot->samples[0].y, 5);
}

TEST(PanelFile, SampleFilesOfEveryRecordVersionLoad) {
    const std::string folder = std::string(KIV_TEST_DATA_DIR) + "/../../fuzz/corpus/panel_file/";
    auto load = [&](const char* name) {
        std::ifstream file(folder + name, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        // A missing file also arrives here as an empty vector; this check names it before the
        // reader refuses the empty input.
        EXPECT_FALSE(bytes.empty()) << name;
        return readPanelFile(bytes.data(), bytes.size(), fileUnit);
    };
    EXPECT_TRUE(load("empty.pnl").controls.empty());
    const PanelFile displays = load("displays.pnl");
    ASSERT_EQ(displays.controls.size(), 6u);
    EXPECT_EQ(displays.settings.targetName, "Demo");
    EXPECT_EQ(displays.settings.backgroundBitmapPath, "back.bmp");
    EXPECT_EQ(displays.controls[0]->valueExpr, "stopAfter");
    EXPECT_EQ(displays.controls[1]->shape, 2u);
    EXPECT_EQ(displays.controls[3]->valueExpr, "GO");
    const PanelFile history = load("history.pnl");
    ASSERT_EQ(history.controls.size(), 3u);
    EXPECT_EQ(history.controls[0]->messages.size(), 2u);
    EXPECT_EQ(history.controls[1]->sampleCount, 60);
    EXPECT_EQ(history.controls[2]->inactiveColor, panelRgb(127, 0, 0));
}
