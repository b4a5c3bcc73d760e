/*
 * Brings one pixel buffer, kept from call to call, up to date with the screen model and hands the
 * page only changed rows.
 */
#include "platform/web/screen.h"

#include "console/screen_model.h"
#include "platform/pixels/pixel_screen.h"
#include "platform/web/page.h"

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
