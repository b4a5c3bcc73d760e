// The key decoder: terminal bytes in, held keys out, as key-matrix bits.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "front_ends/terminal/key_decoder.h"
#include "game/input/keys.h"
#include "shared/key_bindings.h"

namespace {

using namespace std::string_view_literals;

constexpr KeyBits NONE = 0;

// The six keys held according to a matrix, as KEY_* bits.
KeyBits keys_of(const std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    KeyBits bits = 0;
    for (const KeyPosition& p : key_positions)
        if (matrix[p.byte] & p.mask) bits |= p.key;
    return bits;
}

void feed(KeyDecoder& d, std::string_view bytes, std::int64_t t) {
    d.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), t);
}

void feed_bytewise(KeyDecoder& d, std::string_view bytes, std::int64_t t) {
    for (std::size_t i = 0; i < bytes.size(); ++i) d.feed(reinterpret_cast<const std::uint8_t*>(&bytes[i]), 1, t);
}

KeyBits read(KeyDecoder& d, std::int64_t t) {
    std::uint8_t m[KEY_MATRIX_BYTES];
    std::memset(m, 0xAA, sizeof m);
    keys_to_matrix(d.take_keys(t), m);
    const KeyBits bits = keys_of(m);
    // No bit outside the six keys' positions is ever set.
    std::uint8_t expected[KEY_MATRIX_BYTES] = {};
    for (const KeyPosition& p : key_positions)
        if (bits & p.key) expected[p.byte] |= p.mask;
    EXPECT_EQ(std::memcmp(m, expected, sizeof m), 0);
    return bits;
}

// The matrix bits sit at the key codes of the old machine's keyboard: Q 11h,
// Space 35h, Up 4Dh, Left 4Fh, Down 50h, Right 51h, each bit (code % 8) of
// byte (code / 8), written out here byte by byte.
TEST(KeyDecoderMatrix, BitsSitAtTheKeyCodes) {
    using Matrix = std::array<std::uint8_t, KEY_MATRIX_BYTES>;
    struct Case {
        const char* key;
        std::string_view bytes;
        Matrix matrix;
    };
    const Case cases[] = {
        {"Q", "q"sv, {0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Space", " "sv, {0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Up", "\x1b[A"sv, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0}},
        {"Left", "\x1b[D"sv, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}},
        {"Down", "\x1b[B"sv, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}},
        {"Right", "\x1b[C"sv, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0}},
        // All six at once: Up and Left share byte 9, Down and Right byte 10.
        {"all six", "q \x1b[A\x1b[D\x1b[B\x1b[C"sv, {0, 0, 0x02, 0, 0, 0, 0x20, 0, 0, 0xA0, 0x03, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        feed(d, c.bytes, 0);
        Matrix m;
        m.fill(0xAA);
        keys_to_matrix(d.take_keys(1), m.data());
        EXPECT_EQ(m, c.matrix) << c.key;
    }
}

