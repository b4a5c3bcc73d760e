#include "front_ends/web/screen.h"

#include <cstring>

#include "front_ends/web/page.h"
#include "game/console/screen_model.h"
#include "shared/pixels/pixel_screen.h"

namespace {

PixelScreen& pixel_screen() {
    static PixelScreen screen;
    return screen;
}

}  // namespace

void screen_show() {
    PixelScreen& screen = pixel_screen();
    const PixelRows rows = pixel_rows(screen.update(screen_model()));
    if (rows.count > 0) page_show_rows(screen.pixels(), rows.first, rows.count);
}

bool screen_shows_prompt() {
    // The prompt's first line, as the game writes it.
    static constexpr char PROMPT[] = " Hit SPACE ";
    constexpr int length = sizeof PROMPT - 1;
    const ScreenModel& model = screen_model();
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int column = 0; column + length <= SCREEN_COLUMNS; ++column) {
            int i = 0;
            while (i < length && model.cell[row][column + i].ch == static_cast<unsigned char>(PROMPT[i])) ++i;
            if (i == length) return true;
        }
    return false;
}
