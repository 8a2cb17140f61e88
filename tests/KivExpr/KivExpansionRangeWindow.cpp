// The expansion range dialog under the offscreen platform, answered through the responder.

#include "KivExpr/KivExpansionRangeDialog.h"
#include "ui/Responder.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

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
