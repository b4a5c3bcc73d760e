// The old machine's text screen as pixels: the console model's 80x25 cells,
// 8x16 pixels each, in a 640x400 RGBA buffer that a front end shows as it is.
// It knows no window system; it only fills the buffer and says what changed.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "game/console/cell_view.h"
#include "game/console/screen_model.h"

inline constexpr int GLYPH_WIDTH = 8;
inline constexpr int GLYPH_HEIGHT = 16;
inline constexpr int PIXEL_WIDTH = SCREEN_COLUMNS * GLYPH_WIDTH;  // 640
inline constexpr int PIXEL_HEIGHT = SCREEN_ROWS * GLYPH_HEIGHT;   // 400

// One pixel as four bytes in memory: red, green, blue, alpha (SDL's
// SDL_PIXELFORMAT_RGBA32, a canvas's ImageData).
using Rgba = std::uint32_t;

inline constexpr Rgba rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if constexpr (std::endian::native == std::endian::little)
        return Rgba{r} | Rgba{g} << 8 | Rgba{b} << 16 | Rgba{0xFF} << 24;
    else
        return Rgba{r} << 24 | Rgba{g} << 16 | Rgba{b} << 8 | Rgba{0xFF};
}

// The colour of a colour number (bit 0 blue, bit 1 red, bit 2 green), plain
// or bright. Colour 0 plain is the background.
Rgba palette_colour(std::uint8_t colour, bool bright);

// The pixel rows that a set of text rows (bit r for row r) covers, from the
// first changed row to the last.
struct PixelRows {
    int first;
    int count;  // 0 for no rows
};
PixelRows pixel_rows(std::uint32_t text_rows);

class PixelScreen {
public:
    // All background; the first update draws every cell.
    PixelScreen();

    // Draws again every cell whose look changed since the last update and
    // returns the text rows it drew in (bit r for row r); 0 when none.
    std::uint32_t update(const ScreenModel& model);

    // Makes the next update draw every cell, for a buffer whose contents
    // were lost or written over.
    void invalidate();

    // PIXEL_WIDTH * PIXEL_HEIGHT pixels, row after row from the top.
    const Rgba* pixels() const { return pixels_.data(); }
    Rgba* pixels() { return pixels_.data(); }

private:
    void draw_cell(int row, int column, std::uint32_t look);

    std::vector<Rgba> pixels_;
    std::uint32_t shown_[SCREEN_ROWS][SCREEN_COLUMNS];  // look of each cell as drawn
    bool valid_ = false;                                // shown_ is what the buffer holds
    std::uint32_t revision_ = 0;                        // model revision last drawn
};
