// The program's icon, drawn with the game's own pixels: blocks of the pieces
// painted into the console as the well paints them, shown by the pixel
// screen, and cut out cell by cell. Empty cells are transparent; each pixel is
// scaled up to a whole square, so the picture stays as crisp as the screen.
//
// usage: make_icon SIZE OUTPUT.pam   (SIZE: 32, or 64 times 1 to 8: 64, 128, 192, 256 ... 512)
// It writes a PAM image (RGB_ALPHA, 8 bits a sample), which png_from_pam.py
// turns into the PNG that is installed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_model.h"
#include "engine/pieces.h"
#include "platform/pixels/pixel_screen.h"

namespace {

constexpr int CELL_PIXELS = 2 * GLYPH_WIDTH;  // a well cell is one full-width character, 16x16
static_assert(CELL_PIXELS == GLYPH_HEIGHT);

// A scene is rows of letters, one per well cell: a piece's letter for one of
// its blocks, '.' for an empty cell. Below 64 pixels the blocks would be too
// small to read, so the smallest icon shows fewer, larger ones.
constexpr std::string_view SMALL_SCENE[] = {
    "TI",
    "OZ",
};
// A T piece about to drop into the gap of the stack.
constexpr std::string_view LARGE_SCENE[] = {
    ".TTT",
    "..T.",
    "OO.I",
    "OO.I",
};

// The colour and flags of a piece's blocks, from the game's own shapes (in the
// order of piece_shapes).
Cell block_of(char letter) {
    int piece;
    switch (letter) {
        case 'O': piece = 0; break;
        case 'I': piece = 1; break;
        case 'S': piece = 2; break;
        case 'Z': piece = 3; break;
        case 'L': piece = 4; break;
        case 'J': piece = 5; break;
        case 'T': piece = 6; break;
        default: return 0;
    }
    for (const auto& row : piece_shapes[piece].cell)
        for (const Cell cell : row)
            if (cell != 0) return cell;
    return 0;
}

template <std::size_t N>
std::vector<Rgba> draw(const std::string_view (&scene)[N], int scale) {
    const int cells = static_cast<int>(N);
    con_cursor(1);
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            const Cell value = block_of(scene[row][column]);
            for (int half = 0; half < 2; ++half) {
                row_attrs[2 * column + half].flags = value & CELL_FLAG_MASK;
                row_attrs[2 * column + half].color = value & CELL_COLOR_MASK;
            }
        }
        con_paint_row(0, static_cast<std::uint8_t>(row), static_cast<std::uint16_t>(2 * cells), row_chars,
                      row_attrs);
    }
    PixelScreen screen;
    screen.update(screen_model());

    const int size = cells * CELL_PIXELS * scale;
    std::vector<Rgba> picture(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int sx = x / scale;
            const int sy = y / scale;
            const bool empty = block_of(scene[sy / CELL_PIXELS][sx / CELL_PIXELS]) == 0;
            picture[static_cast<std::size_t>(y) * size + x] =
                empty ? 0 : screen.pixels()[static_cast<std::size_t>(sy) * PIXEL_WIDTH + sx];
        }
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    std::vector<Rgba> picture;
    if (size == 32) {
        picture = draw(SMALL_SCENE, 1);
    } else if (size >= 64 && size <= 512 && size % 64 == 0) {
        picture = draw(LARGE_SCENE, size / 64);
    } else {
        std::fprintf(stderr, "usage: make_icon 32|64|128|192|...|512 OUTPUT.pam\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", size, size);
    // Rgba is red, green, blue, alpha in memory order: the samples as they are.
    const bool written = std::fwrite(picture.data(), sizeof(Rgba), picture.size(), out) == picture.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
