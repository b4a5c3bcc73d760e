// The title and help text, and the play screen drawn once after it.
#include "game/screen/title.h"

#include <array>
#include <cstdint>

#include "game/console/console.h"
#include "game/input/keys.h"
#include "game/screen/layout.h"

using namespace std::string_view_literals;

namespace {

// ESC "#", CR LF, the notice (40 bytes), CR LF.
constexpr std::string_view title_notice = "\x1B#\r\nochimono: a falling-block puzzle in text\r\n"sv;

}  // namespace

// Shift-JIS. In order: the heading "how to play"; Left/Right move the falling
// block; Down drops it; Up or Space turns it left; Q ends the game; CTRL + C
// and the like have no effect during the game; press Q to end it; press Space
// to start.
const std::string_view help_lines[8] = {
    "\x0D\x0A\x81` \x97V\x82\xD1\x82\xA9\x82\xBD \x81`\x0D\x0A"sv,
    "\x81\xA9\x81\xA8:     \x97\x8E\x82\xBF\x82\xC4\x82\xAD\x82\xE9\xCC\xDE\xDB\xAF\xB8\x82\xF0\x93\xAE\x82\xA9"
    "\x82\xB7\x0D\x0A"sv,
    "\x81\xAB:       \x97\x8E\x82\xBF\x82\xC4\x82\xAD\x82\xE9\xCC\xDE\xDB\xAF\xB8\x82\xF0\x89\xBA\x82\xD6\x97"
    "\x8E\x82\xC6\x82\xB7\x0D\x0A"sv,
    "\x81\xAA/\xBD\xCD\xDF\xB0\xBD: \x97\x8E\x82\xBF\x82\xC4\x82\xAD\x82\xE9\xCC\xDE\xDB\xAF\xB8\x82\xF0\x8D"
    "\xB6\x89\xF1\x93]\x82\xB3\x82\xB9\x82\xE9\x0D\x0A"sv,
    "Q:        \xB9\xDE\xB0\xD1\x82\xF0\x8FI\x97\xB9\x82\xB7\x82\xE9\x0D\x0A"sv,
    "\x81\xA6\xB9\xDE\xB0\xD1\x92\x86\x82\xCD CTRL + C \x93\x99\xA4 \x88\xEA\x90\xD8\x8C\xF8\x82\xAB\x82\xDC"
    "\x82\xB9\x82\xF1\xA1\x0D\x0A"sv,
    "  \xB9\xDE\xB0\xD1\x82\xF0\x8FI\x97\xB9\x82\xB7\x82\xE9\x8F\xEA\x8D\x87\x82\xCD'Q'\xB7\xB0\x82\xF0\x89"
    "\x9F\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2\xA1\x0D\x0A"sv,
    "\x0D\x0A\x81\x81\x81\x81\x81@\xBD\xCD\xDF\xB0\xBD\xB7\xB0\x82\xF0\x89\x9F\x82\xB7\x82\xC6\xB9\xDE\xB0"
    "\xD1\x82\xF0\x8AJ\x8En\x82\xB5\x82\xDC\x82\xB7\x81@\x81\x81\x81\x81\x0D\x0A"sv,
};

// "―" is the full-width bar 815Ch, "□" the white square 81A0h. The top line
// leaves the well's opening blank (squares in attribute 00h); the side lines
// fill the well closed (attribute 0Fh).
const std::string_view well_lines[3] = {
    " +\x81\x5C\x81\x5C-+\x1BG\x00\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x1BG\x07+-\x81\x5C\x81\x5C+ "sv,
    " |\x1BG\x0F\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x1BG\x07| "sv,
    "\x1BG\x07 +\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C+ \x1BG\x07"sv,
};

const std::string_view next_box_lines[7] = {
    " +\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C+ "sv,
    " |    NEXT    | "sv,
    " |\x81@\x81@\x81@\x81@\x81@\x81@| "sv,
    " |\x81@\x81@\x81@\x81@\x81@\x81@| "sv,
    " |\x81@\x81@\x81@\x81@\x81@\x81@| "sv,
    " |\x81@\x81@\x81@\x81@\x81@\x81@| "sv,
    " +\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C+ "sv,
};

namespace {
constexpr std::string_view panel_border = " +\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C+ "sv;
constexpr std::string_view panel_blank = " |\x81@\x81@\x81@\x81@\x81@\x81@\x81@\x81@| "sv;

// The panel's hi-score line: four full-width spaces, the starting hi-score
// right-aligned in the six columns that end where the hi-score field ends, a
// full-width space; the field later prints over the number exactly.
static_assert(HI_SCORE_AT_START >= 0 && HI_SCORE_AT_START < 1000000, "the hi-score line holds six digits");
constexpr std::array<char, 20> hi_score_line = [] {
    constexpr std::string_view head = " |\x81@\x81@\x81@\x81@"sv;
    constexpr std::string_view tail = "\x81@| "sv;
    std::array<char, 20> line{};
    head.copy(line.data(), head.size());
    std::int32_t value = HI_SCORE_AT_START;
    for (std::size_t i = head.size() + 6; i-- > head.size(); value /= 10)
        line[i] = i == head.size() + 5 || value != 0 ? static_cast<char>('0' + value % 10) : ' ';
    tail.copy(line.data() + head.size() + 6, tail.size());
    return line;
}();
}  // namespace

// "　" (8140h) is the full-width space.
const std::string_view panel_lines[16] = {
    panel_border,
    panel_blank,
    " |\x81@SCORE \x81@\x81@\x81@\x81@| "sv,
    panel_blank,
    panel_blank,
    " |\x81@HI-SCORE\x81@\x81@\x81@| "sv,
    std::string_view{hi_score_line.data(), hi_score_line.size()},
    panel_blank,
    panel_blank,
    " |\x81@LEVEL \x81@\x81@\x81@\x81@| "sv,
    panel_blank,
    " |\x81@LINE\x81@\x81@\x81@\x81@\x81@| "sv,
    panel_blank,
    " |\x81@NEXT\x81@\x81@\x81@\x81@\x81@| "sv,
    panel_blank,
    panel_border,
};

bool show_title() {
    con_write(title_notice);
    for (std::string_view line : help_lines) con_write(line);

    do {
        wait_ticks(1000, 0);
    } while (!(keys_down & (KEY_SPACE | KEY_Q)));
    if (keys_down & KEY_Q) return false;

    con_write("\x1B[2J"sv);
    con_cursor(1);

    con_locate(OPENING_SCREEN_ROW, WELL_LINES_COLUMN);
    con_write(well_lines[0]);
    for (int k = 0; k < WELL_FRAME_ROWS; ++k) {
        con_locate(static_cast<std::uint8_t>(WELL_SCREEN_ROW + k), WELL_LINES_COLUMN);
        con_write(well_lines[1]);
    }
    con_locate(static_cast<std::uint8_t>(WELL_SCREEN_ROW + WELL_FRAME_ROWS), WELL_LINES_COLUMN);
    con_write(well_lines[2]);

    for (std::uint8_t i = 0; i < 7; ++i) {
        con_locate(static_cast<std::uint8_t>(NEXT_BOX_ROW + i), NEXT_BOX_COLUMN);
        con_write(next_box_lines[i]);
    }
    for (std::uint8_t i = 0; i < 16; ++i) {
        con_locate(static_cast<std::uint8_t>(PANEL_ROW + i), PANEL_COLUMN);
        con_write(panel_lines[i]);
    }
    return true;
}
