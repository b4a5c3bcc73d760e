// Shows the console's screen model in a terminal: the bytes that bring the
// terminal from what it last showed to what the model holds now, as one frame
// inside synchronized output (DEC mode 2026) unless the terminal is known not
// to have it. Only the columns that changed are written, in the order and
// with the cursor movements and attribute changes that take the fewest bytes:
// the cursor is moved only where it is not already, the attribute sent only
// where it changes, and a run of blanks may be erased in place.
//
// The 80 x 25 model is centred in a larger terminal and shown whole in 80 x 24
// (without its last row, where the game draws nothing); a smaller terminal
// gets a short message instead until it is large enough.
//
// Look: colour numbers are the old machine's (bit 0 blue, bit 1 red, bit 2
// green) on the terminal's eight colours, colour 7 being the terminal's own
// foreground. Flag 08h is reverse video (a square becomes a solid block),
// flag 20h the bright form of the colour; other flags do not show. Colour 0
// without flags does not show at all.
//
// A full-width character always covers exactly two columns. East Asian
// ambiguous-width characters (such as the white square) are drawn narrow or
// wide depending on the terminal: once its choice is known they are followed
// by a space where it draws them narrow; until then each one is written over
// two spaces and the cursor is placed after it explicitly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/console/screen_model.h"

enum class AmbiguousWidth : std::uint8_t { unknown, narrow, wide };

// How many columns a terminal gives a character: always two, always one, or
// one or two depending on the terminal's setting.
enum class GlyphWidth : std::uint8_t { wide, narrow, ambiguous };
GlyphWidth glyph_width(char32_t c);

class Display {
public:
    static constexpr int MIN_ROWS = SCREEN_ROWS - 1;
    static constexpr int MIN_COLUMNS = SCREEN_COLUMNS;

    Display();

    // The terminal's size in rows and columns; the next frame draws everything.
    void resize(int rows, int columns);
    // Whether the terminal is too small to show the model: a message shows instead.
    bool too_small() const { return rows_ < MIN_ROWS || columns_ < MIN_COLUMNS; }
    // What the terminal shows is unknown (a fresh alternate screen, after a
    // stop): the next frame clears it and draws everything.
    void invalidate();
    void set_ambiguous_width(AmbiguousWidth width) { ambiguous_ = width; }
    // Whether frames are bracketed by synchronized output (on at first).
    void set_synchronized(bool on) { synchronized_ = on; }

    // Appends the frame for model to out; appends nothing when the terminal
    // already shows it.
    void frame(const ScreenModel& model, std::string& out);

    // A line of the front end's own, outside the console model, appended to
    // out: on the terminal's first row below the model where it has one,
    // else centred over the model's second row, above the well (on the last
    // row while the terminal is too small). ASCII text only.
    void banner(const std::string& text, std::string& out);
    // The banner goes: the next frame draws what it covered as the model has it.
    void clear_banner();

    // The text of the columns that differ from what the last frame drew (or,
    // where the terminal has no room, passed by), one line per changed row,
    // top to bottom, from the row's start where only blanks come before,
    // trailing spaces removed: what the player has not seen yet.
    std::string unseen_text(const ScreenModel& model) const;

private:
    void pass_by(const ScreenModel& model, int from_row);

    // A terminal position counted from 0; -1 where it is not known.
    struct Position {
        int row = -1;
        int column = -1;
    };
    // Changed columns of one model row, side by side: [first, end).
    struct Run {
        int row;
        int first;
        int end;
        int style;  // the style its first column needs; -1: blank, any style without reverse
        bool done;
    };

    void too_small_frame(std::string& out);
    void find_runs(const ScreenModel& model, int row);
    int cheapest_run(Position from, std::size_t& cost) const;  // -1 when all are drawn
    std::size_t cost_after(Position from) const;
    void draw_run(const ScreenModel& model, const Run& run, std::string& out);
    void draw_blanks(int row, int x, int count, bool last_in_run, std::string& out);
    void move_to(int row, int column, std::string& out);  // terminal position
    void set_style(std::uint8_t style, std::string& out);
    void put_unit(const ScreenModel& model, int row, int column, int width, std::string& out);
    void erase_banner_row(std::string& out);

    int rows_ = MIN_ROWS;
    int columns_ = MIN_COLUMNS;
    int top_ = 0;   // terminal row of model row 0
    int left_ = 0;  // terminal column of model column 0
    int shown_rows_ = MIN_ROWS;
    bool redraw_ = true;
    bool small_shown_ = false;
    bool synchronized_ = true;
    AmbiguousWidth ambiguous_ = AmbiguousWidth::unknown;

    // What the terminal shows, per model column, in the form two columns that
    // look alike share (see look_key in display.cpp).
    std::uint32_t shown_[SCREEN_ROWS][SCREEN_COLUMNS];
    std::vector<Run> runs_;  // of the frame being made
    // Where the model's cursor goes at the end of the frame; -1 row: hidden.
    Position final_cursor_;
    // The banner's terminal row where it is outside the model, to be erased
    // once the banner goes; -1 where it is over the model or not shown.
    int banner_row_ = -1;
    int banner_column_ = 0;
    int banner_length_ = 0;
    bool erase_banner_ = false;

    // The terminal's state as far as it is known.
    Position cursor_;
    int style_ = -1;  // the style in force; -1 unknown
    int cursor_visible_ = -1;
};
