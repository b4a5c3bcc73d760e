/*
 * Runs clear_lines on a hand-built well and checks what it leaves in the board, the counters, the
 * screen model and the virtual clock. The fixture sets the globals directly instead of starting a
 * game, and tests then place rows from text pictures. Parameterised suites cover the points and
 * the flash. Because the flash is over by the time clear_lines returns, it is observed through
 * screen dumps that the simulator writes at scripted times and that are parsed afterwards.
 */
#include "game/engine/line_clear.h"
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "front_ends/sim/sim.h"
#include "game/console/console.h"
#include "game/console/screen_model.h"
#include "game/engine/counters.h"
#include "game/engine/well.h"
#include "game/input/keys.h"

namespace {

// Board row r is on screen row 3 + r, and board column j covers screen columns 32 + 2j and 33 +
// 2j. Row 19, column 9 is therefore at screen row 22, columns 50 and 51.
constexpr int WELL_ROW_ON_SCREEN = 3;
constexpr int WELL_COLUMN_ON_SCREEN = 32;

// A row of the well: '.' empty, '1'..'7' a piece cell of that colour.
using RowPicture = const char*;

// Characters are not validated, so pictures must keep to '.' and the digits 1 to 7.
Cell cell_of(char c) { return c == '.' ? Cell{0} : static_cast<Cell>(CELL_PIECE_FLAGS | (c - '0')); }

void set_row(int row, RowPicture picture) {
    // A fatal assertion leaves only this helper: a picture of the wrong length fails the test and
    // leaves the row as it was, but the calling test goes on.
    ASSERT_EQ(std::strlen(picture), static_cast<std::size_t>(WELL_COLUMNS));
    for (int j = 0; j < WELL_COLUMNS; ++j) board[row][j] = cell_of(picture[j]);
}

// Sets the bottom rows of the well, the last picture on row 19.
void set_bottom(std::initializer_list<RowPicture> pictures) {
    // Two pictures start at row 18. Rows above the first picture keep what they held, which after
    // reset is empty.
    int row = WELL_ROWS - static_cast<int>(pictures.size());
    for (RowPicture p : pictures) set_row(row++, p);
}

std::string row_picture(int row) {
    std::string s;
    for (int j = 0; j < WELL_COLUMNS; ++j) {
        const Cell v = board[row][j];
        // Only the colour bits are shown, so a difference in the flag bits goes unseen here. An
        // occupied cell of colour 0 would read '0', not '.', and so is not mistaken for an empty
        // one.
        s += v == 0 ? '.' : static_cast<char>('0' + (v & CELL_COLOR_MASK));
    }
    return s;
}

bool row_untouched_on_screen(int row) {
    for (int c = 0; c < 2 * WELL_COLUMNS; ++c) {
        const ScreenCell& s = screen_model().cell[WELL_ROW_ON_SCREEN + row][WELL_COLUMN_ON_SCREEN + c];
        // A painted empty cell is not blank, since painting puts character 0x22 there even for
        // board value 0. This tells a row that was never drawn from one drawn as empty.
        if (s.ch != ' ' || s.attr.kind != 0 || attr_byte(s.attr) != 0x07) return false;
    }
    return true;
}

// Every cell of the screen row is the white square in its board cell's attribute.
void expect_screen_row_shows_board(int row) {
    SCOPED_TRACE("board row " + std::to_string(row));
    for (int j = 0; j < WELL_COLUMNS; ++j) {
        const ScreenCell* s = &screen_model().cell[WELL_ROW_ON_SCREEN + row][WELL_COLUMN_ON_SCREEN + 2 * j];
        const Cell v = board[row][j];
        EXPECT_EQ(s[0].ch, 0x22) << "column " << j;
        EXPECT_EQ(s[1].ch, 0x22) << "column " << j;
        // The halves of a square share one character code and differ in kind, 1 on the left and 3
        // on the right, so a row drawn one column off fails.
        EXPECT_EQ(s[0].attr.kind, 1) << "column " << j;
        EXPECT_EQ(s[1].attr.kind, 3) << "column " << j;
        // Compares the whole cell value, including the flag bits that row_picture drops.
        EXPECT_EQ(attr_byte(s[0].attr), v) << "column " << j;
        EXPECT_EQ(attr_byte(s[1].attr), v) << "column " << j;
    }
}

class LineClear : public ::testing::Test {
protected:
    // Derived suites inherit this. The flash suite calls reset a second time with its own script,
    // so reset has to overwrite all the state the tests depend on.
    void SetUp() override { reset(""); }