// One table for both protocols. Bytes arrive at 0 ms; the matrix is read at
// 1000 ms, long after any autorepeat window, and once more right after. A
// press that was released since the last read is still seen by one read.
struct SequenceCase {
    const char* name;
    bool event_types;
    std::string_view bytes;
    KeyBits first_read;
    KeyBits second_read;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

const SequenceCase sequence_cases[] = {
    // Key events with event types.
    {"press short form arrow", true, "\x1b[D"sv, KEY_LEFT, KEY_LEFT},
    {"press explicit arrow", true, "\x1b[1;1:1C"sv, KEY_RIGHT, KEY_RIGHT},
    {"press short form CSI u", true, "\x1b[32u"sv, KEY_SPACE, KEY_SPACE},
    {"press explicit CSI u", true, "\x1b[32;1:1u"sv, KEY_SPACE, KEY_SPACE},
    {"repeat without a press seen", true, "\x1b[1;1:2B"sv, KEY_DOWN, KEY_DOWN},
    {"press then release", true, "\x1b[A\x1b[1;1:3A"sv, KEY_UP, NONE},
    {"press, repeat, release", true, "\x1b[113u\x1b[113;1:2u\x1b[113;1:3u"sv, KEY_Q, NONE},
    {"shifted q is Q", true, "\x1b[113;2u"sv, KEY_Q, KEY_Q},
    {"Q's own code", true, "\x1b[81;2:1u"sv, KEY_Q, KEY_Q},
    {"caps lock bit masked", true, "\x1b[32;65u"sv, KEY_SPACE, KEY_SPACE},
    {"num lock bit masked", true, "\x1b[1;129D"sv, KEY_LEFT, KEY_LEFT},
    {"both lock bits masked", true, "\x1b[1;193:1A"sv, KEY_UP, KEY_UP},
    {"release with other modifiers down", true, "\x1b[D\x1b[1;6:3D"sv, KEY_LEFT, NONE},
    {"ctrl+q is not Q", true, "\x1b[113;5u"sv, NONE, NONE},
    {"ctrl+left is not Left", true, "\x1b[1;5D"sv, NONE, NONE},
    {"modifier key press", true, "\x1b[57441;2u"sv, NONE, NONE},
    {"modifier key release", true, "\x1b[57441;1:3u"sv, NONE, NONE},
    {"modifier key around a press", true, "\x1b[57441;2u\x1b[1;2D\x1b[57441;1:3u"sv, KEY_LEFT, KEY_LEFT},
    {"two keys at once", true, "\x1b[D\x1b[B"sv, KEY_LEFT | KEY_DOWN, KEY_LEFT | KEY_DOWN},
    {"focus lost releases all", true, "\x1b[D\x1b[32u\x1b[O"sv, KEY_LEFT | KEY_SPACE, NONE},
    {"text space without release", true, " "sv, KEY_SPACE, NONE},
    // Legacy sequences: a key counts as held for a short while after it arrives.
    {"CSI arrow", false, "\x1b[D"sv, KEY_LEFT, NONE},
    {"SS3 arrow", false, "\x1bOA"sv, KEY_UP, NONE},
    {"shift+arrow", false, "\x1b[1;2B"sv, KEY_DOWN, NONE},
    {"space", false, " "sv, KEY_SPACE, NONE},
    {"q", false, "q"sv, KEY_Q, NONE},
    {"Q", false, "Q"sv, KEY_Q, NONE},
    {"ctrl+arrow", false, "\x1b[1;5C"sv, NONE, NONE},
    {"ctrl+q", false, "\x11"sv, NONE, NONE},
    {"alt+q", false, "\x1bq"sv, NONE, NONE},
};

class Sequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, WholeGiveTheKeys) {
    const SequenceCase& c = GetParam();
    KeyDecoder d;
    d.set_event_types(c.event_types);
    feed(d, c.bytes, 0);
    EXPECT_EQ(read(d, 1000), c.first_read);
    EXPECT_EQ(read(d, 1001), c.second_read);
}

