// Feeds arbitrary bytes to the console as a stream of text writes, paints and
// cursor calls, and checks that the screen stays whole. The cursor is checked
// after every call and the cells once at the end: a call that breaks a cell is
// caught by the shorter input that ends after it, which the fuzzer tries too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "game/console/console.h"
#include "game/console/screen_model.h"

namespace {

void check_cursor() {
    const ScreenModel& m = screen_model();
    if (m.cursor_row >= SCREEN_ROWS || m.cursor_column >= SCREEN_COLUMNS) std::abort();
}

// Not instrumented: its loop over fixed bounds would cost more than the calls
// it checks.
__attribute__((no_sanitize("coverage", "address"))) void check_cells() {
    const ScreenModel& m = screen_model();
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            const std::uint8_t kind = m.cell[r][c].attr.kind;
            if (kind == 1 && !(c + 1 < SCREEN_COLUMNS && m.cell[r][c + 1].attr.kind == 3)) std::abort();
            if (kind == 3 && !(c > 0 && m.cell[r][c - 1].attr.kind == 1)) std::abort();
            if (kind != 0 && kind != 1 && kind != 3) std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_answer(argc, argv, "ochimono-console-fuzz", "libFuzzer on the console's text, painter and cursor input.");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    screen_model_reset();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t op = data[i++];
        std::size_t n = op >> 2;
        if (n > size - i) n = size - i;
        switch (op & 3) {
        case 0: con_write(static_cast<std::uint16_t>(n), reinterpret_cast<const char*>(data + i)); break;
        case 1: {
            // column, row, then the bytes as characters and attribute bytes.
            ConAttr attrs[64];
            std::uint8_t chars[64];
            const std::size_t cells = n < 2 ? 0 : (n - 2) / 5 < 64 ? (n - 2) / 5 : 64;
            for (std::size_t k = 0; k < cells; ++k) {
                const std::uint8_t* p = data + i + 2 + k * 5;
                chars[k] = p[0];
                attrs[k] = {p[1], p[2], p[3], p[4]};
            }
            if (n >= 2) con_paint_row(data[i], data[i + 1], static_cast<std::uint16_t>(cells), chars, attrs);
            break;
        }
        case 2:
            if (n >= 2) con_locate(data[i], data[i + 1]);
            break;
        default:
            if (n >= 2) con_set_color(data[i], data[i + 1]);
            break;
        }
        i += n;
        check_cursor();
    }
    check_cells();
    return 0;
}
