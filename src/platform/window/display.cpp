// Drawn on the window's own surface, not through an SDL renderer: a frame
// copies only the changed rows, scaled, and hands only those to the window
// system. A renderer would redraw and send the whole window at every frame,
// and on a machine without a graphics card its OpenGL runs in threads of its
// own.
#include "platform/window/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/pixels/pixel_screen.h"
#include "platform/window/x11.h"

namespace {

constexpr int BORDER_GREY = 0x18;      // the dark border round the picture
constexpr double DISPLAY_SHARE = 0.8;  // of the display the window may take at the start
// The window's class: the name of its desktop entry, ochimono.desktop.
constexpr const char* WINDOW_CLASS = "ochimono";

struct Display {
    SDL_Window* window = nullptr;
    SDL_Surface* picture = nullptr;  // the pixel screen's buffer, as a surface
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

// Copies picture rows [first, first + count) to the window at the largest
// integer scale that fits, centred, and shows them; with `whole`, paints the
// border and shows the whole window.
void present(int first, int count, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(display->window);
    if (!surface) return;
    const int scale = std::max(1, std::min(surface->w / PIXEL_WIDTH, surface->h / PIXEL_HEIGHT));
    const int left = (surface->w - PIXEL_WIDTH * scale) / 2;
    const int top = (surface->h - PIXEL_HEIGHT * scale) / 2;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, BORDER_GREY, BORDER_GREY, BORDER_GREY));
    SDL_Rect from{0, first, PIXEL_WIDTH, count};
    SDL_Rect to{left, top + first * scale, PIXEL_WIDTH * scale, count * scale};
    SDL_BlitScaled(display->picture, &from, surface, &to);
    if (whole)
        SDL_UpdateWindowSurface(display->window);
    else
        SDL_UpdateWindowSurfaceRects(display->window, &to, 1);
}

}  // namespace

void display_prepare() {
    // SDL takes the class from these variables, else from the program's file
    // name; a user's own setting stays.
    setenv("SDL_VIDEO_X11_WMCLASS", WINDOW_CLASS, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", WINDOW_CLASS, 0);
    x11_prepare();
}

std::string display_unreachable() {
    std::string tried;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        tried += tried.empty() ? "cannot connect to " : " nor to ";
        tried += std::string(variable) + "=" + value;
    }
    if (tried.empty()) tried = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return tried + " (" + SDL_GetError() + ")";
}

bool display_open(std::string& error) {
    // The window's surface in the window system's own memory, not a texture
    // of an OpenGL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    display = new Display;
    const int scale = start_scale();
    display->window = SDL_CreateWindow("ochimono", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, PIXEL_WIDTH * scale,
                                       PIXEL_HEIGHT * scale, SDL_WINDOW_RESIZABLE);
    if (display->window)
        display->picture = SDL_CreateRGBSurfaceWithFormatFrom(display->pixels.pixels(), PIXEL_WIDTH, PIXEL_HEIGHT, 32,
                                                              PIXEL_WIDTH * static_cast<int>(sizeof(Rgba)),
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!display->picture || !SDL_GetWindowSurface(display->window)) {
        error = SDL_GetError();
        display_close();
        return false;
    }
    // Blitted as they are: no blending with what the window held.
    SDL_SetSurfaceBlendMode(display->picture, SDL_BLENDMODE_NONE);
    SDL_SetWindowMinimumSize(display->window, PIXEL_WIDTH, PIXEL_HEIGHT);
    x11_adopt(display->window);
    return true;
}

void display_show(const ScreenModel& model) {
    if (!display) return;
    const PixelRows rows = pixel_rows(display->pixels.update(model));
    if (display->repaint) {
        display->repaint = false;
        present(0, PIXEL_HEIGHT, true);
    } else if (rows.count > 0) {
        present(rows.first, rows.count, false);
    }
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
    if (display->picture) SDL_FreeSurface(display->picture);
    if (display->window) SDL_DestroyWindow(display->window);
    delete display;
    display = nullptr;
}