// A read may end anywhere inside a sequence.
TEST_P(Sequences, CutIntoSingleBytesGiveTheSameKeys) {
    const SequenceCase& c = GetParam();
    KeyDecoder d;
    d.set_event_types(c.event_types);
    feed_bytewise(d, c.bytes, 0);
    EXPECT_EQ(read(d, 1000), c.first_read);
    EXPECT_EQ(read(d, 1001), c.second_read);
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, Sequences, ::testing::ValuesIn(sequence_cases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Every terminal row of the key table holds its key, in each form a
// terminal sends it: a legacy arrow by CSI and by SS3, a character as its
// byte, and both as key events (pressed, then released).
TEST(KeyDecoderTable, EveryTerminalBindingHoldsItsKey) {
    int rows = 0;
    for (const KeyBinding& b : KEY_BINDINGS) {
        if (b.device != KeyDevice::terminal_arrow && b.device != KeyDevice::terminal_character) continue;
        ++rows;
        const bool arrow = b.device == KeyDevice::terminal_arrow;
        const std::string code(b.name);  // the arrow's final byte, or the character
        const std::string u = std::to_string(static_cast<unsigned char>(b.name[0]));  // its CSI u code
        const std::vector<std::string> legacy =
            arrow ? std::vector<std::string>{"\x1b[" + code, "\x1bO" + code} : std::vector<std::string>{code};
        for (const std::string& bytes : legacy) {
            KeyDecoder d;
            feed(d, bytes, 0);
            EXPECT_EQ(read(d, 1000), b.key) << "legacy " << b.name;
        }
        const std::string press = arrow ? "\x1b[1;1:1" + code : "\x1b[" + u + ";1:1u";
        const std::string release = arrow ? "\x1b[1;1:3" + code : "\x1b[" + u + ";1:3u";
        KeyDecoder d;
        d.set_event_types(true);
        feed(d, press, 0);
        EXPECT_EQ(read(d, 1000), b.key) << "key event " << b.name;
        feed(d, release, 1001);
        EXPECT_EQ(read(d, 1002), NONE) << "key event " << b.name << " released";
    }
    EXPECT_GT(rows, 0) << "no terminal row in the key table";
}

// Input that is not for the game: it must hold no key, in either protocol, and
// must not keep the decoder from taking the next key.
const std::string_view garbage_cases[] = {
    "\x1b[200~quit q Q p P \x1b[D \x1b[32u\x1b[201~"sv,                  // pasted text
    "\x1b[<0;10;20M\x1b[<0;10;20m"sv,                                    // SGR mouse press and release
    "\x1b[M qQ"sv,                                                       // X10 mouse report with raw bytes
    "\x1b[I"sv,                                                          // focus gained
    "\x1b[?62;22c"sv,                                                    // device attributes reply
    "\x1b[?0u"sv,                                                        // keyboard flags reply
    "\x1b[12;40R"sv,                                                     // cursor position report
    "\x1b[?2026;2$y"sv,                                                  // mode report
    "\x1b]11;rgb:0000/0000/0000\x1b\\"sv,                                // colour reply ended by ST
    "\x1b]11;rgb:0/0/q\x07"sv,                                           // ... and by BEL
    "\x1bP>|term q 1.0\x1b\\"sv,                                         // DCS reply
    "\x1b_Gi=1;OK\x1b\\"sv,                                              // APC reply
    "a\r\t\x7f\x03\x1a\x1c\x00"sv,                                       // other keys, Ctrl+C, Ctrl+Z, Ctrl+backslash
    "\x1b[H\x1b[F\x1b[3~\x1b[5~\x1b[15~\x1bOP\x1bOQ"sv,                  // Home, End, Delete, Page Up, F5, F1, F2
    "\x1b[97u\x1b[97;1:3u\x1b[13u"sv,                                    // kitty a, Enter
    "\xc3\xa9\xe2\x96\xa1\xef\xbd\x91"sv,                                // UTF-8 text, full-width q included
    "\x1b \x1bQ\x1b\x1b"sv,                                              // Alt+Space, Alt+Q, Alt+Escape
    "\x1b[2D\x1b[5A"sv,                                                  // cursor moves that are not keys
    "\x1b[1;2;3;4;5;6D"sv,                                               // too many parameters
    "\x1b[11111111111111111111111111111111111111111111111111111111D"sv,  // overlong
    "\x1b[1;\x1b[?1;2c"sv,                                               // a sequence broken by the next one
};

TEST(KeyDecoderGarbage, HoldsNoKeyAndNeverStalls) {
    for (const bool event_types : {false, true}) {
        for (std::string_view g : garbage_cases) {
            SCOPED_TRACE(::testing::Message()
                         << (event_types ? "events " : "legacy ") << ::testing::PrintToString(std::string(g)));
            KeyDecoder d;
            d.set_event_types(event_types);
            feed(d, g, 0);
            EXPECT_EQ(read(d, 0), NONE);
            feed_bytewise(d, g, 10);
            EXPECT_EQ(read(d, 10), NONE);
            feed(d, "\x1b[D"sv, 20);
            EXPECT_EQ(read(d, 20), KEY_LEFT);
            EXPECT_EQ(d.take_pause_presses(), 0);
            EXPECT_FALSE(d.take_focus_lost());
        }
    }
}

TEST(KeyDecoderGarbage, CutSequenceThatNeverEndsIsDroppedBeforeTheNextKey) {
    for (std::string_view cut : {"\x1b"sv, "\x1b["sv, "\x1b[1;"sv, "\x1bO"sv, "\x1b]11;rgb:"sv, "\x1b[200~"sv}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(cut)));
        KeyDecoder d;
        feed(d, cut, 0);
        // A paste is given longer to end than an escape sequence.
        const std::int64_t later =
            cut == "\x1b[200~"sv ? KeyDecoder::PASTE_TIMEOUT_MS + 1 : KeyDecoder::SEQUENCE_TIMEOUT_MS + 1;
        feed(d, "q"sv, later);
        EXPECT_EQ(read(d, later), KEY_Q);
    }
}

