// Helpers for scenario tests of whole games: script lines, the well as a
// picture of letters, and text fields of a dump by screen column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/engine/pieces.h"
#include "game/scenario/sim_runner.h"

namespace game {

// Space pressed at 0 ends the title at once; it comes up during the first
// curtain row. The opening curtain then writes well row k at 50 (k + 1) ms,
// the game starts at 1000 ms and the first piece enters after the 250 ms pause.
inline const std::string START = "at 0 down space\nat 10 up space\n";
inline constexpr long GAME_START = 1000;
inline constexpr long FIRST_SPAWN = 1250;

inline std::string at(long t, const std::string& what) { return "at " + std::to_string(t) + " " + what + "\n"; }
inline std::string press(long t, const std::string& keys) { return at(t, "down " + keys); }
inline std::string release(long t, const std::string& keys) { return at(t, "up " + keys); }
inline std::string tap(long t, const std::string& keys) { return press(t, keys) + release(t + 10, keys); }
inline std::string dump(long t) { return at(t, "dump"); }
inline std::string end(long t) { return at(t, "end"); }
inline std::string calendar(long seconds) { return "time " + std::to_string(seconds) + "\n"; }

// One letter per board cell, from the attribute of its first screen column:
// '.' empty, '#' closed well, the piece letter for a piece cell, '?' anything
// else, '!' when the two columns of the cell differ.
inline char cell_letter(int attr) {
    switch (attr) {
    case 0x00: return '.';
    case 0x0F: return '#';
    case 0x2E: return 'O';
    case 0x2A: return 'I';
    case 0x2B: return 'S';
    case 0x2C: return 'Z';
    case 0x2F: return 'L';
    case 0x29: return 'J';
    case 0x2D: return 'T';
    default: return '?';
    }
}

inline char board_letter(const SimDump& d, int row, int column) {
    const int sr = row + 3, sc = 32 + 2 * column;
    if (d.attr(sr, sc) != d.attr(sr, sc + 1)) return '!';
    return cell_letter(d.attr(sr, sc));
}

// 21 lines of 10 letters: the opening row (board row -1; only columns 3 to 6
// show, the rest are blanks), then board rows 0 to 19.
inline std::string well(const SimDump& d) {
    std::string s = "   ";
    for (int j = 3; j <= 6; ++j) {
        const int sc = 32 + 2 * j;
        s += d.attr(2, sc) != d.attr(2, sc + 1) ? '!' : cell_letter(d.attr(2, sc));
    }
    s += "   \n";
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 10; ++j) s += board_letter(d, i, j);
        s += '\n';
    }
    return s;
}

// A well picture from its rows: the opening row's 4 gap letters, then 20 rows;
// rows not given are empty ('.').
inline std::string picture(const std::string& opening, const std::vector<std::string>& rows) {
    std::string s = "   " + opening + "   \n";
    for (int i = 0; i < 20; ++i) s += (i < static_cast<int>(rows.size()) ? rows[i] : "..........") + "\n";
    return s;
}
// The same with the given rows at the bottom of the well.
inline std::string bottom(const std::string& opening, const std::vector<std::string>& rows) {
    std::vector<std::string> all(20 - rows.size(), "..........");
    all.insert(all.end(), rows.begin(), rows.end());
    return picture(opening, all);
}

// Script for the piece that entered at `spawn`: `shift` columns of taps (one
// every 20 ms from spawn + 10, negative to the left), then Down held until the
// piece locks after `drops` rows. A held Down drops one row per tick and locks
// at the tick after the landing; Down comes up 5 ms after the lock. Returns the
// time of the lock; with no full row the next piece enters 250 ms later.
inline long drop_piece(std::string& script, long spawn, int shift, int drops) {
    long t = spawn + 10;
    const std::string key = shift < 0 ? "left" : "right";
    for (int i = 0; i < (shift < 0 ? -shift : shift); ++i, t += 20) script += tap(t, key);
    script += press(t, "down");
    const long lock = t + 10L * drops;
    script += release(lock + 5, "down");
    return lock;
}
inline constexpr long ENTRY_PAUSE = 250;

