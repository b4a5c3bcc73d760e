// Keys are true key state: a game key is held from its SDL key-down to its
// key-up, SDL's own repeat does not count, and losing the focus lets go of
// every key. A press that is over before the game looks still shows in one
// sample, so that no tap is lost between two. Other keys do nothing (Ctrl+C
// included), but F11 and Alt+Enter toggle full screen.
#include "platform/window/session.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/key_codec.h"
#include "platform/record/tap.h"
#include "platform/window/display.h"

namespace {

struct GameKey {
    SDL_Scancode scancode;
    KeyBits key;
};
constexpr GameKey game_keys[] = {
    {SDL_SCANCODE_LEFT, KEY_LEFT}, {SDL_SCANCODE_RIGHT, KEY_RIGHT}, {SDL_SCANCODE_UP, KEY_UP},
    {SDL_SCANCODE_DOWN, KEY_DOWN}, {SDL_SCANCODE_SPACE, KEY_SPACE}, {SDL_SCANCODE_Q, KEY_Q},
};

struct Session {
    bool started = false;
    KeyBits held = 0;
    KeyBits pressed = 0;  // went down since the last sample
    bool keys_changed = false;  // since the idle began to wait
};

Session session;

void set_key(KeyBits key, bool down) {
    const KeyBits before = session.held;
    session.held = static_cast<KeyBits>(down ? (before | key) : (before & ~key));
    if (down) session.pressed |= key;
    if (session.held != before) session.keys_changed = true;
}

void release_all() {
    if (session.held) session.keys_changed = true;
    session.held = 0;
    session.pressed = 0;
}

void finish() {
    display_close();
    SDL_Quit();
}

void take_key(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    if (down && !key.repeat &&
        (key.keysym.scancode == SDL_SCANCODE_F11 ||
         ((key.keysym.scancode == SDL_SCANCODE_RETURN || key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
          (key.keysym.mod & KMOD_ALT)))) {
        display_toggle_full_screen();
        return;
    }
    if (key.repeat) return;
    for (const GameKey& k : game_keys)
        if (k.scancode == key.keysym.scancode) set_key(k.key, down);
}

void take_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:  // the window closed, or SIGTERM or SIGINT (SDL turns them into this)
        tap_cut();  // the game did not end: a recording is cut here
        std::exit(0);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        take_key(event.key);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            release_all();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
            display_repaint();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void take_pending_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) take_event(event);
}

// The video drivers that show a window where the environment names a display.
// SDL's own choice would fall back to an invisible (offscreen) driver, and a
// Wayland probe without a compositor prints on stderr.
std::string window_drivers() {
    std::string drivers;
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    if (named("DISPLAY")) drivers = "x11";
    if (named("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

}  // namespace

bool session_start() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!chosen || !*chosen) {
        const std::string drivers = window_drivers();
        if (drivers.empty()) {
            std::fprintf(stderr, "ochimono-window: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    display_prepare();
    // Only the video: a joystick or sensor subsystem would make SDL's event
    // wait poll instead of sleeping. SDL turns SIGINT and SIGTERM into a quit.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "ochimono-window: no display: %s\n", display_unreachable().c_str());
        return false;
    }
    std::string error;
    if (!display_open(error)) {
        std::fprintf(stderr, "ochimono-window: cannot open the window: %s\n", error.c_str());
        SDL_Quit();
        return false;
    }
    std::atexit(finish);
    session.started = true;
    return true;
}

void session_watch_keys() { session.keys_changed = false; }

bool session_wait_event(int timeout_ms) {
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, timeout_ms)) return false;
    take_event(event);
    take_pending_events();
    return true;
}

bool session_keys_changed() { return session.keys_changed; }

bool session_take_keys(bool (*take)(KeyBits keys)) {
    if (session.started) take_pending_events();
    if (!take(session.held | session.pressed)) return false;
    session.pressed = 0;
    return true;
}