TEST(KeyDecoderGarbage, EscapeFollowedAtOnceIsAltNotTheKey) {
    KeyDecoder d;
    feed(d, "\x1b"sv, 0);
    feed(d, "q"sv, 5);
    EXPECT_EQ(read(d, 5), NONE);
}

// Without release events, a tap must end before the game's own autorepeat
// would start, and an autorepeated hold must look like one unbroken hold.
TEST(KeyDecoderLegacy, TapIsReleasedBeforeTheGameRepeats) {
    KeyDecoder d;
    feed(d, "\x1b[D"sv, 0);
    EXPECT_EQ(read(d, 0), KEY_LEFT);
    EXPECT_EQ(read(d, 10), KEY_LEFT);
    const std::int64_t game_repeat_delay = REPEAT_DELAY * TICK_MS;
    EXPECT_EQ(read(d, game_repeat_delay - TICK_MS), NONE);
}

TEST(KeyDecoderLegacy, AutorepeatHoldsWithoutBreakAndReleaseIsSeenSoon) {
    struct Rate {
        const char* name;
        int delay;
        int period;
    };
    const Rate rates[] = {{"X11 default", 660, 40}, {"fast", 250, 30}, {"slow", 500, 100}};
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.name);
        KeyDecoder d;
        feed(d, "\x1b[C"sv, 0);
        std::int64_t last = r.delay + 20 * r.period;
        for (std::int64_t t = r.delay; t <= last; t += r.period) feed(d, "\x1b[C"sv, t);
        // From the second repeat on, every tick sees the key held.
        for (std::int64_t t = r.delay + r.period; t <= last; t += TICK_MS)
            ASSERT_EQ(read(d, t), KEY_RIGHT) << "at " << t;
        EXPECT_EQ(read(d, last + KeyDecoder::REPEAT_HOLD_MAX_MS), NONE);
    }
}

// The idle sleeps no later than the next timed release: that moment must be
// exactly when the key lets go, follow a run of autorepeats, and not exist
// for keys whose release the terminal reports.
TEST(KeyDecoderLegacy, NextReleaseIsWhenTheKeyLetsGo) {
    KeyDecoder d;
    EXPECT_EQ(d.next_release_ms(0), KeyDecoder::NO_RELEASE);
    feed(d, "\x1b[D"sv, 100);
    const std::int64_t release = d.next_release_ms(100);
    ASSERT_NE(release, KeyDecoder::NO_RELEASE);
    EXPECT_EQ(read(d, release - 1), KEY_LEFT);
    EXPECT_EQ(read(d, release), NONE);
    EXPECT_EQ(d.next_release_ms(release), KeyDecoder::NO_RELEASE);

    // An autorepeat run moves the release on with each arrival.
    feed(d, "\x1b[C"sv, 1000);
    feed(d, "\x1b[C"sv, 1660);
    const std::int64_t first = d.next_release_ms(1660);
    feed(d, "\x1b[C"sv, 1700);
    EXPECT_GT(d.next_release_ms(1700), first);
    EXPECT_EQ(read(d, d.next_release_ms(1700) - 1), KEY_RIGHT);
    EXPECT_EQ(read(d, d.next_release_ms(1700)), NONE);

    // With event types the terminal says when: no timed release.
    KeyDecoder k;
    k.set_event_types(true);
    feed(k, "\x1b[1;1:1D"sv, 0);
    EXPECT_EQ(k.next_release_ms(0), KeyDecoder::NO_RELEASE);
    EXPECT_EQ(read(k, 5000), KEY_LEFT);
}

