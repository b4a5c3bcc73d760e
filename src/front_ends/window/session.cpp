// Keys are true key state: a game key is held from its SDL key-down to its
// key-up, SDL's own repeat does not count, and losing the focus lets go of
// every key. The game keys are the window's rows of shared/key_bindings.h
// (the arrows have the keypad's 4, 6, 8 and 2 beside them), and gamepads
// hold keys too (pads.h): the game sees what every device holds, each
// device setting and clearing only its own. A press that is over before the
// game looks still shows in one sample, so that no tap is lost between two.
// Other keys do nothing (Ctrl+C included), but F11 and Alt+Enter toggle full
// screen, and P, Esc and the Pause key toggle the pause.
//
// A pause stops the game's time: the timer's schedule stands still, every
// key is let go, the game keys do nothing, and the idle does not return
// until the player resumes. Losing the focus pauses; coming back does not
// resume.
#include "front_ends/window/session.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "front_ends/window/display.h"
#include "front_ends/window/pads.h"
#include "game/console/screen_model.h"
#include "game/input/key_codec.h"
#include "machine/machine.h"
#include "machine/monotonic_clock.h"
#include "machine/run_stop.h"
#include "shared/key_bindings.h"

namespace {

// The window's rows of the key table, their scancodes named as SDL names them.
constexpr int GAME_KEY_COUNT = [] {
    int n = 0;
    for (const KeyBinding& b : KEY_BINDINGS) n += b.device == KeyDevice::window;
    return n;
}();
static_assert(GAME_KEY_COUNT <= 32, "a bit each in Session::keyboard");
struct GameKey {
    SDL_Scancode scancode;
    KeyBits key;
};
GameKey game_keys[GAME_KEY_COUNT];

// False with the name SDL does not know.
bool find_game_keys(std::string_view& unknown) {
    GameKey* next = game_keys;
    for (const KeyBinding& b : KEY_BINDINGS) {
        if (b.device != KeyDevice::window) continue;
        *next = {SDL_GetScancodeFromName(std::string(b.name).c_str()), b.key};
        if (next++->scancode == SDL_SCANCODE_UNKNOWN) {
            unknown = b.name;
            return false;
        }
    }
    return true;
}

// For a while after the focus comes back, a pause looks at SDL's events
// this often even with none coming (session_hold_pause).
constexpr int PAUSE_LOOK_MS = 100;
constexpr Uint32 PAUSE_LOOK_FOR_MS = 1000;
constexpr SDL_Scancode pause_keys[] = {SDL_SCANCODE_P, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_PAUSE};

struct Session {
    bool started = false;
    std::uint32_t keyboard = 0;  // bit i: game_keys[i] is down
    KeyBits held = 0;            // by every device together
    KeyBits pressed = 0;         // went down since the last sample
    bool keys_changed = false;   // since the idle began to wait
    bool paused = false;
    std::int64_t paused_at_ns = 0;  // the pause's start, on the monotonic clock
    Uint32 focus_back_ms = 0;       // SDL's ticks when the focus last came back
};

Session session;

// After a device changed what it holds: what every device holds together,
// and what went down in that.
void keys_moved() {
    KeyBits keys = pads_held();
    for (int i = 0; i < static_cast<int>(std::size(game_keys)); ++i)
        if (session.keyboard & (1u << i)) keys |= game_keys[i].key;
    session.pressed |= keys & ~session.held;
    if (keys != session.held) session.keys_changed = true;
    session.held = keys;
}

void release_all() {
    session.keyboard = 0;
    pads_release();
    keys_moved();
    session.pressed = 0;
}

void set_paused(bool paused) {
    // A replay does not pause, as in the terminal: its keys are Q alone.
    if (paused == session.paused || (paused && replaying())) return;
    session.paused = paused;
    if (paused) {
        session.paused_at_ns = monotonic_ns();
        release_all();
    }
    display_pause(paused);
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
    for (const SDL_Scancode pause : pause_keys)
        if (pause == key.keysym.scancode) {
            if (down) set_paused(!session.paused);
            return;
        }
    // The game keys never end a pause, and what they do in one is not seen.
    if (session.paused) return;
    for (int i = 0; i < static_cast<int>(std::size(game_keys)); ++i)
        if (game_keys[i].scancode == key.keysym.scancode) {
            const std::uint32_t bit = 1u << i;
            session.keyboard = down ? session.keyboard | bit : session.keyboard & ~bit;
            keys_moved();
        }
}

void take_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:        // the window closed, or SIGTERM or SIGINT (SDL turns them into this)
        throw RunStop{};  // the game did not end: a recording is cut here
    case SDL_KEYDOWN:
    case SDL_KEYUP: take_key(event.key); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
        // What a pad does in a pause is not seen, as with the game keys.
        if (session.paused) break;
        [[fallthrough]];
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        pads_take(event);
        keys_moved();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST: set_paused(true); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: session.focus_back_ms = SDL_GetTicks(); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: display_repaint(); break;
        default: break;
        }
        break;
    default: break;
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
    if (std::string_view unknown; !find_game_keys(unknown)) {
        std::fprintf(stderr, "ochimono-window: SDL knows no key named '%.*s'\n", static_cast<int>(unknown.size()),
                     unknown.data());
        return false;
    }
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
    // No sensor subsystem: it would make SDL's event wait poll instead of
    // sleeping. SDL turns SIGINT and SIGTERM into a quit.
    // The display's own libraries say why they cannot connect on standard
    // error, raw; our one line says it instead.
    const int saved_stderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_stderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (saved_stderr >= 0 && null >= 0) dup2(saved_stderr, STDERR_FILENO);
    if (null >= 0) close(null);
    if (saved_stderr >= 0) close(saved_stderr);
    if (!video) {
        std::fprintf(stderr, "ochimono-window: no display: %s\n", display_unreachable().c_str());
        return false;
    }
    std::string error;
    if (!display_open(error)) {
        std::fprintf(stderr, "ochimono-window: cannot open the window: %s\n", error.c_str());
        SDL_Quit();
        return false;
    }
    // Gamepads where SDL can have them; without, the keyboard alone. With a
    // pad attached SDL's event wait polls it; with none it only looks for
    // new ones every few seconds.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    session.started = true;
    return true;
}

void session_finish(bool) {
    if (!session.started) return;
    session.started = false;
    pads_close();
    display_close();
    SDL_Quit();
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

std::int64_t session_paused_since_ns() { return session.paused ? session.paused_at_ns : -1; }

void session_pause() { set_paused(true); }

void session_hold_pause() {
    display_show(screen_model());
    while (session.paused) {
        // SDL hands over the keys held on coming back to the window a
        // moment after the focus, and only when it looks for events: for a
        // while the wait is not endless, so that those come within the
        // pause, which lets them go.
        const bool looking = SDL_GetTicks() - session.focus_back_ms < PAUSE_LOOK_FOR_MS;
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, looking ? PAUSE_LOOK_MS : -1)) continue;
        take_event(event);
        take_pending_events();
        display_show(screen_model());
    }
}

KeyBits session_held_keys() {
    if (session.started) take_pending_events();
    return session.held | session.pressed;
}

void session_take_keys() { session.pressed = 0; }
