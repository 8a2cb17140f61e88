// The source window driven through its widgets under the offscreen platform: the navigation keys over a
// disassembly, the tips the window gives for the point under the mouse, the find dialog answered through
// its controls with Find Next and Find Previous after it, and the Assembler submenu of a target with two
// instruction sets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>

#include "CodeListingRig.h"
#include "CompiledDefinition.h"
#include "KivCode/KivCodeView.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "RecordingGuiRequests.h"
#include "ui/Responder.h"

namespace {

void showWindow(KivCodeView& view) {
    view.resize(view.charWidth() * 80, view.lineHeight() * 20);
    view.show();
    QApplication::processEvents();
    view.grab();
}

class KivCodeViewInputGuiTest : public ::testing::Test {
protected:
    void SetUp() override { ui::Responder::instance().setStrict(true); }
    void TearDown() override {
        EXPECT_EQ(ui::Responder::instance().pending(), 0u);
        ui::Responder::instance().clear();
        ui::Responder::instance().setStrict(false);
    }

    // The centre of a text cell (column counted from the first text column).
    static QPoint cell(KivCodeView& view, int column, int row) {
        const KivCodeViewModel& model = view.model();
        return {(model.prefixColumns + column) * model.charWidth + model.charWidth / 2,
                row * model.lineHeight + model.lineHeight / 2};
    }
    static void key(KivCodeView& view, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(&view, &press);
        view.grab();
    }
    static QString tipAt(KivCodeView& view, QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, view.mapToGlobal(at));
        QApplication::sendEvent(&view, &help);
        return view.input().tip().lastText();
    }
    static void doubleClick(KivCodeView& view, QPoint at) {
        QMouseEvent event(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    static std::uint32_t top(KivCodeView& view) { return view.model().rows.at(0).linear; }
};

// 128 two-byte instructions from 0x1000.
struct SmallListing {
    SmallListing() {
        memory.load(0x1000, std::vector<std::uint8_t>(0x100, 0x11));
        assembler.alignment = 2;
        view.reset(createCodeView(nullptr, "Keys:Source.2", {}));
        KivCodeViewModel& model = view->model();
        model.code.dataSrc.connect(&memory);
        model.code.asmServer.connect(&assembler);
        model.code.addrUniv.connect(&universe);
        model.addrUnivGate.connect(&universe);
        showWindow(*view);
        model.cursor.setMode(KivCodeCursor::ModeDisassembly);
        model.showAddress(codeAt(0x1080), 0);
        view->grab();
    }
    ImageDataSrc memory{"Keys.memory"};
    TableAsm assembler{"Keys.asm"};
    CpuAddressUniverse universe{"Keys.universe"};
    std::unique_ptr<KivCodeView> view;
};

TEST_F(KivCodeViewInputGuiTest, NavigationKeysMoveTheCursorRowAndScrollAtTheEdges) {
    SmallListing listing;
    KivCodeView& view = *listing.view;
    KivCodeViewModel& model = view.model();
    const int last = model.visibleRows - 1;
    ASSERT_GT(last, 5);
    model.cursorRow = 0;
    const std::uint32_t start = top(view);

    key(view, Qt::Key_Down);
    EXPECT_EQ(model.cursorRow, 1);
    EXPECT_EQ(top(view), start);
    key(view, Qt::Key_Up);
    key(view, Qt::Key_Up); // at row 0 the window scrolls one line up
    EXPECT_EQ(model.cursorRow, 0);
    EXPECT_EQ(top(view), start - 2);
    key(view, Qt::Key_End);
    EXPECT_EQ(model.cursorRow, last);
    key(view, Qt::Key_Down); // at the last row the window scrolls one line down
    EXPECT_EQ(model.cursorRow, last);
    EXPECT_EQ(top(view), start);
    key(view, Qt::Key_Home);
    EXPECT_EQ(model.cursorRow, 0);
    key(view, Qt::Key_PageDown);
    EXPECT_EQ(top(view), start + 2 * std::uint32_t(last));
    key(view, Qt::Key_PageUp);
    EXPECT_EQ(top(view), start);

    key(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(top(view), 0x1000u);
    EXPECT_EQ(model.cursorRow, 0);
    key(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(model.cursorRow, last);
    // The last instruction of the listing stands on the last row; the range ends on its odd second
    // byte, which is no instruction's start.
    EXPECT_EQ(model.rangeMax, 0x10FFu);
    EXPECT_EQ(model.rows.at(std::size_t(last)).linear, 0x10FEu);
    EXPECT_EQ(top(view), 0x10FEu - 2 * std::uint32_t(last));
}

// Source mode over the compiled listing program, with an evaluator over its symbols.
class SourceWindow : public KivCodeViewInputGuiTest {
protected:
    void SetUp() override {
        KivCodeViewInputGuiTest::SetUp();
        ASSERT_EQ(rig.symbols.opened, 0);
        view.reset(createCodeView(nullptr, "Find:Source.2", {}));
        KivCodeViewModel& model = view->model();
        model.code.symServer.connect(&rig.symbols.server);
        model.code.dataSrc.connect(&rig.memory);
        model.code.asmServer.connect(&rig.assembler);
        model.code.addrUniv.connect(&rig.universe);
        model.code.srcServer.connect(&rig.sources);
        model.addrUnivGate.connect(&rig.universe);
        model.evalGate.connect(&evaluator.eval);
        model.dClickGoTill = false;
        showWindow(*view);
        model.showAddress(codeAt(rig.addressOf("mix")), 0);
        view->execute(KivCodeView::cmdSource);
        view->grab();
        ASSERT_EQ(model.cursor.getMode(), KivCodeCursor::ModeSource);
    }
    // The line number of the cursor row, after the window painted.
    int cursorLine() {
        view->grab();
        const KivCodeViewModel& model = view->model();
        return int(model.rows.at(std::size_t(model.cursorRow)).position) + 1;
    }
    // The first row and column of a text in the rows, -1 when no row shows it.
    std::pair<int, int> find(const std::string& text) {
        const KivCodeViewModel& model = view->model();
        for (int row = 0; row < model.rowCount(); ++row)
            if (const auto at = model.lines[std::size_t(row)].text.find(text); at != std::string::npos)
                return {row, int(at)};
        return {-1, -1};
    }
    // The find dialog, answered with the text (and up or down) after checking what it opened with.
    void answerFind(const std::string& text, bool down, const std::string& opensWith = {},
                    bool opensDown = true) {
        ui::Responder::instance().answerDialog(QDialog::Accepted, [=](QDialog& dialog) {
            auto* box = dialog.findChild<QComboBox*>();
            ASSERT_NE(box, nullptr);
            if (!opensWith.empty()) {
                EXPECT_EQ(box->currentText().toStdString(), opensWith);
            }
            for (QRadioButton* radio : dialog.findChildren<QRadioButton*>()) {
                const bool isDown = radio->text() == QStringLiteral("&Down");
                if (isDown || radio->text() == QStringLiteral("&Up")) {
                    EXPECT_EQ(radio->isChecked(), isDown == opensDown) << radio->text().toStdString();
                    radio->setChecked(isDown == down);
                }
            }
            box->setEditText(QString::fromStdString(text));
        });
    }

    CodeListingRig rig{"FindGui.kivCode"};
    RigEvaluator evaluator{rig, "FindGui"};
    std::unique_ptr<KivCodeView> view;
};

TEST_F(SourceWindow, TipsNameTheMarginAndEvaluateTheWordOrTheSelection) {
    KivCodeViewModel& model = view->model();
    EXPECT_EQ(tipAt(*view, QPoint(model.charWidth, model.lineHeight / 2)), "Click to toggle a breakpoint");

    const auto [row, column] = find("scale(");
    ASSERT_GE(row, 0);
    const QString scale = tipAt(*view, cell(*view, column + 2, row));
    EXPECT_TRUE(scale.startsWith(QStringLiteral("scale="))) << scale.toStdString();

    // A word that does not evaluate gives no tip; selected, the tip says so.
    const auto [forRow, forColumn] = find("for (");
    ASSERT_GE(forRow, 0);
    EXPECT_EQ(view->input().tipTextAt(cell(*view, forColumn + 1, forRow).x(),
                                      cell(*view, forColumn + 1, forRow).y()),
              "");
    doubleClick(*view, cell(*view, forColumn + 1, forRow));
    ASSERT_STREQ(view->input().selection().getTextPtr(), "for");
    EXPECT_EQ(tipAt(*view, cell(*view, forColumn + 1, forRow)), "Cannot evaluate for");
}

TEST_F(SourceWindow, TheFindDialogSearchesAndFindNextAndPreviousGoOn) {
    view->execute(KivCodeViewInput::cmdFirstLine);
    answerFind("  12: ", true);
    EXPECT_TRUE(view->execute(KivCodeViewInput::cmdFind));
    EXPECT_EQ(cursorLine(), 12);

    // Find Next from there, then Find Previous, which the dialog shows as its direction next time.
    answerFind("checksum", true, "  12: ");
    view->execute(KivCodeViewInput::cmdFind);
    const int first = cursorLine();
    EXPECT_GT(first, 12);
    EXPECT_TRUE(view->execute(KivCodeViewInput::cmdFindNext));
    const int second = cursorLine();
    EXPECT_GT(second, first);
    EXPECT_TRUE(view->execute(KivCodeViewInput::cmdFindPrevious));
    EXPECT_EQ(cursorLine(), first);

    // A selected word becomes the text the dialog opens with.
    const auto [row, column] = find("checksum");
    ASSERT_GE(row, 0);
    doubleClick(*view, cell(*view, column + 1, row));
    answerFind("no such text", true, "checksum", false);
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.caption, "Cannot find string");
        EXPECT_EQ(box.text, "no such text");
        return int(platform::AnswerOk);
    });
    view->execute(KivCodeViewInput::cmdFind);

    // Outside source mode there is nothing to search.
    view->execute(KivCodeView::cmdDisassembly);
    EXPECT_FALSE(view->execute(KivCodeViewInput::cmdFind));
}

TEST_F(SourceWindow, ViewAtAddressShowsWhatTheEnteredTextEvaluatesTo) {
    const auto enter = [](const char* text) {
        ui::Responder::instance().answerDialog(QDialog::Accepted, [text](QDialog& dialog) {
            auto* box = dialog.findChild<QComboBox*>();
            ASSERT_NE(box, nullptr);
            box->setEditText(QString::fromLatin1(text));
        });
    };
    enter("nowhere");
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.caption, "Unknown address!");
        // The reason stands in the text too, whole, as the caption is cut to the box's width.
        EXPECT_EQ(box.text, "Unknown address!\nnowhere");
        EXPECT_EQ(box.icon, platform::MessageIcon::Warning);
        return int(platform::AnswerOk);
    });
    EXPECT_TRUE(view->execute(KivCodeViewInput::cmdViewAtAddress));

    enter("classify");
    EXPECT_TRUE(view->execute(KivCodeViewInput::cmdViewAtAddress));
    view->execute(KivCodeView::cmdDisassembly);
    view->grab();
    const KivCodeViewModel& model = view->model();
    EXPECT_EQ(model.rows.at(std::size_t(model.cursorRow)).linear, rig.addressOf("classify"));

    // An address that evaluates but whose memory does not read is said so.
    enter("0x70000000");
    std::vector<std::string> said;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        said.push_back(box.caption + "|" + box.text);
        return int(platform::AnswerOk);
    });
    EXPECT_TRUE(view->execute(KivCodeViewInput::cmdViewAtAddress));
    EXPECT_EQ(said, (std::vector<std::string>{"Error!|Cannot read memory at 0x70000000!"}));
}