TEST(KeyDecoderLegacy, AnotherKeyStopsTheFirstOnesRepeats) {
    // Hold Left, tap Space: the terminal repeats only the last key.
    KeyDecoder d;
    for (std::int64_t t = 0; t <= 400; t += 40) feed(d, "\x1b[D"sv, t);
    feed(d, " "sv, 420);
    EXPECT_EQ(read(d, 420), KEY_LEFT | KEY_SPACE);
    EXPECT_EQ(read(d, 400 + KeyDecoder::REPEAT_HOLD_MAX_MS), NONE);
}

// The keys that pause are none of the six: they hold no key and let go of
// none. Esc and the Pause key count only where the terminal reports key
// events; a press counts once, whatever repeats and releases follow.
TEST(KeyDecoderPause, KeysThatPauseAreCountedApartFromTheSix) {
    struct Case {
        const char* name;
        bool event_types;
        std::string_view bytes;
        int presses;
        KeyBits keys;
    };
    const Case cases[] = {
        {"legacy p", false, "p"sv, 1, NONE},
        {"legacy P", false, "P"sv, 1, NONE},
        {"legacy p beside a held q", false, "qp"sv, 1, KEY_Q},
        {"legacy Esc is not a pause", false, "\x1b"sv, 0, NONE},
        {"legacy CSI u Escape is not a pause", false, "\x1b[27u"sv, 0, NONE},
        {"legacy CSI u Pause is not a pause", false, "\x1b[57362u"sv, 0, NONE},
        {"events p", true, "\x1b[112u"sv, 1, NONE},
        {"events p pressed, repeated, released", true, "\x1b[112;1:1u\x1b[112;1:2u\x1b[112;1:3u"sv, 1, NONE},
        {"events shifted p", true, "\x1b[112;2u"sv, 1, NONE},
        {"events P's own code", true, "\x1b[80;2:1u"sv, 1, NONE},
        {"events ctrl+p is not a pause", true, "\x1b[112;5u"sv, 0, NONE},
        {"events Esc", true, "\x1b[27u\x1b[27;1:3u"sv, 1, NONE},
        {"events Pause key", true, "\x1b[57362;1:1u\x1b[57362;1:3u"sv, 1, NONE},
        {"events a release alone", true, "\x1b[27;1:3u"sv, 0, NONE},
        {"events three presses", true, "\x1b[112u\x1b[112;1:3u\x1b[27u\x1b[57362u"sv, 3, NONE},
        {"events p while Left is held", true, "\x1b[D\x1b[112u\x1b[112;1:3u"sv, 1, KEY_LEFT},
    };
    for (const Case& c : cases) {
        for (const bool bytewise : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (bytewise ? ", byte by byte" : ""));
            KeyDecoder d;
            d.set_event_types(c.event_types);
            (bytewise ? feed_bytewise : feed)(d, c.bytes, 0);
            EXPECT_EQ(read(d, 10), c.keys);
            EXPECT_EQ(d.take_pause_presses(), c.presses);
            EXPECT_EQ(d.take_pause_presses(), 0);  // taken once
        }
    }
}

// A legacy P held down comes again and again: its autorepeat is one press,
// and a P after a pause in the arrivals is a new one.
TEST(KeyDecoderPause, LegacyAutorepeatOfPIsOnePress) {
    KeyDecoder d;
    for (std::int64_t t = 0; t <= 600; t += 40) feed(d, "p"sv, t);
    EXPECT_EQ(d.take_pause_presses(), 1);
    feed(d, "p"sv, 600 + KeyDecoder::REPEAT_GAP_MAX_MS + 1);
    EXPECT_EQ(d.take_pause_presses(), 1);
}

// Focus lost (CSI O) lets go of every key, in both protocols, and is
// reported once; focus coming back (CSI I) is nothing.
TEST(KeyDecoderPause, FocusLostIsReportedOnceAndLetsGo) {
    for (const bool event_types : {false, true}) {
        SCOPED_TRACE(event_types ? "events" : "legacy");
        KeyDecoder d;
        d.set_event_types(event_types);
        feed(d, "\x1b[I"sv, 0);
        EXPECT_FALSE(d.take_focus_lost());
        // Left held, then focus lost: the press is seen once, then no more,
        // long before a legacy hold would have let go by itself.
        feed(d, "\x1b[D"sv, 0);
        feed_bytewise(d, "\x1b[O"sv, 1);
        EXPECT_EQ(read(d, 2), KEY_LEFT);
        EXPECT_EQ(read(d, 3), NONE);
        EXPECT_TRUE(d.take_focus_lost());
        EXPECT_FALSE(d.take_focus_lost());
        EXPECT_EQ(d.take_pause_presses(), 0);
    }
}

