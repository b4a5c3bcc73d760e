/*
 * Keeps a pixel picture of the text screen, redrawing just the cells that changed. update packs
 * what a cell shows into a 32-bit look, compares it with the look last drawn there and has
 * draw_cell paint the cell if they differ. An unchanged model revision skips the whole scan,
 * unless invalidate has forced a full repaint. The row bits that update returns can go to
 * pixel_rows, which gives the band of the buffer they span.
 */
#include "shared/pixels/pixel_screen.h"

#include <algorithm>
#include <bit>

#include "shared/pixels/glyphs.h"

namespace {

// Look of a cell as drawn: two cells with the same look show the same pixels.
// A blank cell (nothing visible) is 0 whatever its character and attribute.
constexpr std::uint32_t BLANK = 0;
// Keeps a visible cell apart from BLANK even when its glyph number and style are both 0.
constexpr std::uint32_t VISIBLE = 1u << 31;
constexpr std::uint32_t CURSOR = 1u << 30;
constexpr int STYLE_SHIFT = 16;  // the cell view's style in bits 16-23
constexpr std::uint32_t GLYPH_MASK = 0xFFFF;
// The highest is 0x100 + 2 * 8835 + 1 = 17927, which fits GLYPH_MASK.
constexpr std::uint32_t FULL_BASE = 0x100;  // glyph numbers from here: halves of full-width glyphs

constexpr std::uint8_t PLAIN_LEVEL = 0xAA;
constexpr std::uint8_t BRIGHT_LEVEL = 0xFF;
constexpr std::uint8_t BRIGHT_BLACK = 0x55;
constexpr std::uint8_t CURSOR_COLOUR = 7;
constexpr int CURSOR_FIRST_LINE = 14;  // the cursor is an underline over the cell's last lines

std::uint32_t look_of(const ScreenModel& model, int row, int column) {
    const CellView view = cell_view(model, row, column);
    std::uint32_t glyph = view.ch;
    bool blank = view.blank;
    if (view.place != CellPlace::single) {
        const int index = full_glyph_index(view.first, view.second);
        if (index < 0) {
            glyph = ' ';  // a character the font lacks shows as a space
            blank = blank || shows_nothing(view.attr, true);
        } else {
            // Even numbers are left halves, odd ones right: the code 21h 21h has index 0 and gives
            // 0x100 and 0x101.
            glyph = FULL_BASE + 2 * static_cast<std::uint32_t>(index) + (view.place == CellPlace::pair_second);
        }
    }
    const bool cursor = model.cursor_shown && model.cursor_row == row && model.cursor_column == column;
    // Character and style are dropped here, so changing them in a cell that stays blank causes no
    // redraw; the cursor still shows.
    if (blank) return cursor ? CURSOR : BLANK;
    return VISIBLE | (cursor ? CURSOR : 0) | std::uint32_t{view.style} << STYLE_SHIFT | glyph;
}

std::uint8_t glyph_line(std::uint32_t glyph, int y) {
    if (glyph < FULL_BASE) return HALF_GLYPHS[glyph][y];
    const std::uint16_t bits = FULL_GLYPHS[(glyph - FULL_BASE) >> 1][y];
    return static_cast<std::uint8_t>(glyph & 1 ? bits : bits >> 8);
}

}  // namespace

Rgba palette_colour(std::uint8_t colour, bool bright) {
    const std::uint8_t on = bright ? BRIGHT_LEVEL : PLAIN_LEVEL;
    // Bright black is grey, so that it stands out from the background; other bright colours keep
    // their missing channels at 0.
    const std::uint8_t off = bright && (colour & 7) == 0 ? BRIGHT_BLACK : 0;
    return rgba(colour & 2 ? on : off, colour & 4 ? on : off, colour & 1 ? on : off);
}

PixelRows pixel_rows(std::uint32_t text_rows) {
    if (text_rows == 0) return {0, 0};
    const int first = std::countr_zero(text_rows);
    // Rows 2 and 5 (0x24) give {32, 64}: the untouched rows between are included.
    const int last = 31 - std::countl_zero(text_rows);
    return {first * GLYPH_HEIGHT, (last - first + 1) * GLYPH_HEIGHT};
}

PixelScreen::PixelScreen() : pixels_(static_cast<std::size_t>(PIXEL_WIDTH) * PIXEL_HEIGHT, palette_colour(0, false)) {}

void PixelScreen::invalidate() { valid_ = false; }

std::uint32_t PixelScreen::update(const ScreenModel& model) {
    if (valid_ && model.revision == revision_) return 0;
    std::uint32_t drawn = 0;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const std::uint32_t look = look_of(model, row, column);
            // valid_ stays false for the whole first pass, so shown_, which the constructor leaves
            // unset, is written before it is read.
            if (valid_ && look == shown_[row][column]) continue;
            draw_cell(row, column, look);
            shown_[row][column] = look;
            drawn |= 1u << row;
        }
    }
    valid_ = true;
    revision_ = model.revision;
    return drawn;
}

void PixelScreen::draw_cell(int row, int column, std::uint32_t look) {
    const auto style = static_cast<std::uint8_t>(look >> STYLE_SHIFT);
    const std::uint8_t colour = style & 0x07;
    const bool reverse = style & FLAG_REVERSE;
    const bool bright = style & FLAG_BRIGHT;
    const Rgba background = palette_colour(0, false);
    const Rgba ink = palette_colour(colour, bright);
    const Rgba cursor_ink = palette_colour(CURSOR_COLOUR, false);
    Rgba* out = pixels_.data() + static_cast<std::size_t>(row) * GLYPH_HEIGHT * PIXEL_WIDTH + column * GLYPH_WIDTH;
    for (int y = 0; y < GLYPH_HEIGHT; ++y, out += PIXEL_WIDTH) {
        if ((look & CURSOR) && y >= CURSOR_FIRST_LINE) {
            std::fill(out, out + GLYPH_WIDTH, cursor_ink);
            continue;
        }
        // A blank look has style 0 as well, so the cell is cleared to background.
        std::uint8_t bits = look & VISIBLE ? glyph_line(look & GLYPH_MASK, y) : 0;
        if (reverse) bits = static_cast<std::uint8_t>(~bits);
        for (int x = 0; x < GLYPH_WIDTH; ++x) out[x] = bits & (0x80 >> x) ? ink : background;
    }
}