    // Starts virtual time afresh with the given keys script, an empty well and
    // the counters of a game at level 0 with no line cleared yet.
    static void reset(const char* script) {
        sim::load(script);
        // An empty cell is 0, so clearing the bytes empties the well.
        std::memset(board, 0, sizeof board);
        score = 0;
        hi_score = 50000;
        lines = 0;
        level = 0;
        lines_to_level = 5;
        fall_interval = 1000;
        keys_down = 0;
        keys_changed = 0;
        repeat_countdown = 1;
        tick_count = 0;
    }
};

TEST_F(LineClear, WithoutAFullRowNothingIsPaintedWaitedOrCounted) {
    set_bottom({
        "....3.....",
        "1.2222.333",
        "111111111.",
    });
    Cell before[WELL_ROWS][WELL_COLUMNS];
    std::memcpy(before, board, sizeof board);

    clear_lines();

    EXPECT_EQ(std::memcmp(before, board, sizeof board), 0);
    // Time still at 0 and no timer registration together show that the flash was not started.
    EXPECT_EQ(replay_now_ms(), 0);
    EXPECT_EQ(replay_registrations(), 0);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(lines_to_level, 5);
    for (int row = 0; row < WELL_ROWS; ++row) EXPECT_TRUE(row_untouched_on_screen(row)) << row;
    // The whole screen is blank, not just the well, so the counters were not printed either.
    for (int row = 0; row < SCREEN_ROWS; ++row) EXPECT_EQ(sim::row_text(row), std::string(80, ' ')) << row;
}

TEST_F(LineClear, OneRowAtLevelZeroScoresAHundredAndTheRowsAboveDrop) {
    set_bottom({
        "..55......",
        "1234567123",
    });
    con_set_color(0x08, 7);  // only the top row's text write sets 07h again

    clear_lines();

    // 0Fh is the 08h and 7 set above. It is still current because the move stopped before reaching
    // the top row.
    EXPECT_EQ(attr_byte(screen_model().current), 0x0F);
    EXPECT_EQ(score, 100);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(lines_to_level, 4);
    EXPECT_EQ(row_picture(19), "..55......");
    EXPECT_EQ(row_picture(18), "..........");
    expect_screen_row_shows_board(19);
    expect_screen_row_shows_board(18);
    // Row 18 takes over the empty row 17 and is redrawn, but row 17 itself would only turn from
    // empty to empty and is left alone.
    EXPECT_TRUE(row_untouched_on_screen(17));
    EXPECT_TRUE(row_untouched_on_screen(0));
    EXPECT_EQ(replay_now_ms(), 250);
    EXPECT_EQ(sim::row_text(10).substr(14, 10), "       100");
}

TEST_F(LineClear, TwoFullRowsAroundAPartialRowBothGoAndScoreAsTwo) {
    level = 2;
    set_bottom({
        "...6......",
        "7777777777",
        "1.1.1.1.1.",
        "2222222222",
    });

    clear_lines();

    // Two rows are worth 300 and level 2 doubles that. The partial rows stay, so there is no
    // tenfold bonus.
    EXPECT_EQ(score, 300 * 2);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(row_picture(19), "1.1.1.1.1.");
    EXPECT_EQ(row_picture(18), "...6......");
    for (int row = 0; row < 18; ++row) EXPECT_EQ(row_picture(row), "..........") << row;
    // The four rows that held cells are all redrawn, including 16 and 17, which are now empty.
    for (int row = 16; row < WELL_ROWS; ++row) expect_screen_row_shows_board(row);
}

struct PointsCase {
    std::int16_t level;
    // Holds pointers only, so the pictures must outlive the case, as string literals do.
    std::vector<RowPicture> rows;  // bottom rows of the well, the last one row 19
    std::int32_t points;
};

// A case's rows from the top, F full and P partial: with the level, its name,
// so that one can be picked with -R.
std::string rows_from_the_top(const PointsCase& c) {
    std::string rows;
    for (RowPicture p : c.rows) rows += std::strchr(p, '.') ? 'P' : 'F';
    return rows;
}

// Shows the case in test listings instead of dumping its bytes.
void PrintTo(const PointsCase& c, std::ostream* os) {
    *os << "level " << c.level << ", rows " << rows_from_the_top(c) << ", " << c.points << " points";
}

class LineClearPoints : public LineClear, public ::testing::WithParamInterface<PointsCase> {};

// Base points are 100, 300, 900 and 2000 for one to four rows. Four rows at level 8 give 2000 * 5
// = 10000, and 100000 if no cell is left. Two rows at level 3 that empty the well give 300 * 2 *
// 10 = 6000.
TEST_P(LineClearPoints, BaseByRowsTimesLevelFactorTimesTenForAnEmptiedWell) {
    const PointsCase& c = GetParam();
    level = c.level;
    // Places the rows as set_bottom does, which cannot be called here because it takes an
    // initializer list and the case holds a vector.
    int row = WELL_ROWS - static_cast<int>(c.rows.size());
    for (RowPicture p : c.rows) set_row(row++, p);

    clear_lines();

    EXPECT_EQ(score, c.points);
}

constexpr RowPicture FULL = "4444444444";
// The one gap keeps the row from being full, and the cells left in it rule out the bonus for an
// emptied well.
constexpr RowPicture PART = "44.4444444";

INSTANTIATE_TEST_SUITE_P(Cases, LineClearPoints,
                         ::testing::Values(
                             // Level factors: 1, 1, 2, 2, 3, 3, 4, 4, then 5 from level 8 on.
                             PointsCase{0, {PART, FULL}, 100}, PointsCase{1, {PART, FULL}, 100},
                             PointsCase{2, {PART, FULL}, 200}, PointsCase{3, {PART, FULL}, 200},
                             PointsCase{4, {PART, FULL}, 300}, PointsCase{5, {PART, FULL}, 300},
                             PointsCase{6, {PART, FULL}, 400}, PointsCase{7, {PART, FULL}, 400},
                             PointsCase{8, {PART, FULL}, 500}, PointsCase{23, {PART, FULL}, 500},
                             // Base points by the number of rows.
                             PointsCase{0, {PART, FULL, FULL, FULL}, 900},
                             PointsCase{8, {PART, FULL, FULL, FULL, FULL}, 10000},
                             // A partial row under the full ones: still cells left, no bonus.
                             PointsCase{8, {FULL, FULL, FULL, FULL, PART}, 10000},
                             // The clear empties the well.
                             PointsCase{8, {FULL, FULL, FULL, FULL}, 100000}, PointsCase{0, {FULL}, 1000},
                             PointsCase{3, {FULL, FULL}, 6000}),
                         [](const ::testing::TestParamInfo<PointsCase>& info) {
                             // Test names must be unique within the suite and the points are not
                             // part of them, so two cases may not share both level and row
                             // pattern.
                             return "level" + std::to_string(info.param.level) + "_" + rows_from_the_top(info.param);
                         });

TEST_F(LineClear, TheFifthLineOfALevelScoresWithTheOldLevel) {
    level = 1;
    lines = 9;
    lines_to_level = 1;
    fall_interval = 500;
    set_bottom({PART, FULL});

    clear_lines();

    // Level 2 has factor 2 and would give 200, so 100 shows that the points are worked out before
    // the lines raise the level.
    EXPECT_EQ(score, 100);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(lines, 10);
    EXPECT_EQ(lines_to_level, 5);
    EXPECT_EQ(fall_interval, 250);
}

TEST_F(LineClear, RowsUpToTheTopMoveDownAndRowZeroIsRewrittenAsText) {
    // Every row occupied; row 19 is the only full one.
    for (int row = 0; row < WELL_ROWS - 1; ++row) {
        char picture[WELL_COLUMNS + 1] = "..........";
        // One cell per row, with column and colour both moving on from row to row, so a row that
        // drops too far or not at all is noticed. Row 12 has a '6' in column 2.
        picture[row % WELL_COLUMNS] = static_cast<char>('1' + row % 7);
        set_row(row, picture);
    }
    set_row(19, FULL);
    std::string before[WELL_ROWS];
    // Taken before the call, because clear_lines moves the rows within the same board.
    for (int row = 0; row < WELL_ROWS; ++row) before[row] = row_picture(row);
    con_set_color(0x08, 7);  // only the top row's text write sets 07h again

    clear_lines();

    for (int row = 1; row < WELL_ROWS; ++row) {
        EXPECT_EQ(row_picture(row), before[row - 1]) << row;
        expect_screen_row_shows_board(row);
    }
    EXPECT_EQ(row_picture(0), "..........");
    expect_screen_row_shows_board(0);
    EXPECT_EQ(attr_byte(screen_model().current), 0x07);
    EXPECT_EQ(score, 100);
}

TEST_F(LineClear, AFullTopRowIsEmptiedByTheTextWrite) {
    set_row(0, FULL);
    // Cells in every lower row keep the well from being emptied, so the score stays at 100.
    for (int row = 1; row < WELL_ROWS; ++row) set_row(row, PART);
    con_set_color(0x08, 7);

    clear_lines();

    EXPECT_EQ(row_picture(0), "..........");
    for (int row = 1; row < WELL_ROWS; ++row) {
        EXPECT_EQ(row_picture(row), PART) << row;
        // Nothing lies above row 0 to move down, so the rows below it are neither changed nor
        // redrawn.
        EXPECT_TRUE(row_untouched_on_screen(row)) << row;
    }
    expect_screen_row_shows_board(0);
    EXPECT_EQ(attr_byte(screen_model().current), 0x07);
    EXPECT_EQ(score, 100);
}

// The screen's attribute bytes at each dump of a run of clear_lines.
struct Dump {
    long time;
    std::array<std::string, SCREEN_ROWS> attrs;
    // Two hex digits per column, so column 32 is read from characters 64 and 65. If the dump had
    // no line for the row, its string is empty and substr throws for the well's columns.
    int attr(int row, int column) const { return std::stoi(attrs[row].substr(2 * column, 2), nullptr, 16); }
};

std::vector<Dump> parse_dumps(const std::string& out) {
    std::vector<Dump> dumps;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // A line starting with "@ " opens a new dump, and the "attr " lines after it fill that
        // dump's rows. Other lines, and attributes before the first dump, are skipped.
        if (line.rfind("@ ", 0) == 0) {
            dumps.push_back({std::stol(line.substr(2)), {}});
        } else if (line.rfind("attr ", 0) == 0 && !dumps.empty()) {
            std::istringstream fields(line.substr(5));
            int row;
            std::string hex;
            fields >> row >> hex;
            // at() throws on a row number outside the screen instead of writing past the array.
            dumps.back().attrs.at(row) = hex;
        }
    }
    return dumps;
}

