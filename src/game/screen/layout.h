// The play screen's layout: where each part stands and what it starts with.
// The title draws the frames here once; the game's sequence, loop and line
// clearing draw into the places they leave.
#pragma once

#include <cstdint>
#include <string_view>

// The frames as the title draws them: the well's frame runs from the row
// above the well to the row below it; the others from their first row down.
inline constexpr std::uint8_t WELL_LINES_COLUMN = 30;
inline constexpr std::uint8_t NEXT_BOX_ROW = 2;
inline constexpr std::uint8_t NEXT_BOX_COLUMN = 56;
inline constexpr std::uint8_t PANEL_ROW = 7;
inline constexpr std::uint8_t PANEL_COLUMN = 8;

// Board cell (row i, column j) is the full-width square at screen row
// WELL_SCREEN_ROW + i, columns WELL_SCREEN_COLUMN + 2j and the one after.
inline constexpr std::uint8_t WELL_SCREEN_ROW = 3;
inline constexpr std::uint8_t WELL_SCREEN_COLUMN = 32;
// The rows of the well the frame holds (the well's own: engine/well.h).
inline constexpr int WELL_FRAME_ROWS = 20;

// The gap in the well's top border, the only place where the row above the
// well shows: board columns 3 to 6, on the screen row above the well.
inline constexpr std::uint8_t OPENING_SCREEN_ROW = WELL_SCREEN_ROW - 1;
inline constexpr int OPENING_FIRST_COLUMN = 3;
inline constexpr int OPENING_LAST_COLUMN = 6;
inline constexpr std::uint8_t OPENING_SCREEN_COLUMN = WELL_SCREEN_COLUMN + 2 * OPENING_FIRST_COLUMN;

// The NEXT box's two preview rows, each 12 columns from PREVIEW_COLUMN.
inline constexpr std::uint8_t PREVIEW_ROW = 5;
inline constexpr std::uint8_t PREVIEW_COLUMN = 58;
inline constexpr int PREVIEW_ROWS = 2;

// The hi-score every run of the program starts with; the panel shows it
// before the first game.
inline constexpr std::int32_t HI_SCORE_AT_START = 50000;

// A well row emptied: ESC "G" 00h, ten white squares (81A0h), ESC "G" 07h.
inline constexpr std::string_view empty_well_row{
    "\x1BG\x00\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x81\xA0\x1BG\x07", 26};
