/*
 * Tests the common object base, above all how "@" parameters are expanded into single ones. A name
 * of just "@" takes its lines from the value, and "@" with a path takes them from that file; each
 * line is split and handed to the object's own ParamSet. Because that override passes "@" names
 * back to the base, a line in a parameter file can open a further file, which is why loops and
 * depth are tested. Two small subclasses record what arrives, and the reader functions are also
 * called directly to check their report text.
 */
#include "core/OrvObject.h"
#include "core/OrvCom.h"
#include "core/OrvParamReader.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Keeps every parameter it is given; hands "@" names to the base as a module class does.
class ParamObject : public OrvObject {
public:
    // Forwarding "@" names is what starts the expansion; the base then calls this override again
    // for each line it finds.
    int ParamSet(const char* name, const char* value) override {
        if (name[0] == '@')
            return OrvObject::ParamSet(name, value);
        params[name] = value;
        return 1;
    }
    // A map compares without regard to order, and a repeated name keeps its last value.
    std::map<std::string, std::string> params;
};

// The same, on a module interface: the "@" lines must reach this override through the interface slots.
class ParamLink : public OrvCom {
public:
    int ParamSet(const char* name, const char* value) override {
        if (std::string(name) == "Speed") {
            speed = value;
            return 1;
        }
        // Names other than Speed go to the base, which expands "@" and answers 0 for a plain name.
        return OrvCom::ParamSet(name, value);
    }
    std::string speed;
};

// Binary mode keeps "\r\n" exactly as given. The temporary stream closes at the end of the
// statement, so the content is on disk before a test reads it.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

