// How a message quotes a word from outside: what a terminal would act on is
// escaped, valid UTF-8 stays as it is, and a long word is cut at a
// character's edge.
#include <gtest/gtest.h>

#include <string>

#include "shared/quoted.h"

TEST(Quoted, EscapesWhatATerminalActsOnAndCutsAtACharacter) {
    struct Case {
        const char* name;
        std::string word;
        std::string quoted;
    } cases[] = {
        {"plain", "game.txt", "'game.txt'"},
        {"UTF-8 kept", "ゲーム\u00e9", "'ゲーム\u00e9'"},
        {"xterm title", "\x1b]0;pwned\x07", "'\\x1b]0;pwned\\x07'"},
        {"CSI and DEL", "\x1b[2J\x7f", "'\\x1b[2J\\x7f'"},
        {"NUL, tab, newline", std::string("a\0b\tc\n", 6), "'a\\x00b\\x09c\\x0a'"},
        {"C1 as UTF-8",
         "\xc2\x9b"
         "2J\xc2\x85",
         "'\\xc2\\x9b2J\\xc2\\x85'"},
        {"first printable after C1", "\xc2\xa0", "'\xc2\xa0'"},
        {"raw 9Bh",
         "\x9b"
         "2J",
         "'\\x9b2J'"},
        {"invalid UTF-8", "\xff\xc3(\xe2\x82", "'\\xff\\xc3(\\xe2\\x82'"},
        {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", "'\\xc0\\xaf\\xed\\xa0\\x80'"},
        {"backslash", "a\\x41", "'a\\\\x41'"},
        {"cut at 32 bytes", std::string(40, 'x'), "'" + std::string(32, 'x') + "'..."},
        {"never inside a character", std::string(31, 'x') + "\u00e9", "'" + std::string(31, 'x') + "'..."},
        {"exactly 32 bytes", std::string(30, 'x') + "\u00e9", "'" + std::string(30, 'x') + "\u00e9'"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted_word(c.word), c.quoted) << c.name;
}

TEST(Quoted, APathKeepsItsEnd) {
    EXPECT_EQ(quoted_path("/tmp/game.txt"), "'/tmp/game.txt'");
    const std::string folder = "/home/player/" + std::string(40, 'd');
    EXPECT_EQ(quoted_path(folder + "/game\x1b[2J.txt"), "...'" + std::string(19, 'd') + "/game\\x1b[2J.txt'");
    // The cut falls inside a character: it starts at the next.
    EXPECT_EQ(quoted_path(folder + "/\u00e9" + std::string(31, 'e')), "...'" + std::string(31, 'e') + "'");
}
