// The font of the pixel screen, turned into tables at build time by
// make_glyphs.py (the font and its licence: FONT-NOTICE). A glyph is 16 rows
// from the top; in each row the most significant bit is the leftmost pixel.
// Codes the font has no glyph for are blank.
#pragma once

#include <cstdint>

inline constexpr int JIS_ROW_SIZE = 94;  // 21h to 7Eh

// 8x16, by the byte of a single-column cell.
extern const std::uint8_t HALF_GLYPHS[256][16];
// 16x16, by full_glyph_index of a JIS X 0208 code.
extern const std::uint16_t FULL_GLYPHS[JIS_ROW_SIZE * JIS_ROW_SIZE][16];

// -1 where either byte is outside 21h-7Eh.
inline constexpr int full_glyph_index(std::uint8_t first, std::uint8_t second) {
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return -1;
    return (first - 0x21) * JIS_ROW_SIZE + (second - 0x21);
}
