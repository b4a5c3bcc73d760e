// How one column of the screen model looks, read the same way by every front
// end that shows the model: which half of a full-width character it is, the
// character, the style it is drawn in, and whether anything shows in it.
#pragma once

#include <cstdint>

#include "game/console/screen_model.h"

// The flags that show; the others do not. Reverse video makes a square a
// solid block; bright is the bright form of the colour.
inline constexpr std::uint8_t FLAG_REVERSE = 0x08;
inline constexpr std::uint8_t FLAG_BRIGHT = 0x20;
inline constexpr std::uint8_t SHOWN_FLAGS = FLAG_REVERSE | FLAG_BRIGHT;
// The style of a column in which nothing shows: colour 7, no flag.
inline constexpr std::uint8_t PLAIN_STYLE = 0x07;

enum class CellPlace : std::uint8_t { single = 0, pair_first = 1, pair_second = 2 };

struct CellView {
    CellPlace place;
    std::uint8_t ch;     // single: the byte, a space for half a character that lost its other half
    std::uint8_t first;  // pair, both halves alike: the JIS X 0208 code
    std::uint8_t second;
    std::uint8_t attr;   // attribute byte of the character: a pair's is its first column's
    std::uint8_t style;  // the flags of attr that show, and its colour; PLAIN_STYLE when blank
    bool blank;          // nothing shows, whatever the character and attribute
};

// Nothing shows in attribute 00h, nor in a space (' ', the full-width space,
// or a character a front end cannot draw) without reverse video.
inline constexpr bool shows_nothing(std::uint8_t attr, bool space) {
    return attr == 0x00 || (space && !(attr & FLAG_REVERSE));
}

CellView cell_view(const ScreenModel& model, int row, int column);

// The character as Unicode (a pair's for either half).
char32_t cell_character(const CellView& view);
