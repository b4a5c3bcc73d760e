#include "soak/player.h"

#include <cstring>

#include "game/console/screen_model.h"
#include "game/engine/counters.h"
#include "game/engine/pieces.h"
#include "game/engine/well.h"
#include "game/input/keys.h"

namespace soak {
namespace {

// Where the well's cells are on the screen: board row 0 on screen row 3,
// column x on screen columns 32 + 2x and the one after.
constexpr int WELL_SCREEN_ROW = 3;
constexpr int WELL_SCREEN_COLUMN = 32;

// A game ends by Q after this many pieces or at this level.
constexpr int PIECES_PER_GAME = 600;
constexpr int LAST_LEVEL = 20;
// Turns that do not take (against the stack) before the player settles for
// the way the piece stands.
constexpr int TURN_TRIES = 6;

// A piece's cells, moved to the top-left corner: bit 4y + x of a 4 x 4 square.
struct Shape {
    std::uint16_t mask = 0;
    int width = 0, height = 0;
    bool has(int x, int y) const { return (mask >> (4 * y + x)) & 1; }
};

Shape normalized(const bool cells[4][4]) {
    int min_x = 4, min_y = 4, max_x = -1, max_y = -1;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (cells[y][x]) {
                if (x < min_x) min_x = x;
                if (y < min_y) min_y = y;
                if (x > max_x) max_x = x;
                if (y > max_y) max_y = y;
            }
    Shape s;
    if (max_x < 0) return s;
    s.width = max_x - min_x + 1;
    s.height = max_y - min_y + 1;
    for (int y = min_y; y <= max_y; ++y)
        for (int x = min_x; x <= max_x; ++x)
            if (cells[y][x]) s.mask = static_cast<std::uint16_t>(s.mask | 1u << (4 * (y - min_y) + (x - min_x)));
    return s;
}

Shape shape_of(const PieceMatrix& m) {
    bool cells[4][4];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) cells[y][x] = m.cell[y + 1][x + 1] != 0;
    return normalized(cells);
}

Shape turned_left(const Shape& s) {
    bool cells[4][4] = {};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.has(x, y)) cells[s.width - 1 - x][y] = true;
    return normalized(cells);
}

using Well = bool[WELL_ROWS][WELL_COLUMNS];

bool fits(const Well& w, const Shape& s, int x0, int y0) {
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.has(x, y) && (y0 + y >= WELL_ROWS || w[y0 + y][x0 + x])) return false;
    return true;
}

// The usual weights for a one-piece look-ahead: height, cleared rows, holes
// and unevenness.
double rate(const Well& w, const Shape& s, int x0) {
    if (!fits(w, s, x0, 0)) return -1e9;
    int y0 = 0;
    while (fits(w, s, x0, y0 + 1)) ++y0;
    Well after;
    std::memcpy(after, w, sizeof after);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.has(x, y)) after[y0 + y][x0 + x] = true;
    // The well once the full rows are gone.
    Well left = {};
    int cleared = 0;
    for (int y = WELL_ROWS - 1, to = WELL_ROWS - 1; y >= 0; --y) {
        bool full = true;
        for (int x = 0; x < WELL_COLUMNS; ++x) full = full && after[y][x];
        if (full)
            ++cleared;
        else
            std::memcpy(left[to--], after[y], sizeof left[0]);
    }
    int heights[WELL_COLUMNS] = {};
    int holes = 0;
    for (int x = 0; x < WELL_COLUMNS; ++x) {
        int y = 0;
        while (y < WELL_ROWS && !left[y][x]) ++y;
        heights[x] = WELL_ROWS - y;
        for (; y < WELL_ROWS; ++y) holes += !left[y][x];
    }
    int total = 0, bumps = 0;
    for (int x = 0; x < WELL_COLUMNS; ++x) {
        total += heights[x];
        if (x > 0) bumps += heights[x] > heights[x - 1] ? heights[x] - heights[x - 1] : heights[x - 1] - heights[x];
    }
    return -0.51 * total + 0.76 * cleared - 0.36 * holes - 0.18 * bumps;
}

struct Player {
    int games_to_play = 0;
    int games_started = 0;
    bool in_game = false;
    bool quitting = false;  // this game ends by Q
    int pieces = 0;
    bool have_piece = false;
    Shape target;
    int target_x = 0;
    int turn_tries = 0;
    KeyBits last_turn = KEY_SPACE;
    KeyBits keys = 0;
};

