// The program's icon, drawn with the game's own pixels: blocks of the pieces
// painted into the console as the well paints them, shown by the pixel
// screen, and cut out cell by cell. Empty cells are transparent; each pixel is
// scaled up to a whole square, so the picture stays as crisp as the screen.
//
// usage: ochimono-make-icon SIZE OUTPUT.pam           (SIZE: 32, or 64 times 1 to 8)
//        ochimono-make-icon --header OUTPUT.h SIZE...
// The first writes a PAM image, which png_from_pam.py turns into the PNG that
// is installed; the second a C++ header with the pictures at those sizes,
// which the window sets as its own icon.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "game/console/console.h"
#include "game/console/screen_model.h"
#include "game/engine/pieces.h"
#include "pam.h"
#include "shared/command_line.h"
#include "shared/pixels/pixel_screen.h"
#include "shared/quoted.h"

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
        con_paint_row(0, static_cast<std::uint8_t>(row), static_cast<std::uint16_t>(2 * cells), row_chars, row_attrs);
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

bool known_size(int size) { return size == 32 || (size >= 64 && size <= 512 && size % 64 == 0); }

// The picture at one of the known sizes.
std::vector<Rgba> picture_of_size(int size) { return size == 32 ? draw(SMALL_SCENE, 1) : draw(LARGE_SCENE, size / 64); }

constexpr ProgramOption OPTIONS[] = {
    {"--header", "OUTPUT.h", "write the pictures at each SIZE as a C++ header instead"},
};
constexpr ProgramUsage USAGE{
    .name = "ochimono-make-icon",
    .operands = "SIZE OUTPUT.pam | --header OUTPUT.h SIZE...",
    .min_operands = 1,
    .max_operands = 16,
    .summary = "Draws the icon with the pixel screen at SIZE x SIZE (32, or 64 times 1 to 8) into OUTPUT.pam.",
    .options = OPTIONS,
};

// Each picture as an array of 0xAARRGGBB, the order of the X11 icon property.
bool write_header(std::FILE* out, const std::vector<int>& sizes) {
    std::fprintf(out,
                 "// The window's icons, drawn by ochimono-make-icon: SIZE x SIZE pixels\n"
                 "// each, row after row, as 0xAARRGGBB.\n"
                 "#pragma once\n\n#include <cstdint>\n\n"
                 "struct WindowIcon {\n    int size;\n    const std::uint32_t* argb;\n};\n");
    for (const int size : sizes) {
        std::fprintf(out, "\ninline constexpr std::uint32_t WINDOW_ICON_%d[] = {", size);
        const std::vector<Rgba> picture = picture_of_size(size);
        for (std::size_t i = 0; i < picture.size(); ++i) {
            std::uint8_t sample[4];  // red, green, blue, alpha
            std::memcpy(sample, &picture[i], sizeof sample);
            const std::uint32_t argb = std::uint32_t{sample[3]} << 24 | std::uint32_t{sample[0]} << 16 |
                                       std::uint32_t{sample[1]} << 8 | sample[2];
            std::fprintf(out, "%s0x%08x,", i % 8 == 0 ? "\n    " : " ", static_cast<unsigned>(argb));
        }
        std::fprintf(out, "\n};\n");
    }
    std::fprintf(out, "\ninline constexpr WindowIcon WINDOW_ICONS[] = {");
    for (const int size : sizes) std::fprintf(out, "{%d, WINDOW_ICON_%d}, ", size, size);
    return std::fprintf(out, "};\n") > 0;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    if (const auto status = read_command_line(USAGE, argc, argv, line)) return *status;
    const auto header = line.value("--header");
    if (!header && line.operands.size() != 2) return report_usage_error(USAGE, "SIZE and OUTPUT.pam, or --header");
    std::vector<int> sizes;
    for (std::size_t i = 0; i < (header ? line.operands.size() : 1); ++i) {
        const std::string_view word = line.operands[i];
        int size = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), size);
        if (error != std::errc{} || end != word.data() + word.size() || !known_size(size))
            return report_usage_error(USAGE, "SIZE is 32, or 64 times 1 to 8, not " + quoted_word(word));
        sizes.push_back(size);
    }
    const std::string path(header ? *header : line.operands[1]);
    if (!header) return write_pam(path.c_str(), sizes[0], sizes[0], picture_of_size(sizes[0]).data()) ? 0 : 1;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "ochimono-make-icon: cannot write %s: %s\n", quoted_path(path).c_str(),
                     std::strerror(errno));
        return 1;
    }
    const bool written = write_header(out, sizes);
    if (std::ferror(out) || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "ochimono-make-icon: cannot write %s: %s\n", quoted_path(path).c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
