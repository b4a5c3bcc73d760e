#include "platform/window/display.h"

#include <SDL.h>

#include <algorithm>

#include "platform/pixels/pixel_screen.h"

namespace {

constexpr int BORDER_GREY = 0x18;    // the dark border round the picture
constexpr double DISPLAY_SHARE = 0.8;  // of the display the window may take at the start

struct Display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    PixelScreen pixels;
    bool repaint = true;
};

Display* display = nullptr;

int start_scale() {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) return 1;
    const int across = static_cast<int>(bounds.w * DISPLAY_SHARE) / PIXEL_WIDTH;
    const int down = static_cast<int>(bounds.h * DISPLAY_SHARE) / PIXEL_HEIGHT;
    return std::max(1, std::min(across, down));
}

void present() {
    SDL_SetRenderDrawColor(display->renderer, BORDER_GREY, BORDER_GREY, BORDER_GREY, 0xFF);
    SDL_RenderClear(display->renderer);
    SDL_RenderCopy(display->renderer, display->texture, nullptr, nullptr);
    SDL_RenderPresent(display->renderer);
}

}  // namespace

bool display_open(std::string& error) {
    display = new Display;
    const int scale = start_scale();
    display->window = SDL_CreateWindow("ochimono", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, PIXEL_WIDTH * scale,
                                       PIXEL_HEIGHT * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (display->window) display->renderer = SDL_CreateRenderer(display->window, -1, 0);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (display->renderer)
        display->texture = SDL_CreateTexture(display->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                             PIXEL_WIDTH, PIXEL_HEIGHT);
    if (!display->texture) {
        error = SDL_GetError();
        display_close();
        return false;
    }
    SDL_SetWindowMinimumSize(display->window, PIXEL_WIDTH, PIXEL_HEIGHT);
    SDL_RenderSetLogicalSize(display->renderer, PIXEL_WIDTH, PIXEL_HEIGHT);
    SDL_RenderSetIntegerScale(display->renderer, SDL_TRUE);
    return true;
}

void display_show(const ScreenModel& model) {
    if (!display) return;
    const PixelRows rows = pixel_rows(display->pixels.update(model));
    if (rows.count > 0) {
        const SDL_Rect area{0, rows.first, PIXEL_WIDTH, rows.count};
        SDL_UpdateTexture(display->texture, &area, display->pixels.pixels() + rows.first * PIXEL_WIDTH,
                          PIXEL_WIDTH * static_cast<int>(sizeof(Rgba)));
    }
    if (rows.count == 0 && !display->repaint) return;
    display->repaint = false;
    present();
}

void display_repaint() {
    if (display) display->repaint = true;
}

void display_toggle_full_screen() {
    if (!display) return;
    const bool full = SDL_GetWindowFlags(display->window) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(display->window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    display->repaint = true;
}

void display_close() {
    if (!display) return;
    if (display->texture) SDL_DestroyTexture(display->texture);
    if (display->renderer) SDL_DestroyRenderer(display->renderer);
    if (display->window) SDL_DestroyWindow(display->window);
    delete display;
    display = nullptr;
}
