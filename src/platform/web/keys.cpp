// The keyboard service: the page keeps the true held state of six keys from
// keydown and keyup, bit i for the i-th key in script order (PAGE_KEYS in
// page.js), which is the key's KeyBits bit.
#include <cstdint>

#include "input/key_codec.h"
#include "services.h"
#include "platform/web/page.h"

void key_matrix_read(std::uint8_t matrix[KEY_MATRIX_BYTES]) {
    keys_to_matrix(static_cast<KeyBits>(page_held_keys() & KEYS_ALL), matrix);
}
