// The expansion range dialog under the offscreen platform, answered through the responder.

#include "KivExpr/KivExpansionRangeDialog.h"
#include "ui/Responder.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

struct Range {
    const char* from;
    const char* to;
    bool accepted; // OK or Cancel
    bool expanded; // what the caller gets
    std::int32_t first, last;
    const char* message; // the box shown, or nothing
};

TEST(KivExpansionRangeDialog, RangesAreCheckedAndLimited) {
    const Range ranges[] = {
        {"3", "20", true, true, 3, 20, ""},
        {"0", "500", true, true, 0, 99, ""}, // lowered to the last index
        {"7", "7", true, true, 7, 7, ""},
        {"9", "2", true, false, 0, 0, "Illegal element range!"},
        {"-1", "5", true, false, 0, 0, "Illegal element range!"},
        {"1", "5", false, false, 0, 0, ""},
    };
    for (const Range& r : ranges) {
        std::string shown;
        ui::Responder::instance().answerDialog(
            r.accepted ? QDialog::Accepted : QDialog::Rejected, [&](QDialog& dialog) {
                auto& range = static_cast<KivExpansionRangeDialog&>(dialog);
                EXPECT_EQ(range.fromField()->text(), "0");
                EXPECT_EQ(range.toField()->text(), "50");
                range.fromField()->setText(r.from);
                range.toField()->setText(r.to);
            });
        if (*r.message)
            ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
                shown = request.text;
                EXPECT_EQ(request.caption, "Error!");
                EXPECT_EQ(request.icon, platform::MessageIcon::Warning);
                return 1;
            });
        std::int32_t first = 0, last = 0;
        EXPECT_EQ(askExpansionRange(nullptr, 100, first, last), r.expanded) << r.from << ".." << r.to;
        if (r.expanded) {
            EXPECT_EQ(first, r.first);
            EXPECT_EQ(last, r.last);
        }
        EXPECT_EQ(shown, r.message);
        EXPECT_EQ(ui::Responder::instance().pending(), 0u);
    }
}

TEST(KivExpansionRangeDialog, FieldsTakeWholeNumbersOnly) {
    KivExpansionRangeDialog dialog;
    dialog.From = 4;
    dialog.To = 9;
    ui::Responder::instance().answerDialog([](QDialog& d) {
        auto& range = static_cast<KivExpansionRangeDialog&>(d);
        EXPECT_EQ(range.fromField()->text(), "4");
        EXPECT_EQ(range.toField()->text(), "9");
        // The field refuses what is no number: typing letters leaves it as it was.
        range.fromField()->clear();
        range.fromField()->insert("abc");
        EXPECT_EQ(range.fromField()->text(), "");
        range.accept();
        EXPECT_EQ(range.result(), 0); // still open: an empty field is no number
        range.fromField()->insert("12");
        range.accept();
    });
    ASSERT_EQ(ui::execModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.From, 12);
    EXPECT_EQ(dialog.To, 9);
}

} // namespace
