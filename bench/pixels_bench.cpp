// ochimono-pixels-bench [STEPS]: the time the pixel screen takes to bring its
// picture up to date after one fall step of a piece on the play screen, the
// way the game paints it (the six well rows of the piece's matrix, each a run
// of ten cells). Prints the median and the 99th percentile in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "game/console/console.h"
#include "game/console/screen_model.h"
#include "shared/pixels/pixel_screen.h"

namespace {

using namespace std::string_view_literals;

constexpr int WELL_COLUMN = 32;
constexpr int WELL_TOP = 3;
constexpr int MATRIX_ROWS = 6;

// The well's walls, a panel of text and a closed box: a screen as full as the
// play screen, so that the update compares as many visible cells.
void draw_play_screen() {
    for (std::uint8_t row = 2; row <= 23; ++row) {
        con_locate(row, 8);
        con_write(row % 2 ? " |  SCORE     12345 | "sv : " |  HI-SCORE  50000 | "sv);
        con_locate(row, 31);
        con_write("|"sv);
        con_locate(row, 52);
        con_write("|"sv);
        con_locate(row, 56);
        con_write(" +\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C\x81\x5C+ "sv);
    }
}

// The six matrix rows from top, with a T piece in its second and third rows.
void paint_piece(int top) {
    static const std::uint8_t cells[MATRIX_ROWS][10] = {
        {}, {0, 0, 0, 0x2D, 0, 0, 0, 0, 0, 0}, {0, 0, 0x2D, 0x2D, 0x2D, 0, 0, 0, 0, 0}, {}, {}, {},
    };
    std::uint8_t chars[20];
    ConAttr attrs[20];
    for (int i = 0; i < 20; ++i) {
        chars[i] = 0x22;  // the white square's two halves
        attrs[i] = {static_cast<std::uint8_t>(i % 2 ? 3 : 1), 0, 0, 0};
    }
    for (int r = 0; r < MATRIX_ROWS; ++r) {
        const int row = top + r;
        if (row < WELL_TOP || row > 22) continue;
        for (int j = 0; j < 10; ++j) {
            attrs[2 * j].flags = attrs[2 * j + 1].flags = cells[r][j] & 0xF8;
            attrs[2 * j].color = attrs[2 * j + 1].color = cells[r][j] & 0x07;
        }
        con_paint_row(WELL_COLUMN, static_cast<std::uint8_t>(row), 20, chars, attrs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : 20000;
    screen_model_reset();
    con_cursor(1);
    con_set_color(0x00, 7);
    draw_play_screen();
    static PixelScreen screen;
    screen.update(screen_model());

    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(steps));
    int top = WELL_TOP - 2;
    for (int i = 0; i < steps; ++i) {
        paint_piece(top);
        top = top >= 20 ? WELL_TOP - 2 : top + 1;
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint32_t rows = screen.update(screen_model());
        const auto t1 = std::chrono::steady_clock::now();
        if (rows == 0) {
            std::fprintf(stderr, "a fall step drew nothing\n");
            return 1;
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("%.3f %.3f\n", us[us.size() / 2], us[us.size() * 99 / 100]);
    return 0;
}