// Each piece as it enters (board row -1 through the gap, columns 3 to 6, and
// board row 0) and as the next-piece box shows it (columns 58 to 69 of rows
// 5 and 6), by index into piece_shapes.
struct PieceLook {
    char letter;
    const char* opening;
    const char* row0;
    const char* preview;
};
inline const PieceLook piece_looks[7] = {
    {'O', ".OO.", "....OO....", "....OOOO....\n....OOOO....\n"},
    {'I', "....", "...IIII...", "..IIIIIIII..\n............\n"},
    {'S', ".SS.", "...SS.....", ".....SSSS...\n...SSSS.....\n"},
    {'Z', "ZZ..", "....ZZ....", "...ZZZZ.....\n.....ZZZZ...\n"},
    {'L', "LLL.", "...L......", "...LLLLLL...\n...LL.......\n"},
    {'J', "JJJ.", ".....J....", "...JJJJJJ...\n.......JJ...\n"},
    {'T', "TTT.", "....T.....", "...TTTTTT...\n.....TT.....\n"},
};

// Characters of screen columns [column, column + width) of a row, as UTF-8.
// Every character outside ASCII and the half-width katakana takes two columns.
inline std::string columns(const SimDump& d, int row, int column, int width) {
    const std::string& t = d.rows[row];
    std::string out;
    int col = 0;
    for (std::size_t i = 0; i < t.size();) {
        const unsigned char b = static_cast<unsigned char>(t[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t cp = b < 0x80 ? b : b < 0xE0 ? (b & 0x1F) : b < 0xF0 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len && i + k < t.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
        const int w = (cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F)) ? 1 : 2;
        if (col >= column && col < column + width) out += t.substr(i, len);
        col += w;
        i += len;
    }
    return out;
}

// Without leading and trailing spaces, full-width ones included.
inline std::string trimmed(std::string s) {
    const std::string wide = "\u3000";
    for (;;) {
        if (!s.empty() && s.front() == ' ')
            s.erase(0, 1);
        else if (s.rfind(wide, 0) == 0)
            s.erase(0, wide.size());
        else if (!s.empty() && s.back() == ' ')
            s.pop_back();
        else if (s.size() >= wide.size() && s.compare(s.size() - wide.size(), wide.size(), wide) == 0)
            s.erase(s.size() - wide.size());
        else
            return s;
    }
}

struct Panel {
    std::string score, hi_score, level, lines, to_go;
};
inline Panel panel(const SimDump& d) {
    return {trimmed(columns(d, 10, 14, 10)), trimmed(columns(d, 13, 14, 10)), trimmed(columns(d, 16, 18, 6)),
            trimmed(columns(d, 18, 18, 6)), trimmed(columns(d, 20, 18, 6))};
}

// The next-piece box's two preview rows, columns 58 to 69, one letter per
// screen column: '.' for a space, the cell letter under a white square, '?'
// for any other character.
inline std::string preview(const SimDump& d) {
    std::string s;
    for (int r = 5; r <= 6; ++r) {
        for (int c = 58; c < 70;) {
            const std::string one = columns(d, r, c, 1);
            if (one == " ") {
                s += '.';
                c += 1;
            } else if (one == "\u25A1") {
                s += cell_letter(d.attr(r, c));
                s += cell_letter(d.attr(r, c + 1));
                c += 2;
            } else {
                s += '?';
                c += 1;
            }
        }
        s += '\n';
    }
    return s;
}

// The dump taken at time t (the first one printed with that header).
inline const SimDump* dump_at(const SimRun& r, long t) {
    for (const SimDump& d : r.dumps)
        if (d.time == t) return &d;
    return nullptr;
}

// The first calendar time whose generator sequence begins with `pieces`.
inline long calendar_for(const std::vector<int>& pieces) {
    for (long t = 0;; ++t) {
        rng_seed(static_cast<std::uint32_t>(t));
        bool match = true;
        for (int p : pieces) match = match && random_piece() == p;
        if (match) return t;
    }
}

// The generator's first n pieces from calendar time t.
inline std::vector<int> sequence_for(long t, int n) {
    rng_seed(static_cast<std::uint32_t>(t));
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(random_piece());
    return out;
}

}  // namespace game
