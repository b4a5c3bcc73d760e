// Drawn on the window's own surface, not through an SDL renderer: a frame
// copies only the changed rows, scaled, and hands only those to the window
// system. A renderer would redraw and send the whole window at every frame,
// and on a machine without a graphics card its OpenGL runs in threads of its
// own.
#include "front_ends/window/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "front_ends/window/x11.h"
#include "machine/daily_run.h"
#include "shared/pixels/glyphs.h"
#include "shared/pixels/pixel_screen.h"
#include "shared/quoted.h"

namespace {

constexpr int BORDER_GREY = 0x18;      // the dark border round the picture
constexpr double DISPLAY_SHARE = 0.8;  // of the display the window may take at the start
// The window's class: the name of its desktop entry, ochimono.desktop.
constexpr const char* WINDOW_CLASS = "ochimono";

// The pause's box over the middle of the picture, in text cells, and its words.
constexpr int PAUSE_TOP = 10, PAUSE_ROWS = 5, PAUSE_LEFT = 30, PAUSE_COLUMNS = 20;
struct PauseLine {
    int row;
    std::string_view text;
};
constexpr PauseLine PAUSE_LINES[] = {{11, "PAUSED"}, {13, "P or Esc: resume"}};

struct Display {
    SDL_Window* window = nullptr;
    SDL_Surface* picture = nullptr;  // the pixel screen's buffer, as a surface
    PixelScreen pixels;
    bool repaint = true;
    bool paused = false;
    std::vector<Rgba> veiled;     // while paused: the picture as the pause shows it
    SDL_Surface* veil = nullptr;  // veiled, as a surface
    std::string daily;            // the daily run's line in the title
};

Display* display = nullptr;

std::string title() { return display->daily.empty() ? "ochimono" : "ochimono - " + display->daily; }

int start_scale() {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) return 1;
    const int across = static_cast<int>(bounds.w * DISPLAY_SHARE) / PIXEL_WIDTH;
    const int down = static_cast<int>(bounds.h * DISPLAY_SHARE) / PIXEL_HEIGHT;
    return std::max(1, std::min(across, down));
}

SDL_Surface* surface_of(Rgba* pixels) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels, PIXEL_WIDTH, PIXEL_HEIGHT, 32, PIXEL_WIDTH * static_cast<int>(sizeof(Rgba)), SDL_PIXELFORMAT_RGBA32);
    // Blitted as it is: no blending with what the window held.
    if (surface) SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
    return surface;
}

// The picture at a quarter of its brightness, and the pause's words in a
// box of the background colour, drawn with the pixel screen's own glyphs.
void draw_veil() {
    const Rgba* from = display->pixels.pixels();
    Rgba* to = display->veiled.data();
    // A quarter of each byte, the same in either byte order; alpha stays opaque.
    for (int i = 0; i < PIXEL_WIDTH * PIXEL_HEIGHT; ++i) to[i] = ((from[i] >> 2) & 0x3F3F3F3Fu) | rgba(0, 0, 0);
    const Rgba background = palette_colour(0, false);
    const Rgba ink = palette_colour(7, true);
    for (int y = PAUSE_TOP * GLYPH_HEIGHT; y < (PAUSE_TOP + PAUSE_ROWS) * GLYPH_HEIGHT; ++y)
        std::fill_n(to + y * PIXEL_WIDTH + PAUSE_LEFT * GLYPH_WIDTH, PAUSE_COLUMNS * GLYPH_WIDTH, background);
    for (const PauseLine& line : PAUSE_LINES) {
        const int length = static_cast<int>(line.text.size());
        const int column = PAUSE_LEFT + (PAUSE_COLUMNS - length) / 2;
        for (int i = 0; i < length; ++i) {
            const std::uint8_t* glyph = HALF_GLYPHS[static_cast<std::uint8_t>(line.text[i])];
            Rgba* cell = to + line.row * GLYPH_HEIGHT * PIXEL_WIDTH + (column + i) * GLYPH_WIDTH;
            for (int y = 0; y < GLYPH_HEIGHT; ++y, cell += PIXEL_WIDTH)
                for (int x = 0; x < GLYPH_WIDTH; ++x) cell[x] = glyph[y] & (0x80 >> x) ? ink : background;
        }
    }
}

// Copies picture rows [first, first + count) to the window at the largest
// integer scale that fits, centred, and shows them; with `whole`, paints the
// border and shows the whole window.
void present(SDL_Surface* source, int first, int count, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(display->window);
    if (!surface) return;
    const int scale = std::max(1, std::min(surface->w / PIXEL_WIDTH, surface->h / PIXEL_HEIGHT));
    const int left = (surface->w - PIXEL_WIDTH * scale) / 2;
    const int top = (surface->h - PIXEL_HEIGHT * scale) / 2;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, BORDER_GREY, BORDER_GREY, BORDER_GREY));
    SDL_Rect from{0, first, PIXEL_WIDTH, count};
    SDL_Rect to{left, top + first * scale, PIXEL_WIDTH * scale, count * scale};
    SDL_BlitScaled(source, &from, surface, &to);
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
        tried += std::string(variable) + "=" + quoted_word(value);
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
    // Made hidden and shown once whole: a window manager or a task bar takes
    // the icon, class, title and size limits it finds at the first map.
    display->daily = daily_run_line();
    display->window =
        SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, PIXEL_WIDTH * scale,
                         PIXEL_HEIGHT * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    display->veiled.resize(PIXEL_WIDTH * PIXEL_HEIGHT);
    if (display->window) {
        display->picture = surface_of(display->pixels.pixels());
        display->veil = surface_of(display->veiled.data());
    }
    if (!display->picture || !display->veil || !SDL_GetWindowSurface(display->window)) {
        error = SDL_GetError();
        display_close();
        return false;
    }
    SDL_SetWindowMinimumSize(display->window, PIXEL_WIDTH, PIXEL_HEIGHT);
    x11_adopt(display->window);
    SDL_ShowWindow(display->window);
    return true;
}

void display_show(const ScreenModel& model) {
    if (!display) return;
    if (const std::string& daily = daily_run_line(); daily != display->daily) {
        display->daily = daily;
        SDL_SetWindowTitle(display->window, title().c_str());
    }
    const PixelRows rows = pixel_rows(display->pixels.update(model));
    if (display->paused) {
        if (!display->repaint && rows.count == 0) return;
        display->repaint = false;
        draw_veil();
        present(display->veil, 0, PIXEL_HEIGHT, true);
    } else if (display->repaint) {
        display->repaint = false;
        present(display->picture, 0, PIXEL_HEIGHT, true);
    } else if (rows.count > 0) {
        present(display->picture, rows.first, rows.count, false);
    }
}

void display_repaint() {
    if (display) display->repaint = true;
}

void display_pause(bool paused) {
    if (!display || display->paused == paused) return;
    display->paused = paused;
    display->repaint = true;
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
    if (display->veil) SDL_FreeSurface(display->veil);
    if (display->window) SDL_DestroyWindow(display->window);
    delete display;
    display = nullptr;
}
