/*
 * Drives a complete command window with real Qt events while other threads write to its output
 * stream or wait for a line from its input stream. Text written by a worker shows up once the
 * window's thread has handled its events, so tests use waitFor() before they look at the screen.
 * Keys go to the input line while a reader is waiting and to the interrupt bus otherwise, so most
 * tests start a reader and wait for inputEnabled() before typing. Dialogs and message boxes are
 * answered by handlers registered before the command that opens them. The cases cover typing,
 * capture, remote clients, settings, the clipboard, the selection, Linux mode and scrolling.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "KivTerm/KivTerm2View.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "LoopbackClient.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "core/KivConfig.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"
#include "ui/LogFont.h"
#include "ui/Responder.h"
#include <QFontDialog>

namespace {

// Reading a line moves the buffer's current line, so a test that wants the attributes afterwards
// seeks by itself. The length is passed along so that the text need not end in a zero.
std::string lineText(ui::LineBuffer& lines, int line) {
    lines.seekLine(line);
    return std::string(lines.getCurrentText(), static_cast<std::size_t>(lines.getCurrentLength()));
}

// A command window as the GUI manager builds it: the view, its stream buffer and the two streams as
// slaves of its terminal.
class TerminalWindow : public testing::Test {
protected:
    // The buffer comes first because both streams are built on it. The three objects are handed to
    // the screen's slaves and the fixture deletes none of them; out and in are plain pointers for
    // the tests' use.
    TerminalWindow() {
        auto* buffer = new KivTermStreamBuf;
        buffer->attachTerm(&view.screen());
        view.screen().slaves.add(new KivSlave<KivTermStreamBuf>(buffer));
        out = new KivOStream(buffer, "T1:Command.1.out");
        view.screen().slaves.add(new KivSlave<KivOStream>(out));
        in = new KivIStream(buffer, "T1:Command.1.in");
        view.screen().slaves.add(new KivSlave<KivIStream>(in));
        // The small fixed size matters to the scrolling tests: 100 lines or 150 characters must
        // not fit into it.
        view.resize(400, 300);
        view.show();
    }
    // sendEvent() delivers at once, so the effect of the key on the window can be checked as soon
    // as this returns.
    void key(int code, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(&view, &press);
    }
    // Typed characters carry key code 0, so the window has to go by the event's text; keys such as
    // Return come with a code and no text.
    void type(const std::string& text) {
        for (const char c : text)
            key(0, QString(QChar::fromLatin1(c)));
    }
    // A reader as the shell is one: the next line from the input stream.
    std::future<std::string> readLine() {
        // A future from std::async waits for its thread when it is destroyed, so a test has to see
        // that the reader gets a line before it ends. One reader at a time may use the stream.
        return std::async(std::launch::async, [this] {
            std::string line;
            std::getline(*in, line);
            return line;
        });
    }

    KivTerm2View view;
    KivOStream* out;
    KivIStream* in;
};

TEST_F(TerminalWindow, ShowsWhatWorkersWriteWithColours) {
    std::thread writer([this] {
        *out << "\033[4mERROR: x\033[24m\n";
        *out << ">" << std::flush;
    });
    // join() ends the writing but not the showing; the lines appear while waitFor() lets the
    // window work.
    writer.join();
    ASSERT_TRUE(waitFor([&] { return view.screen().lines.lineCount() == 2; }));
    EXPECT_EQ(lineText(view.screen().lines, 0), "ERROR: x");
    view.screen().lines.seekLine(0);
    // Attribute 2 is the underline switched on by parameter 4.
    EXPECT_EQ(view.screen().lines.getCurrentAttributes()[0], 2);
    EXPECT_EQ(view.screen().promptLength, 1);
    // Grabbing the widget makes it paint, so the drawing of attributed text runs as well.
    EXPECT_FALSE(view.grab().isNull());
}

TEST_F(TerminalWindow, TypedLineReachesTheReaderAndTheHistory) {
    *out << ">" << std::flush;
    auto line = readLine();
    // Typing sooner would send the characters to the interrupt bus, as the window takes input for
    // a line only after a reader has asked for one.
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    type("go");
    key(Qt::Key_Return);
    // get() blocks the window's own thread, so Return must have handed the line over already,
    // without needing further events.
    ASSERT_EQ(line.get(), "go");
    EXPECT_EQ(lineText(view.screen().lines, 0), ">go");
    EXPECT_EQ(view.input().history(), (std::vector<std::string>{"go"}));
    // Input is closed again after one line and opens with the next request.
    EXPECT_FALSE(view.inputEnabled());

    auto again = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    key(Qt::Key_Up);
    EXPECT_EQ(view.input().text(), "go");
    key(Qt::Key_Return);
    EXPECT_EQ(again.get(), "go");
}

TEST_F(TerminalWindow, EscapeGivesAnEmptyLineAndABreak) {
    auto line = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    type("abc");
    key(Qt::Key_Escape);
    // The typed "abc" is dropped, but the reader is still released with an empty line; the break
    // itself travels over the bus.
    EXPECT_EQ(line.get(), "");
    EXPECT_EQ(view.screen().intBus.key.load(), KivIntBus::breakRequest);
}

TEST_F(TerminalWindow, KeysWithoutARequestGoToTheBus) {
    type("k");
    EXPECT_EQ(view.screen().intBus.key.load(), 'k');
    key(Qt::Key_Escape);
    // The bus holds a single key, so the break replaces the k that nobody fetched.
    EXPECT_EQ(view.screen().intBus.key.load(), 1);
    EXPECT_TRUE(view.input().text().empty());
}

TEST_F(TerminalWindow, TypeInputFromAnotherThreadEntersTheLine) {
    std::thread typist([this] { view.typeInput("GO"); });
    // The window's events run here, before join(), so a typeInput() that waits for the window's
    // thread can finish.
    ASSERT_TRUE(waitFor([&] { return view.input().history().size() == 1; }));
    typist.join();
    auto line = readLine();
    EXPECT_EQ(line.get(), "GO") << "no reader was waiting: the next read gets it";
}

TEST_F(TerminalWindow, ClearWhileAMacroWaitsShowsThePromptAgain) {
    *out << "old text\n>" << std::flush;
    auto line = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    view.clearWindow();
    // Clearing answers the waiting reader with an empty line; otherwise it would hang on a prompt
    // that is no longer shown.
    EXPECT_EQ(line.get(), "");
    EXPECT_EQ(view.screen().lines.lineCount(), 1) << "only the empty entered line";
}

TEST_F(TerminalWindow, CaptureKeepsShownAndEnteredTextAndSaveKeepsTheBuffer) {
    // The process number keeps test runs that go on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivterm-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string log = (folder / "capture.log").string();
    view.setWindowTitle("T1:command.1");
    // The answer has to be registered first, because the command below opens the dialog and comes
    // back when it has been dealt with.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(log));
    });
    view.onCommand(KivTerm2View::cmdCaptureSelect);
    EXPECT_EQ(view.windowTitle().toStdString(), "T1:command.1 - logging to file " + log);
    *out << "\033[4mshown\033[24m\n>" << std::flush;
    auto line = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    type("go");
    key(Qt::Key_Return);
    EXPECT_EQ(line.get(), "go");
    view.onCommand(KivTerm2View::cmdCaptureOff);
    EXPECT_EQ(view.windowTitle().toStdString(), "T1:command.1 - logging to file " + log + " (paused)");
    // The capture is closed before the file is read, so text still held in a buffer has reached
    // it.
    view.onCommand(KivTerm2View::cmdCaptureClose);
    EXPECT_EQ(view.windowTitle().toStdString(), "T1:command.1");
    // Binary mode keeps the carriage returns visible on platforms that would translate them.
    std::ifstream captured(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(captured)), std::istreambuf_iterator<char>());
    // The log holds the text without its escape sequences, each line ending in a carriage return
    // and a newline, and the entered "go" after its prompt. The pause note goes on with the time,
    // so the comparison ends before it.
    EXPECT_NE(text.find("shown\r\n>go\r\n*** Log paused at "), std::string::npos) << text;

    // The parent folder does not exist, so opening the file is bound to fail.
    const std::string bad = (folder / "missing" / "saved.log").string();
    std::string message;
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(bad));
    });
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        message = request.text;
        return 1;
    });
    view.onCommand(KivTerm2View::cmdSave);
    // Finding the text at position 0 means that the message starts with it; what follows is left
    // open.
    EXPECT_EQ(message.rfind("Cannot open " + bad, 0), 0u) << "a file that cannot be written is reported";
    std::filesystem::remove_all(folder);
}

TEST_F(TerminalWindow, RemoteClientSeesOutputAndTypesLines) {
    view.setWindowTitle("T1:command.1");
    view.setupRemote(false);
    ASSERT_TRUE(view.socket().isActive());
    // The port is read back from the socket because the window takes whichever one it finds free.
    const std::uint16_t port = view.socket().localPort();
    EXPECT_EQ(view.windowTitle().toStdString(),
              "T1:command.1 Remote Mode (waiting IP=127.0.0.1 PORT=" + std::to_string(port) + ")");
    *out << "before\n" << std::flush;
    LoopbackClient client(port);
    ASSERT_TRUE(client.connected);
    ASSERT_TRUE(waitFor([&] { return view.windowTitle().contains("connected from 127.0.0.1"); }));
    // The title changes on accepting the client, but output reaches it once the socket is
    // writable. Writing sooner could lose the text the test looks for.
    ASSERT_TRUE(waitFor([&] { return view.socket().isWritable(); }));
    *out << "\033[4mafter\033[24m\n>" << std::flush;
    ASSERT_TRUE(waitFor([&] { return client.received().find('>') != std::string::npos; }));
    // The client gets the escape sequences unchanged and each newline as a carriage return and
    // newline, while the window's own buffer keeps the plain text.
    EXPECT_EQ(client.received(), "\033[4mafter\033[24m\r\n>") << "only output written after the connection";

    auto line = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    // A carriage return from the client enters the line as Return does at the keyboard.
    client.send("go\r");
    // The window takes the bytes on its own thread: keep its events flowing while the reader waits.
    ASSERT_TRUE(waitFor([&] { return line.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(line.get(), "go");
    // What the client typed comes back to it as an echo, followed by the end of the line.
    const std::string echoed = "\033[4mafter\033[24m\r\n>go\r\n";
    EXPECT_TRUE(waitFor([&] { return client.received() == echoed; })) << client.received();

    client.close();
    // Unlike the bare socket, which goes inactive when its client leaves, the window starts to
    // listen again by itself.
    ASSERT_TRUE(waitFor([&] { return view.windowTitle().contains("waiting"); }));
    EXPECT_TRUE(view.socket().isActive()) << "listening again";
}

TEST_F(TerminalWindow, RemoteDialogListensAndDisconnects) {
    view.setWindowTitle("T1:command.1");
    // Builds the handler that checks the dialog, notes the port it shows and clicks the button
    // with the given text. The port is captured by reference, so the string must outlive the
    // dialog.
    auto press = [](const char* button, std::string& port) {
        return [button, &port](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Remote debugging configuration");
            EXPECT_TRUE(dialog.findChild<QLineEdit*>("1305")->isReadOnly());
            EXPECT_EQ(dialog.findChild<QLineEdit*>("1306")->text(), "127.0.0.1");
            port = dialog.findChild<QLineEdit*>("1307")->text().toStdString();
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->text() == button)
                    return b->click();
            // Without the button the dialog must still be closed, or the command that opened it
            // would not return.
            ADD_FAILURE() << "no button " << button;
            dialog.reject();
        };
    };
    std::string shownPort;
    ui::Responder::instance().answerDialog(press("Cancel", shownPort));
    view.onCommand(KivTerm2View::cmdRemote);
    EXPECT_FALSE(view.socket().isActive()) << "cancelled: no listening";
    EXPECT_EQ(view.windowTitle().toStdString(), "T1:command.1");

    ui::Responder::instance().answerDialog(press("Listen", shownPort));
    view.onCommand(KivTerm2View::cmdRemote);
    ASSERT_TRUE(view.socket().isActive());
    // The port offered in the dialog has to be the one the window then listens on, as the user
    // passes it on to the remote side.
    EXPECT_EQ(shownPort, std::to_string(view.socket().localPort()));
    EXPECT_TRUE(view.windowTitle().contains("waiting IP=127.0.0.1"));

    // While the window listens, the same command offers Disconnect, which also takes the suffix
    // off the title.
    ui::Responder::instance().answerDialog(press("Disconnect", shownPort));
    view.onCommand(KivTerm2View::cmdRemote);
    EXPECT_FALSE(view.socket().isActive());
    EXPECT_EQ(view.windowTitle().toStdString(), "T1:command.1");
}

TEST_F(TerminalWindow, ConfigurationTakesOnlyValuesInRange) {
    // OK is clicked in both uses. With another button given, OK is expected to be refused and the
    // second click closes the box that stayed open; with OK given, one click has to do.
    auto setAndPress = [](const char* lines, const char* tabs, QDialogButtonBox::StandardButton button) {
        return [=](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("1308")->setText(lines);
            dialog.findChild<QLineEdit*>("1309")->setText(tabs);
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            if (button != QDialogButtonBox::Ok)
                dialog.findChild<QDialogButtonBox*>()->button(button)->click();
        };
    };
    // OK refuses a value out of range with a word, as the system's range check does, and the box stays.
    ui::Responder::instance().answerDialog(setAndPress("20", "4", QDialogButtonBox::Cancel));
    std::string refusal;
    // The refusal opens a message box on top of the dialog, so its answer is registered before the
    // command as well.
    ui::Responder::instance().answerMessage([&refusal](const platform::MessageRequest& request) {
        refusal = request.text;
        return platform::AnswerOk;
    });
    view.onCommand(KivTerm2View::cmdConfiguration);
    EXPECT_EQ(view.screen().maxLines, KivTermScreen::defaultMaxLines) << "20 lines is refused";
    EXPECT_EQ(refusal, "Please enter an integer between 50 and 30000.");
    // 60 lies within 50 to 30000, so a single OK stores both values and closes the box.
    ui::Responder::instance().answerDialog(setAndPress("60", "4", QDialogButtonBox::Ok));
    view.onCommand(KivTerm2View::cmdConfiguration);
    EXPECT_EQ(view.screen().maxLines, 60);
    EXPECT_EQ(view.tabWidth(), 4);
}

TEST_F(TerminalWindow, PasteTakesTheFirstLineAndDropKeepsTheCarriageReturn) {
    auto line = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    QApplication::clipboard()->setText("one\r\ntwo");
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "\x16");
    QApplication::sendEvent(&view, &paste);
    // A paste ends before the line break, so the second line is not entered and no carriage return
    // is left in the input.
    EXPECT_EQ(view.input().text(), "one");
    QMimeData data;
    data.setText("one\r\ntwo");
    // Drag, drop and mouse events go to the viewport, where a Qt scroll area receives them,
    // whereas keys go to the view.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "text may be dropped";
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    // Dropped text is cut at the newline alone, so "one\r" is added to the pasted "one", and the
    // reader later gets the carriage return too.
    EXPECT_EQ(view.input().text(), "oneone\r");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return line.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(line.get(), "oneone\r");
}

TEST_F(TerminalWindow, MouseSelectionIsCopied) {
    *out << "first line\nab\tcd\n" << std::flush;
    ASSERT_TRUE(waitFor([&] { return view.screen().lines.lineCount() == 2; }));
    EXPECT_FALSE(view.canCopy()) << "Copy is disabled without a selection";
    // A known text in the clipboard shows whether a copy without a selection overwrites it.
    QApplication::clipboard()->setText("unchanged");
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "\x03");
    QApplication::sendEvent(&view, &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");

    auto cell = [&](int column, int row) {
        // One pixel past the corner lies surely inside the cell and not on its border.
        return QPointF(column * view.charWidth() + 1, row * view.lineHeight() + 1);
    };
    // The buttons argument is the state after the event, which is why a release passes none.
    auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    };
    // Column 6 of "first line" is the l of "line". In "ab\tcd" the tab runs from column 2 to the
    // stop at 8, six blanks, so the c stands in column 8 and an end at column 9 still includes it.
    mouse(QEvent::MouseButtonPress, cell(6, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, cell(9, 1), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cell(9, 1), Qt::NoButton);
    ASSERT_TRUE(view.canCopy());
    EXPECT_EQ(std::string(view.selection().getTextPtr()), "line\nab      c") << "the tab shown as blanks";
    EXPECT_FALSE(view.grab().isNull());
    QApplication::sendEvent(&view, &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "line\nab      c");

    // A click on a selection of several rows starts a new one.
    mouse(QEvent::MouseButtonPress, cell(7, 0), Qt::LeftButton);
    EXPECT_TRUE(view.selection().isDragging());
    EXPECT_FALSE(view.canCopy());
    mouse(QEvent::MouseButtonRelease, cell(7, 0), Qt::NoButton);
}

TEST_F(TerminalWindow, FontComesFromTheSettingsAndTheFontDialogStoresIt) {
    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    // The view finds the settings through this gate. The configuration is a local object, so the
    // gate is disconnected before the test ends.
    kivConfigGate.connect(&config);
    ui::LogFont stored = ui::makeCourierLogFont();
    // A negative height gives the size of the characters in pixels, so -15 stands for 15 pixels.
    stored.height = -15;
    config.writeBytes(1, "T1:command.1", "Font", stored.toBytes().data(), ui::LogFont::size);
    // The logging suffix is not part of the settings' section name; with it included the font
    // stored above would not be found.
    view.setWindowTitle("T1:command.1 - logging to file x.log");
    view.loadSettings();
    EXPECT_EQ(view.logFont().height, -15) << "read under the base title";

    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        QFont chosen(QStringLiteral("Monospace"));
        // 20 pixels chosen in the dialog must come back from the settings as a height of -20.
        chosen.setPixelSize(20);
        static_cast<QFontDialog&>(dialog).setCurrentFont(chosen);
    });
    view.onCommand(KivTerm2View::cmdFont);
    std::array<std::uint8_t, ui::LogFont::size> bytes{};
    ASSERT_TRUE(config.readBytes(1, "T1:command.1", "Font", bytes.data(), ui::LogFont::size));
    EXPECT_EQ(ui::LogFont::fromBytes(bytes).height, -20);
    // The row height has to follow the new font, since caret, mouse and scroll positions are
    // computed from it.
    EXPECT_EQ(view.lineHeight(), QFontMetrics(view.logFont().toQFont()).height());

    // A list of another length is not a font description: the font stays.
    config.writeBytes(1, "T1:command.1", "Font", bytes.data(), 20);
    view.loadSettings();
    EXPECT_EQ(view.logFont().height, -20);
    kivConfigGate.disconnect();
}

TEST(TerminalFont, DescriptionKeepsItsSixtyBytes) {
    // The bytes follow the Windows LOGFONT layout: height at 0, width at 4, weight at 16 and the
    // face name at 28, whose 32 bytes make up the sixty.
    ui::LogFont font = ui::makeCourierLogFont();
    font.weight = 700;
    font.italic = 1;
    const auto bytes = font.toBytes();
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[4], 6);
    // Numbers are stored with the low byte first: 700 is 2 * 256 + 188, so byte 16 holds 188 and
    // byte 17 holds 2.
    EXPECT_EQ(bytes[16], 700 & 0xFF);
    EXPECT_EQ(bytes[17], 700 >> 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[28])), "Courier");
    const ui::LogFont back = ui::LogFont::fromBytes(bytes);
    EXPECT_EQ(back.weight, 700);
    EXPECT_EQ(back.italic, 1);
    EXPECT_EQ(back.faceName, "Courier");

    // With every byte set the name has no ending zero, so reading has to stop after the field's 32
    // bytes.
    std::array<std::uint8_t, ui::LogFont::size> damaged;
    damaged.fill('A');
    EXPECT_EQ(ui::LogFont::fromBytes(damaged).faceName, std::string(32, 'A')) << "an unterminated name";
    ui::LogFont longName;
    // On writing, one of the 32 bytes is kept for the ending zero, so 31 of the 40 characters
    // remain.
    longName.faceName = std::string(40, 'B');
    EXPECT_EQ(ui::LogFont::fromBytes(longName.toBytes()).faceName, std::string(31, 'B'));
}

TEST_F(TerminalWindow, LinuxModeSendsKeysToTheTargetProgram) {
    std::vector<std::string> commands;
    std::string status = "Linux console";
    const char* failure = nullptr;
    // Stands in for the debugger's command: a null result means success and any other text is the
    // error. It captures status and failure by reference, so the test can change the answers
    // between keys.
    view.setVio([&](const char* command, std::string* output) -> const char* {
        if (output != nullptr)
            *output = status;
        // An empty command merely asks for the status, so it is not counted among the commands
        // sent.
        if (*command != 0)
            commands.emplace_back(command);
        return failure;
    });
    // The window asks for the status when it gets the focus, so a changed status has no effect
    // until this is called.
    auto focus = [&] {
        QFocusEvent focusIn(QEvent::FocusIn);
        QApplication::sendEvent(&view, &focusIn);
    };
    focus();
    ASSERT_TRUE(view.linuxMode());
    type("a ");
    key(Qt::Key_Left);
    key(Qt::Key_Return);
    // Seventy characters go out as 21 + 21 + 21 + 7, four commands after the four for the keys,
    // which gives the eight expected below.
    QApplication::clipboard()->setText(QString(70, QChar('x')));
    view.onCommand(KivTerm2View::cmdPaste);
    ASSERT_EQ(commands.size(), 8u);
    EXPECT_EQ(commands[0], "input add a");
    // Blank, Return and the escape character are written as hexadecimal escapes; the Left key
    // becomes the terminal sequence for a cursor move.
    EXPECT_EQ(commands[1], "input add \\x20");
    EXPECT_EQ(commands[2], "input add \\x1b[D");
    EXPECT_EQ(commands[3], "input add \\xd");
    EXPECT_EQ(commands[4], "input add " + std::string(21, 'x')) << "a paste in chunks";
    EXPECT_EQ(commands[7], "input add " + std::string(7, 'x'));
    EXPECT_EQ(view.screen().intBus.key.load(), 0) << "nothing reached the shell";

    // A failing vio command leaves the key to the window.
    failure = "no target";
    type("k");
    EXPECT_EQ(view.screen().intBus.key.load(), 'k');

    // Another status on the next focus ends Linux mode.
    failure = nullptr;
    status = "idle";
    focus();
    EXPECT_FALSE(view.linuxMode());
}

TEST_F(TerminalWindow, CaretStaysInSight) {
    for (int i = 0; i < 100; ++i)
        *out << "line " << i << "\n";
    *out << ">" << std::flush;
    ASSERT_TRUE(waitFor([&] { return view.screen().lines.lineCount() == 101; }));
    // The prompt is the 101st line, so its row starts 100 line heights below the top.
    const int bottom = 100 * view.lineHeight();
    const int dy = view.verticalScrollBar()->value();
    EXPECT_TRUE(bottom >= dy && bottom < dy + view.viewport()->height()) << "the prompt's row is shown";

    auto line = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    type(std::string(150, 'w'));
    // The caret's cell counts from the start of the line, so the scroll position is taken off to
    // get its place in the viewport. The prompt and 150 characters put it in column 151.
    const int x = view.caretCell().x() * view.charWidth() - view.horizontalScrollBar()->value();
    EXPECT_EQ(view.caretCell().x(), 151);
    EXPECT_TRUE(x > 0 && x < view.viewport()->width()) << "scrolled to the caret";
    key(Qt::Key_Home);
    // Home puts the caret behind the prompt, in column 1, so the view may stay scrolled by up to
    // one character.
    EXPECT_LE(view.horizontalScrollBar()->value(), view.charWidth()) << "and back to the line's start";
    key(Qt::Key_Return);
    EXPECT_EQ(line.get(), std::string(150, 'w'));
}

TEST_F(TerminalWindow, ScrollHeightIsTheBufferLength) {
    *out << "one\ntwo\n>" << std::flush;
    ASSERT_TRUE(waitFor([&] { return view.screen().lines.lineCount() == 3; }));
    // The range depends on the line limit and not on the three lines present, so it stays the same
    // while the buffer fills.
    EXPECT_EQ(view.verticalScrollBar()->maximum(),
              view.screen().maxLines * view.lineHeight() - view.viewport()->height());
}

TEST(TerminalTabs, StopsEveryTabWidthColumns) {
    // The result is the first stop to the right of the column, so a column already on a stop moves
    // on a whole width: 8 gives 16.
    EXPECT_EQ(KivTerm2View::nextTabStop(3, 8), 8);
    EXPECT_EQ(KivTerm2View::nextTabStop(8, 8), 16);
    EXPECT_EQ(KivTerm2View::nextTabStop(0, 1), 1);
}

// Records the regions the viewport is asked to paint.
class PaintRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the viewport still paints while it is being
        // recorded.
        return false;
    }
    QRegion painted;
};

TEST_F(TerminalWindow, TrimmedLinesMoveTheShownTextPixelForPixel) {
    // With a limit of 50 the prompt ends up in row 49 and the last complete line in row 48, which
    // is the row write() waits for.
    view.screen().maxLines = 50;
    auto write = [&](const std::string& prefix, int count) {
        std::string batch;
        for (int i = 0; i < count; ++i)
            batch += prefix + " " + std::to_string(i) + "\tend\n";
        *out << batch << ">" << std::flush;
        const std::string last = prefix + " " + std::to_string(count - 1) + "\tend";
        ASSERT_TRUE(waitFor([&] { return lineText(view.screen().lines, 48) == last; }));
        // Every update the batch asked for is painted.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    };
    // What the screen shows: the window's backing store, not a fresh paint.
    auto onScreen = [&] { return view.QWidget::screen()->grabWindow(view.winId()).toImage(); };
    // Sixty lines and the prompt exceed the limit by 11, so the buffer is already full and the
    // next batch has to push lines out at the top.
    write("line", 60);
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0) << "the view follows the output";

    PaintRecorder recorder;
    // The filter is in place for the second batch alone, so neither the first filling nor the
    // repaint below is recorded.
    view.viewport()->installEventFilter(&recorder);
    write("more", 7);
    view.viewport()->removeEventFilter(&recorder);
    // Seven new lines push out seven old ones. The 11 trimmed before are not included, so the
    // count is no running total.
    EXPECT_EQ(view.screen().trimmedLines, 7);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled) << "the contents moved, not the view";
    EXPECT_FALSE(recorder.painted.contains(QPoint(5, 5))) << "the rows that stay are moved, not painted";
    const QImage shown = onScreen();
    ASSERT_FALSE(shown.isNull());
    // The picture of the moved text was taken before this full repaint; any row moved to a wrong
    // place would make the two differ.
    view.viewport()->repaint();
    EXPECT_EQ(shown, onScreen()) << "the moved text is where a full repaint puts it";
}

TEST_F(TerminalWindow, CancelledInputGivesTheReaderAnEmptyLineAndClearsTheInputLine) {
    *out << ">" << std::flush;
    auto line = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    type("half");
    // The join blocks the window's thread, so cancelInput() must release the reader without help
    // from the window. The input line is cleared later, when the window's events run, hence the
    // wait below.
    std::thread([this] { view.screen().cancelInput(); }).join();
    EXPECT_EQ(line.get(), "");
    EXPECT_TRUE(waitFor([&] { return !view.inputEnabled() && view.input().text().empty(); }));

    // A line entered before the cancel is still handed over.
    auto next = readLine();
    ASSERT_TRUE(waitFor([&] { return view.inputEnabled(); }));
    type("go");
    key(Qt::Key_Return);
    view.screen().cancelInput();
    EXPECT_EQ(next.get(), "go");
}

} // namespace