TEST(OrvObjectTest, BaseAnswersEveryCommonMethodWithItsDefault) {
    OrvObject plain;
    IOrvObject* object = &plain;
    EXPECT_STREQ(object->InterfaceName(), "");
    EXPECT_EQ(object->InterfaceVersion(), 0);
    EXPECT_STREQ(object->Name(), "");
    EXPECT_EQ(object->Version(), 0);
    EXPECT_EQ(object->AcquireInterface("IOrvCom"), nullptr);
    char buffer[ORV_TEXT_BUFFER_SIZE] = "untouched";
    EXPECT_EQ(object->ParamCount(), 0);
    EXPECT_EQ(object->ParamGetName(0, buffer), 0);
    EXPECT_EQ(object->ParamGetValue("x", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(object->ParamSet("Timeout", "5"), 0);
    // The base accepts a link and its release with 1 but keeps no record of it: the link count
    // below is still 0.
    EXPECT_EQ(object->LinkAttach("ComLow", &plain), 1);
    EXPECT_EQ(object->LinkRelease("ComLow"), 1);
    EXPECT_EQ(object->InterfaceGetCount(), 0);
    EXPECT_EQ(object->InterfaceGetName(0), nullptr);
    EXPECT_EQ(object->LinkGetCount(), 0);
    EXPECT_EQ(object->LinkGetID(0), 0);
    EXPECT_EQ(object->LinkGetName(0), nullptr);
    EXPECT_EQ(object->LinkGetInterface(0), nullptr);
}

TEST(OrvObjectTest, LinkBaseCarriesItsInterfaceIdentity) {
    ParamLink link;
    IOrvCom* com = link.asInterface();
    EXPECT_STREQ(com->InterfaceName(), "IOrvCom");
    EXPECT_EQ(com->InterfaceVersion(), 100);
    EXPECT_STREQ(com->Name(), "");
    EXPECT_EQ(com->Version(), 0);
}

TEST(OrvObjectTest, InlineTextSetsEachLineThroughTheObjectsOwnParamSet) {
    ParamObject object;
    // Blanks before a name and before "=" are dropped, as are those at the line's end, but the one
    // after "=" belongs to the value: "   b = two  " gives the name "b" and the value " two".
    const char* text = "a=1\r\n\r\n; a comment\n   b = two  \n";
    EXPECT_EQ(object.ParamSet("@", text), 1);
    EXPECT_EQ(object.params, (std::map<std::string, std::string>{{"a", "1"}, {"b", " two"}}));
}

TEST(OrvObjectTest, LineFormsTable) {
    struct Case {
        const char* text;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"x=", {{"x", ""}}},             // ends right after "="
        {"=v", {{"", "v"}}},             // empty name
        {"no equals sign here", {}},     // ignored
        {"\t; tab comment\n  \n", {}},   // comment and blank line
        {"k=a=b", {{"k", "a=b"}}},       // the first "=" splits
        {"k =\tv\t \r", {{"k", "\tv"}}}, // blanks after "=" stay, at the end go
        {"p=1\rq=2\n\r\nr=3", {{"p", "1"}, {"q", "2"}, {"r", "3"}}},
    };
    for (const Case& c : cases) {
        // A fresh object per case keeps one case's parameters out of the next comparison.
        ParamObject object;
        object.ParamSet("@", c.text);
        EXPECT_EQ(object.params, c.expected) << c.text;
    }
    ParamObject object;
    // Null text is treated as having no lines: success, and nothing is set.
    EXPECT_EQ(object.ParamSet("@", nullptr), 1);
    EXPECT_TRUE(object.params.empty());
}

TEST(OrvObjectTest, ParameterFileSetsExactlyItsLines) {
    TempFolder folder;
    std::string path = folder.file("link.par");
    writeFile(path, "; link settings\r\nTimeout = 2000\r\nMode=fast\r\n");
    ParamObject object;
    EXPECT_EQ(object.ParamSet(("@" + path).c_str(), nullptr), 1);
    EXPECT_EQ(object.params, (std::map<std::string, std::string>{{"Timeout", " 2000"}, {"Mode", "fast"}}));
}

TEST(OrvObjectTest, ParameterFileIsFoundWithBackslashesAndAnotherCase) {
    TempFolder folder;
    writeFile(folder.file("Link.PAR"), "Mode=slow\n");
    ParamObject object;
    // The file was written as Link.PAR but is asked for as link.par behind a backslash, so both
    // the separator and the case have to be resolved.
    std::string name = "@" + folder.path().string() + "\\link.par";
    EXPECT_EQ(object.ParamSet(name.c_str(), nullptr), 1);
    EXPECT_EQ(object.params["Mode"], "slow");
}

TEST(OrvObjectTest, MissingParameterFileFailsAndSetsNothing) {
    TempFolder folder;
    ParamObject object;
    // With a path after the "@" the value is not used as replacement text, even when the file
    // cannot be opened.
    EXPECT_EQ(object.ParamSet(("@" + folder.file("absent.par")).c_str(), "ignored=1"), 0);
    EXPECT_TRUE(object.params.empty());
}

TEST(OrvObjectTest, ParameterFilesThatNameEachOtherAreReadOnceEach) {
    TempFolder folder;
    const std::string self = folder.file("in.par");
    const std::string a = folder.file("a.par"), b = folder.file("b.par"), shared = folder.file("shared.par");
    // A line "@path=" splits into the name "@path" and an empty value, so setting it makes the
    // object read that file in turn.
    writeFile(self, "@" + self + "=\nSelf=1\n");
    writeFile(a, "@" + b + "=\nA=1\n");
    writeFile(b, "@" + a + "=\nB=2\n");
    // Naming one file twice one after the other is no loop.
    writeFile(folder.file("twice.par"), "@" + shared + "=\n@" + shared + "=\n");
    writeFile(shared, "Count=x\n");

    ParamObject selfNaming;
    // The inner attempt to read the same file is skipped without failing the outer one, so the
    // following line still sets Self.
    EXPECT_EQ(selfNaming.ParamSet(("@" + self).c_str(), nullptr), 1);
    EXPECT_EQ(selfNaming.params, (std::map<std::string, std::string>{{"Self", "1"}}));

    ParamObject pair;
    EXPECT_EQ(pair.ParamSet(("@" + a).c_str(), nullptr), 1);
    // Reading a opens b, b's request for a is skipped, B is set, and then a goes on to set A.
    EXPECT_EQ(pair.params, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));

    ParamObject twice;
    EXPECT_EQ(twice.ParamSet(("@" + folder.file("twice.par")).c_str(), nullptr), 1);
    EXPECT_EQ(twice.params["Count"], "x");

    std::ostringstream report;
    ParamObject reported;
    // The skip is reported even at level 0, where the normal steps stay silent.
    EXPECT_TRUE(readParameterFile(self.c_str(), &report, &reported, 0));
    EXPECT_EQ(report.str(), "Parameter file " + self + " is already being read - skipped\n");
}