// Runs clear_lines with dumps in the middle of every flash phase; returns them.
std::vector<Dump> clear_lines_with_dumps() {
    std::FILE* out = std::tmpfile();
    // Must come before clear_lines, since the dumps are written while it runs.
    sim::set_output(out);
    clear_lines();
    // Restored before the file is closed, so the simulator is not left with a closed stream.
    sim::set_output(stdout);
    std::string text;
    // The same stream was just written to, and C requires a flush or a reposition before reading
    // from it. This does that and returns to the start.
    std::rewind(out);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    std::fclose(out);
    return parse_dumps(text);
}

constexpr const char* FLASH_DUMPS = "at 25 dump\nat 75 dump\nat 125 dump\nat 175 dump\nat 225 dump\n";

class LineClearFlash : public LineClear, public ::testing::WithParamInterface<const char*> {};

TEST_P(LineClearFlash, FivePhasesOfFiftyMillisecondsWhateverKeysAreHeld) {
    // The key commands follow the dump commands, so the combined script is not in time order: a
    // key at 5 comes after the dump at 225.
    reset((std::string(FLASH_DUMPS) + GetParam()).c_str());
    set_bottom({
        "1234567123",
        "..1.......",
        "7654321765",
    });

    const std::vector<Dump> dumps = clear_lines_with_dumps();

    // Five phases of 50 ms, the same for every key script: keys neither shorten nor prolong the
    // flash.
    EXPECT_EQ(replay_now_ms(), 250);
    EXPECT_FALSE(replay_timer_registered());
    ASSERT_EQ(dumps.size(), 5u);
    // Combined with the cell's colour, which is at most 7 and so does not overlap these bits.
    // Colour 3 shows as 23h, 2Bh, 03h, 0Bh and 23h again.
    const std::uint8_t phase_flags[] = {0x20, 0x28, 0x00, 0x08, 0x20};
    const char* full_rows[] = {"1234567123", "7654321765"};
    const int full_row_numbers[] = {17, 19};
    for (int phase = 0; phase < 5; ++phase) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        const Dump& d = dumps[phase];
        EXPECT_EQ(d.time, 25 + 50 * phase);
        for (int k = 0; k < 2; ++k) {
            const int row = full_row_numbers[k];
            for (int c = 0; c < 2 * WELL_COLUMNS; ++c) {
                // Two screen columns per cell: columns 4 and 5 both belong to the third cell.
                const int color = full_rows[k][c / 2] - '0';
                EXPECT_EQ(d.attr(WELL_ROW_ON_SCREEN + row, WELL_COLUMN_ON_SCREEN + c), phase_flags[phase] | color)
                    << "row " << row << " column " << c;
            }
        }
        // The partial row between them is not painted.
        for (int c = 0; c < 2 * WELL_COLUMNS; ++c)
            EXPECT_EQ(d.attr(WELL_ROW_ON_SCREEN + 18, WELL_COLUMN_ON_SCREEN + c), 0x07);
    }
    // Two rows at level 0. The partial row that drops to row 19 rules out the bonus.
    EXPECT_EQ(score, 300);
    EXPECT_EQ(row_picture(19), "..1.......");
}

// Each text is appended straight to FLASH_DUMPS, so every command needs its own newline. The key
// times, 0 to 201, all fall within the 250 ms of the flash.
INSTANTIATE_TEST_SUITE_P(Keys, LineClearFlash,
                         ::testing::Values("",                                     // no key
                                           "at 60 down left\n",                    // held from mid-phase
                                           "at 0 down down\n",                     // repeats every tick
                                           "at 5 down q\n",                        // Q: an event each tick
                                           "at 30 down space\nat 133 up space\n",  // press and release
                                           "at 12 down right\nat 14 other\nat 201 down up\n"));

}  // namespace
