/*
 * Checks how typed text becomes "input add" commands and how those commands are run one after
 * another. A small decoder undoes the escapes, and the decoded pieces are joined, so a test can
 * compare the result with the text it began with. Other tests pin exact command strings, since the
 * decoder would accept more than one spelling. In the sending tests a lambda takes the place of
 * the command interpreter: it records the command and returns null for success or a message for
 * failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivTerm/VioInput.h"

namespace {

// The rest of an "input add" command read back as the vio command's reader does: backslash escapes
// (letters, "x" with every hexadecimal digit that follows, octal digits, any other character as
// itself), values kept to 8 bits, double quotes dropped.
std::string readInputAdd(const std::string& command) {
    const std::string prefix = "input add ";
    EXPECT_EQ(command.compare(0, prefix.size(), prefix), 0) << command;
    std::string out;
    for (std::size_t i = prefix.size(); i < command.size(); ++i) {
        const char c = command[i];
        if (c == '"')
            continue;
        // A backslash at the very end has nothing to escape and is kept as itself.
        if (c != '\\' || i + 1 >= command.size()) {
            out.push_back(c);
            continue;
        }
        const char e = command[++i];
        const std::string letters = "ntvbrfa";
        // In step with the letters above: n gives 10, t gives 9 and a gives 7.
        const char values[] = {10, 9, 11, 8, 13, 12, 7};
        if (letters.find(e) != std::string::npos) {
            out.push_back(values[letters.find(e)]);
        } else if (e == 'x') {
            // The digits have no limit and only the low 8 bits survive, so \x20a gives 0x20A and
            // then the single byte 0x0A.
            unsigned value = 0;
            while (i + 1 < command.size() && std::isxdigit(static_cast<unsigned char>(command[i + 1])))
                value = value * 16 + std::stoul(std::string(1, command[++i]), nullptr, 16);
            out.push_back(static_cast<char>(value & 0xFF));
        } else if (e >= '0' && e <= '7') {
            unsigned value = static_cast<unsigned>(e - '0');
            while (i + 1 < command.size() && command[i + 1] >= '0' && command[i + 1] <= '7')
                value = value * 8 + static_cast<unsigned>(command[++i] - '0');
            out.push_back(static_cast<char>(value & 0xFF));
        } else {
            out.push_back(e);
        }
    }
    return out;
}

std::string roundTrip(const std::string& text) {
    std::string back;
    for (const std::string& command : vioInputCommands(text))
        back += readInputAdd(command);
    return back;
}

TEST(VioInput, KeysAndBlanksAsTheTargetExpects) {
    EXPECT_EQ(vioInputCommands("a"), (std::vector<std::string>{"input add a"}));
    EXPECT_EQ(vioInputCommands(" "), (std::vector<std::string>{"input add \\x20"}));
    // A plain a after \x20 would be read as a third hexadecimal digit, so it has to be escaped
    // too.
    EXPECT_EQ(vioInputCommands(" a"), (std::vector<std::string>{"input add \\x20\\x61"}));
    EXPECT_EQ(vioInputCommands("\"\\\n"), (std::vector<std::string>{"input add \\x22\\x5c\\xa"}));
    EXPECT_STREQ(linuxKeyText(LinuxKey::left), "\033[D");
    EXPECT_STREQ(linuxKeyText(LinuxKey::up), "\033[A");
}

TEST(VioInput, SeventyLettersGoInFourCommands) {
    const std::vector<std::string> commands = vioInputCommands(std::string(70, 'q'));
    ASSERT_EQ(commands.size(), 4u);
    // 70 letters split into 21 + 21 + 21 + 7.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(commands[i], "input add " + std::string(i < 3 ? 21 : 7, 'q'));
}

TEST(VioInput, EveryByteComesBackUnchanged) {
    for (int c = 0; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        EXPECT_EQ(roundTrip(one), one) << c;
        // Hexadecimal digits could lengthen an escape before them; g and x must end it, and the
        // blank and the backslash need escapes of their own.
        for (const char follower : std::string("0aAfFgx \\"))
            EXPECT_EQ(roundTrip(one + follower), one + follower) << c << " then " << follower;
    }
    std::string all;
    for (int c = 255; c >= 0; --c)
        all.push_back(static_cast<char>(c));
    EXPECT_EQ(roundTrip(all + all), all + all);
}

TEST(VioInput, StopsAtTheFirstFailedCommand) {
    std::vector<std::string> run;
    EXPECT_TRUE(sendVioInput(std::string(40, 'k'), [&](const char* command) -> const char* {
        run.emplace_back(command);
        return nullptr;
    }));
    // 40 letters make two commands, 21 and 19 long.
    EXPECT_EQ(run.size(), 2u);
    run.clear();
    EXPECT_FALSE(sendVioInput(std::string(70, 'k'), [&](const char* command) -> const char* {
        run.emplace_back(command);
        return "Command not allowed in this style";
    }));
    // The same length as the four-command case above, but the first error text ends the sending.
    EXPECT_EQ(run.size(), 1u);
}

} // namespace
