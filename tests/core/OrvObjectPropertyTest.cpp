/*
 * Tests the parameter page of an object: listing its parameters, editing the selected one, and
 * confirming or cancelling. The page talks to a small parameter object whose entries cover a
 * hidden name, a value that is refused and one that cannot be read. Edits travel from the edit
 * text into the object when the selection moves or on OK, and cancel writes the earlier values
 * back. Row numbers count the visible rows, not the object's own indexes.
 */
#include "core/OrvObjectProperty.h"
#include "core/OrvObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Parameters in a fixed order; "Locked" refuses every value, "Broken" cannot be read.
class Params : public OrvObject {
public:
    // The order fixes the rows: _Internal is index 0 but hidden, so Speed is row 0, Mode row 1,
    // Locked row 2 and Broken row 3.
    std::vector<std::pair<std::string, std::string>> values{
        {"_Internal", "i"}, {"Speed", "9600"}, {"Mode", "fast"}, {"Locked", "L"}, {"Broken", ""}};
    int sets = 0;

    int ParamCount() override { return static_cast<int>(values.size()); }
    int ParamGetName(int index, char* buffer) override {
        if (index < 0 || index >= ParamCount())
            return 0;
        std::strcpy(buffer, values[static_cast<std::size_t>(index)].first.c_str());
        return 1;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        for (auto& [key, value] : values)
            if (key == name && key != "Broken") {
                std::strcpy(buffer, value.c_str());
                return 1;
            }
        return 0;
    }
    int ParamSet(const char* name, const char* value) override {
        // Counted before the lookup, so refused calls count as well and a test can prove that no
        // call was made.
        ++sets;
        for (auto& [key, stored] : values)
            if (key == name && key != "Locked") {
                stored = value;
                return 1;
            }
        return 0;
    }
    // Looks at the stored value directly, past the refusals above; an unknown name gives an empty
    // string.
    std::string get(const std::string& name) {
        for (auto& [key, value] : values)
            if (key == name)
                return value;
        return "";
    }
};

} // namespace

TEST(OrvObjectPropertyTest, InternalParametersAreNotShownButCanStillBeSet) {
    Params object;
    OrvObjectProperty page;
    page.setObject(&object);
    page.create();
    page.refresh();
    EXPECT_EQ(page.listLines(),
              (std::vector<std::string>{"Speed=9600", "Mode=fast", "Locked=L", "Broken=???"}));
    EXPECT_EQ(page.caption(), "Value of Speed:");
    EXPECT_EQ(page.editText(), "9600");
    // Hiding affects the page's list alone; the object still accepts the name.
    EXPECT_EQ(object.ParamSet("_Internal", "j"), 1);
    EXPECT_EQ(object.get("_Internal"), "j");
}

TEST(OrvObjectPropertyTest, MovingTheSelectionAppliesTheEditAndOkAppliesTheLast) {
    Params object;
    OrvObjectProperty page;
    page.setObject(&object);
    page.create();
    page.refresh();

    page.setEditText("19200");
    // Moving to row 1 first writes 19200 to the row being left, then loads Mode into the caption
    // and edit text.
    page.selectionChanged(1);
    EXPECT_EQ(object.get("Speed"), "19200");
    EXPECT_EQ(page.currentRow(), 1);
    EXPECT_EQ(page.caption(), "Value of Mode:");
    EXPECT_EQ(page.editText(), "fast");

    int sets = object.sets;
    EXPECT_TRUE(page.ok(1)) << "an unchanged value closes without a call";
    EXPECT_EQ(object.sets, sets);

    page.selectionChanged(2);
    page.setEditText("other");
    // Row 2 is Locked, whose ParamSet returns 0, and ok passes that on as false.
    EXPECT_FALSE(page.ok(2)) << "a refused value keeps the page open";
    // With no row selected there is nothing to apply, so closing succeeds; a row number beyond the
    // list is refused instead.
    EXPECT_TRUE(page.ok(-1));
    EXPECT_FALSE(page.apply(9, "x"));
}

TEST(OrvObjectPropertyTest, CancelRestoresEveryEditedRow) {
    Params object;
    OrvObjectProperty page;
    page.setObject(&object);
    page.create();
    page.refresh();
    page.setEditText("38400");
    page.selectionChanged(1);
    page.setEditText("slow");
    // Going back to row 0 is what applies "slow" to Mode; without it the second edit would exist
    // only in the edit text.
    page.selectionChanged(0);
    ASSERT_EQ(object.get("Speed"), "38400");
    ASSERT_EQ(object.get("Mode"), "slow");

    // Both edits have already reached the object, so cancelling has to set the old values again,
    // not merely drop the edit text.
    page.cancel();
    EXPECT_EQ(object.get("Speed"), "9600");
    EXPECT_EQ(object.get("Mode"), "fast");
}

TEST(OrvObjectPropertyTest, NoObjectOrNoParametersGivesAnEmptyList) {
    OrvObjectProperty page;
    page.create();
    page.refresh();
    EXPECT_TRUE(page.rows().empty());
    EXPECT_TRUE(page.listLines().empty());
    EXPECT_TRUE(page.ok(0));
    page.cancel();

    OrvObject bare;
    page.setObject(&bare);
    // An object without parameters replaces the missing one, and create alone already leaves the
    // rows empty.
    page.create();
    EXPECT_TRUE(page.rows().empty());
}