TEST(OrvObjectTest, AChainOfParameterFilesEndsAtTheEighthFile) {
    TempFolder folder;
    const int files = 12;
    for (int i = 0; i < files; ++i) {
        // The link to the next file stands before the file's own K line, so K lines are set on the
        // way back out of the nesting; the last file has no link.
        std::string next =
            i + 1 < files ? "@" + folder.file("f" + std::to_string(i + 1) + ".par") + "=\n" : "";
        writeFile(folder.file("f" + std::to_string(i) + ".par"), next + "K" + std::to_string(i) + "=1\n");
    }
    ParamObject object;
    EXPECT_EQ(object.ParamSet(("@" + folder.file("f0.par")).c_str(), nullptr), 1);
    std::map<std::string, std::string> expected;
    // Files f0 to f7 make the eight that are read. K7 is among them because refusing f8 does not
    // stop the rest of f7.
    for (int i = 0; i < 8; ++i)
        expected["K" + std::to_string(i)] = "1";
    EXPECT_EQ(object.params, expected);

    std::ostringstream report;
    ParamObject reported;
    EXPECT_TRUE(readParameterFile(folder.file("f0.par").c_str(), &report, &reported, 0));
    // One message is enough: f8 is never opened, so nothing asks for f9 and beyond.
    EXPECT_EQ(report.str(), "Parameter files nested too deep at " + folder.file("f8.par") + " - skipped\n");
}

TEST(OrvObjectTest, ParameterLinesReachTheOverrideThroughTheInterface) {
    ParamLink link;
    IOrvCom* com = link.asInterface();
    // Speed is taken and Other is refused by the base, yet the call as a whole still returns 1;
    // refused lines do not fail it.
    EXPECT_EQ(com->ParamSet("@", "Speed=115200\nOther=1\n"), 1);
    EXPECT_EQ(link.speed, "115200");
    EXPECT_EQ(com->ParamSet("Other", "1"), 0);
}

TEST(OrvObjectTest, LongLinesContinueAsTheNextLineInTextAndFile) {
    // 2 + 197 characters fill the first chunk; the rest of the line is a line of its own: ignored
    // without "=", a parameter with one.
    std::string line = "k=" + std::string(197, 'v') + std::string(50, 'w') + "\n";
    // The 199 z fill one chunk without "=" and are ignored, so "j=tail" starts the next chunk and
    // becomes a parameter.
    std::string tail = std::string(199, 'z') + "j=tail";
    std::string content = line + tail + "\nm=" + std::string(5000, 'x') + "\n";

    ParamObject fromText;
    fromText.ParamSet("@", content.c_str());
    TempFolder folder;
    writeFile(folder.file("long.par"), content);
    ParamObject fromFile;
    fromFile.ParamSet(("@" + folder.file("long.par")).c_str(), nullptr);

    for (ParamObject* object : {&fromText, &fromFile}) {
        EXPECT_EQ(object->params["k"], std::string(197, 'v'));
        // Of the 5000 x, 197 fit behind "m=" in the first chunk; the remaining 4803 arrive in
        // chunks without "=" and are dropped.
        EXPECT_EQ(object->params["m"].size(), 197u);
        EXPECT_EQ(object->params["j"], "tail");
        // Just k, j and m: no leftover chunk became a parameter, whether the lines came from text
        // or from the file.
        EXPECT_EQ(object->params.size(), 3u);
    }
}

TEST(OrvObjectTest, ReadersReportEachStepToAStream) {
    TempFolder folder;
    std::string path = folder.file("p.par");
    writeFile(path, "a=1\n");
    ParamObject object;

    std::ostringstream verbose;
    // Level 2 reports opening, each parameter and closing, while level 1 below gives a single
    // summary line.
    EXPECT_TRUE(readParameterFile(path.c_str(), &verbose, &object, 2));
    EXPECT_EQ(verbose.str(), "File " + path + " opened.\n  Parameter a=1\nClosing " + path + "\n");

    std::ostringstream brief;
    EXPECT_TRUE(readParameterFile(path.c_str(), &brief, &object, 1));
    EXPECT_EQ(brief.str(), "Parameters from " + path + " file set.\n");

    std::ostringstream missing;
    std::string absent = folder.file("none.par");
    EXPECT_FALSE(readParameterFile(absent.c_str(), &missing, &object, 2));
    EXPECT_EQ(missing.str(), "Cannot open " + absent + " - options skipped ...\n");

    std::ostringstream text;
    readParameterText("b = 2 ", &text, &object, 2);
    // The blank after "=" is part of the value and shows in the report; the one at the end is
    // gone.
    EXPECT_EQ(text.str(), "  Parameter b= 2\n");
}