// "&Control ..." of the Code Coverage submenu opens the coverage window of the window's target.
TEST_F(KivCodeViewInputGuiTest, CoverageControlOpensTheTargetsCoverageWindow) {
    struct CoverageOpeningGuiRequests : RecordingGuiRequests {
        int openWindow(const std::string& name, const std::vector<std::string>& argv) override {
            EXPECT_TRUE(argv.empty());
            opened.push_back(name);
            return 1;
        }
        std::vector<std::string> opened;
    } gui;
    SmallListing listing;
    EXPECT_TRUE(listing.view->execute(KivCodeView::cmdCoverageControl));
    EXPECT_EQ(gui.opened, std::vector<std::string>{"Keys:COVERAGE"});
}

TEST_F(KivCodeViewInputGuiTest, TheAssemblerSubmenuComesWithTheFirstPaintOfATargetWithTwoSets) {
    SmallListing listing;
    KivCodeView& view = *listing.view;
    const KivTargetKind kind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};
    KivTargetOrvEmu one("AsmOne", kind);
    one.setCpuDef(compiledDefinition("Ident = \"DefCpu\";\nAsm { Ident = \"C\"; Help = \"C code\"; }\n"));
    view.model().code.target.connect(&one);
    view.grab();
    EXPECT_EQ(view.assemblerMenu(), nullptr);
    view.model().code.target.disconnect();

    KivTargetOrvEmu two("AsmTwo", kind);
    two.setCpuDef(compiledDefinition("Ident = \"DefCpu\";\n"
                                     "Asm { Ident = \"ARM\"; Help = \"32-bit instructions\"; }\n"
                                     "Asm { Ident = \"THUMB\"; Help = \"16-bit instructions\"; }\n"));
    view.model().code.target.connect(&two);
    view.grab();
    QMenu* assembler = view.assemblerMenu();
    ASSERT_NE(assembler, nullptr);
    QMenu& popup = view.contextMenu();
    ASSERT_GT(popup.actions().size(), 2);
    EXPECT_EQ(popup.actions().at(2)->menu(), assembler);
    EXPECT_EQ(popup.actions().at(2)->text(), "Assembler");
    QStringList texts;
    for (QAction* item : assembler->actions())
        texts << item->text();
    EXPECT_EQ(texts, (QStringList{"32-bit instructions", "16-bit instructions",
                                  "Automatic (based on loaded code)", "Coloring of loaded code"}));
    // Built once: a later paint adds nothing.
    view.grab();
    EXPECT_EQ(view.assemblerMenu(), assembler);

    view.contextMenu();
    EXPECT_TRUE(view.action(3000)->isChecked());
    EXPECT_FALSE(view.action(3003)->isEnabled());
    assembler->actions().at(1)->trigger();
    EXPECT_EQ(two.getAsmSelected(), 1);
    assembler->actions().at(2)->trigger();
    EXPECT_EQ(two.getAsmAuto(), 1);
    view.contextMenu();
    EXPECT_FALSE(view.action(3000)->isChecked());
    EXPECT_TRUE(view.action(3001)->isChecked());
    EXPECT_TRUE(view.action(3002)->isChecked());
    ASSERT_TRUE(view.action(3003)->isEnabled());
    assembler->actions().at(3)->trigger();
    EXPECT_FALSE(view.model().colorAsm);
    view.model().code.target.disconnect();
}

} // namespace