Player player;

void set_key(std::uint8_t* matrix, KeyBits keys) {
    for (const KeyPosition& p : key_positions)
        if (keys & p.key) matrix[p.byte] = static_cast<std::uint8_t>(matrix[p.byte] | p.mask);
}

void settled_well(Well& w) {
    for (int y = 0; y < WELL_ROWS; ++y)
        for (int x = 0; x < WELL_COLUMNS; ++x) w[y][x] = board[y][x] != 0;
}

// The best column for the piece standing as `s`, and its rating.
int best_column(const Well& w, const Shape& s, double& rating) {
    int best = 0;
    rating = -2e9;
    for (int x = 0; x + s.width <= WELL_COLUMNS; ++x) {
        const double r = rate(w, s, x);
        if (r > rating) {
            rating = r;
            best = x;
        }
    }
    return best;
}

void plan() {
    Well w;
    settled_well(w);
    Shape s = shape_of(cur_piece);
    double best = -3e9;
    for (int turn = 0; turn < 4; ++turn, s = turned_left(s)) {
        double rating = 0;
        const int x = best_column(w, s, rating);
        if (rating > best) {
            best = rating;
            player.target = s;
            player.target_x = x;
        }
    }
}

// Where the falling piece stands, from the screen: the cells shown in the well
// that the board does not hold. False when the screen does not show the piece
// as it stands now (between a move and the next paint).
bool locate(const Shape& s, int& x0, int& y0) {
    const ScreenModel& m = screen_model();
    bool shown[WELL_ROWS][WELL_COLUMNS];
    int count = 0, lowest = -1;
    for (int y = 0; y < WELL_ROWS; ++y)
        for (int x = 0; x < WELL_COLUMNS; ++x) {
            const ScreenCell& c = m.cell[WELL_SCREEN_ROW + y][WELL_SCREEN_COLUMN + 2 * x];
            shown[y][x] = attr_byte(c.attr) != 0 && board[y][x] == 0;
            if (shown[y][x]) {
                ++count;
                lowest = y;
            }
        }
    if (lowest < 0) return false;
    int first_x = 0;
    while (!shown[lowest][first_x]) ++first_x;
    int shape_first_x = 0;
    while (!s.has(shape_first_x, s.height - 1)) ++shape_first_x;
    x0 = first_x - shape_first_x;
    y0 = lowest - (s.height - 1);
    int matched = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (!s.has(x, y) || y0 + y < 0) continue;
            const int bx = x0 + x, by = y0 + y;
            if (bx < 0 || bx >= WELL_COLUMNS || !shown[by][bx]) return false;
            ++matched;
        }
    return matched == count;
}

KeyBits steer() {
    const Shape now = shape_of(cur_piece);
    if (now.mask != player.target.mask) {
        if (++player.turn_tries <= TURN_TRIES) {
            // Up and Space in turn: each read is a fresh press of a turn key.
            player.last_turn = player.last_turn == KEY_UP ? KEY_SPACE : KEY_UP;
            return player.last_turn;
        }
        Well w;
        settled_well(w);
        double rating = 0;
        player.target = now;
        player.target_x = best_column(w, now, rating);
    }
    int x = 0, y = 0;
    if (!locate(now, x, y)) return player.keys;
    if (x > player.target_x) return KEY_LEFT;
    if (x < player.target_x) return KEY_RIGHT;
    return KEY_DOWN;
}

}  // namespace

void player_start(int games) {
    player = Player{};
    player.games_to_play = games;
}

void player_game_starts() {
    ++player.games_started;
    player.in_game = true;
    player.quitting = false;
    player.pieces = 0;
    player.have_piece = false;
}

void player_game_ends() {
    player.in_game = false;
    player.have_piece = false;
}

void player_new_piece() {
    ++player.pieces;
    if (player.pieces > PIECES_PER_GAME || level >= LAST_LEVEL) player.quitting = true;
    player.have_piece = true;
    player.turn_tries = 0;
    plan();
}

void player_keys(std::uint8_t* matrix) {
    std::memset(matrix, 0, KEY_MATRIX_BYTES);
    KeyBits keys = 0;
    if (!player.in_game)
        keys = player.games_started < player.games_to_play ? KEY_SPACE : KEY_Q;
    else if (player.quitting)
        keys = KEY_Q;
    else if (player.have_piece)
        keys = steer();
    player.keys = keys;
    set_key(matrix, keys);
}

}  // namespace soak
