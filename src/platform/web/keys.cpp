// The keyboard service: the page keeps the true held state of six keys from
// keydown and keyup; this turns it into the old machine's key matrix.
#include <cstdint>
#include <cstring>

#include "services.h"
#include "platform/web/page.h"

namespace {

// In the order of PAGE_KEYS in page.js: ArrowLeft, ArrowRight, ArrowUp,
// ArrowDown, Space, KeyQ.
constexpr std::uint8_t page_key_codes[] = {KEYCODE_LEFT, KEYCODE_RIGHT, KEYCODE_UP,
                                           KEYCODE_DOWN, KEYCODE_SPACE, KEYCODE_Q};

}  // namespace

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    std::memset(matrix, 0, KEY_MATRIX_BYTES);
    const std::uint32_t held = page_held_keys();
    for (unsigned i = 0; i < sizeof page_key_codes; ++i) {
        if (!(held & (1u << i))) continue;
        const std::uint8_t code = page_key_codes[i];
        matrix[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
    }
}
