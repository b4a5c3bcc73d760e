/*
 * One pixel screen, built at the first call, lasts between calls so that update can tell which
 * rows changed; the page is called only when some did.
 */
#include "front_ends/web/screen.h"

#include "front_ends/web/page.h"
#include "game/console/screen_model.h"
#include "machine/prompt.h"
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

bool screen_shows_prompt() { return screen_shows_prompt(screen_model()); }
