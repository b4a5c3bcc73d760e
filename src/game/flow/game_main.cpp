// The program's entry: the title once, then games one after another, each
// between an opening and a closing curtain, until Q at the GAME OVER prompt.
// Every way the program ends is decided here, and each returns its status:
// Q at the title, Q at the prompt, and the abnormal end when the timer
// service fails (wait_ticks throws TimerFailure up to here).
#include "game/flow/game_main.h"

#include <cstdint>
#include <string_view>

#include "game/console/console.h"
#include "game/console/screen_model.h"
#include "game/engine/counters.h"
#include "game/engine/game_loop.h"
#include "game/engine/next_piece.h"
#include "game/engine/pieces.h"
#include "game/engine/well.h"
#include "game/input/keys.h"
#include "game/screen/layout.h"
#include "game/screen/title.h"
#include "game/services.h"

using namespace std::string_view_literals;

namespace {

constexpr std::int16_t CURTAIN_ROW_MS = 50;
constexpr std::int16_t GAME_OVER_PAUSE_MS = 500;
constexpr std::int16_t PROMPT_POLL_MS = 1000;
constexpr std::int16_t LAST_WAIT_MS = 10;

constexpr std::uint8_t PANEL_COLUMN_GAME_OVER = 36;

constexpr std::uint8_t CLOSED_WELL_FLAGS = 0x08;
constexpr std::uint8_t TEXT_COLOR = 7;

// "□" is the full-width white square 81A0h; attribute 00h hides it.
constexpr std::string_view empty_opening = "\x1BG\x00\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x1BG\x07"sv;
// Written in the attribute that con_set_color has set.
constexpr std::string_view closed_well_row =
    "\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0"sv;
constexpr std::string_view closed_opening = "\x81\xA0\x81\xA0\x81\xA0\x81\xA0"sv;
constexpr std::string_view panel_blank = "            "sv;
constexpr std::string_view game_over_title = " GAME  OVER "sv;
constexpr std::string_view prompt_lines[4] = {" Hit SPACE  "sv, "  to retry. "sv, " Hit Q key  "sv, "   to quit. "sv};
// The last output of every way out: ESC '"' leaves the full-screen mode.
constexpr std::string_view leave_full_screen = "\x1B\""sv;
// Cursor to row 23, column 1, then leave the full-screen mode.
constexpr std::string_view farewell = "\x1B[23;1H\x1B\""sv;
// ESC [22;1H, then "the program has ended abnormally".
constexpr std::string_view abort_message =
    "\x1B[22;1H\xCC\xDF\xDB\xB8\xDE\xD7\xD1\x82\xCD\x88\xD9\x8F\xED\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD\xA1"sv;

static_assert(empty_opening.size() == 14 && empty_well_row.size() == 26 && closed_well_row.size() == 20 &&
              closed_opening.size() == 8 && farewell.size() == 9 && abort_message.size() == 33);

void write_at(std::uint8_t row, std::uint8_t column, std::string_view text) {
    con_locate(row, column);
    con_write(text);
}

void open_well() {
    for (int k = 0; k < PREVIEW_ROWS; ++k)
        write_at(static_cast<std::uint8_t>(PREVIEW_ROW + k), PREVIEW_COLUMN, preview_clear);
    write_at(OPENING_SCREEN_ROW, OPENING_SCREEN_COLUMN, empty_opening);
    for (int k = 0; k < WELL_ROWS; ++k) {
        pause_ms(CURTAIN_ROW_MS);
        write_at(static_cast<std::uint8_t>(WELL_SCREEN_ROW + k), WELL_SCREEN_COLUMN, empty_well_row);
    }
}

void close_well() {
    con_set_color(CLOSED_WELL_FLAGS, TEXT_COLOR);
    for (int k = WELL_ROWS - 1; k >= 0; --k) {
        write_at(static_cast<std::uint8_t>(WELL_SCREEN_ROW + k), WELL_SCREEN_COLUMN, closed_well_row);
        pause_ms(CURTAIN_ROW_MS);
    }
    write_at(OPENING_SCREEN_ROW, OPENING_SCREEN_COLUMN, closed_opening);
    con_set_color(0, TEXT_COLOR);
}

void show_game_over() {
    write_at(7, PANEL_COLUMN_GAME_OVER, panel_blank);
    write_at(8, PANEL_COLUMN_GAME_OVER, game_over_title);
    write_at(9, PANEL_COLUMN_GAME_OVER, panel_blank);
    pause_ms(GAME_OVER_PAUSE_MS);
    write_at(12, PANEL_COLUMN_GAME_OVER, panel_blank);
    for (int i = 0; i < 4; ++i) write_at(static_cast<std::uint8_t>(13 + i), PANEL_COLUMN_GAME_OVER, prompt_lines[i]);
    write_at(17, PANEL_COLUMN_GAME_OVER, panel_blank);
}

// Whether the player asked for another game: Space without Q.
bool another_game() {
    do {
        wait_ticks(PROMPT_POLL_MS, 0);
    } while (!(keys_down & (KEY_SPACE | KEY_Q)));
    return !(keys_down & KEY_Q);
}

// A last wait lets a timer that the previous waits left running end: none
// may outlive the program.
void stop_timer() { pause_ms(LAST_WAIT_MS); }

int play_session() {
    rng_seed(static_cast<std::uint32_t>(calendar_time()));
    if (!show_title()) {
        // Q at the title: the title stays on screen, the cursor as it was.
        stop_timer();
        con_write(leave_full_screen);
        return 0;
    }
    hi_score = HI_SCORE_AT_START;
    do {
        open_well();
        play_game();
        close_well();
        show_game_over();
    } while (another_game());
    stop_timer();
    con_cursor(0);
    con_write(farewell);
    return 0;
}

int abort_program() {
    con_write(abort_message);
    con_cursor(0);
    con_write(farewell);
    // A failure must not look like success to whoever started the program.
    return 1;
}

}  // namespace

int game_main(int, char**) {
    try {
        return play_session();
    } catch (const TimerFailure&) {
        return abort_program();
    }
}

void game_reset() {
    counters_reset();
    pieces_reset();
    well_reset();
    keys_reset();
    console_reset();
    screen_model_reset();
}