// What the pause keeps from the game: keys held at its start are let go (a
// press no read has seen is still seen once, as at a focus loss); what the
// six keys do during it is nothing, in both protocols; afterwards keys are
// keys again.
TEST(KeyDecoderPause, KeysHeldAtThePauseGoAndKeysDuringItDoNothing) {
    for (const bool event_types : {false, true}) {
        SCOPED_TRACE(event_types ? "events" : "legacy");
        KeyDecoder d;
        d.set_event_types(event_types);
        feed(d, "\x1b[D"sv, 0);
        EXPECT_EQ(read(d, 1), KEY_LEFT);
        feed(d, " "sv, 2);  // not read yet
        d.release_all();
        d.set_keys_ignored(true);
        EXPECT_EQ(read(d, 3), KEY_SPACE);
        EXPECT_EQ(read(d, 4), NONE);
        feed(d, event_types ? "\x1b[C\x1b[B\x1b[1;1:3B\x1b[113u"sv : "\x1b[C\x1b[Bq"sv, 5);
        EXPECT_EQ(read(d, 6), NONE);
        EXPECT_EQ(d.next_release_ms(6), KeyDecoder::NO_RELEASE);
        feed(d, "p"sv, 7);
        EXPECT_EQ(d.take_pause_presses(), 1);  // the keys that pause still count
        d.set_keys_ignored(false);
        EXPECT_EQ(read(d, 8), NONE);
        feed(d, "\x1b[A"sv, 9);
        EXPECT_EQ(read(d, 10), KEY_UP);
    }
}

TEST(KeyDecoderReplies, QueriesAreAnsweredAndCursorReportsTakenOnce) {
    KeyDecoder d;
    EXPECT_FALSE(d.keyboard_flags_reply());
    EXPECT_FALSE(d.device_attributes_reply());
    feed_bytewise(d, "\x1b[?0u\x1b[?62;22c\x1b[1;3R"sv, 0);
    EXPECT_TRUE(d.keyboard_flags_reply());
    EXPECT_TRUE(d.device_attributes_reply());
    int row = 0, column = 0;
    ASSERT_TRUE(d.take_cursor_report(row, column));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 3);
    EXPECT_FALSE(d.take_cursor_report(row, column));
    EXPECT_EQ(read(d, 0), NONE);
}

TEST(KeyDecoderReplies, LegacyTerminalAnswersOnlyDeviceAttributes) {
    KeyDecoder d;
    feed(d, "\x1b[?1;2c"sv, 0);
    EXPECT_TRUE(d.device_attributes_reply());
    EXPECT_FALSE(d.keyboard_flags_reply());
    EXPECT_EQ(d.synchronized_output_mode(), KeyDecoder::NO_MODE_REPLY);
}

TEST(KeyDecoderReplies, SynchronizedOutputReportIsTakenAndOthersAreNot) {
    struct Case {
        std::string_view bytes;
        int mode;
    };
    const Case cases[] = {
        {"\x1b[?2026;2$y"sv, 2},
        {"\x1b[?2026;0$y"sv, KeyDecoder::MODE_UNKNOWN},
        {"\x1b[?2026;4$y"sv, KeyDecoder::MODE_ALWAYS_RESET},
        {"\x1b[?1049;2$y"sv, KeyDecoder::NO_MODE_REPLY},  // another mode
        {"\x1b[2026;2$y"sv, KeyDecoder::NO_MODE_REPLY},   // an ANSI mode's report
        {"\x1b[?2026;2y"sv, KeyDecoder::NO_MODE_REPLY},   // no $
        {"\x1b[?2026$y"sv, KeyDecoder::NO_MODE_REPLY},    // no value
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        feed_bytewise(d, c.bytes, 0);
        EXPECT_EQ(d.synchronized_output_mode(), c.mode) << ::testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(read(d, 0), NONE);
    }
}

}  // namespace
