// The window as a port of the machine (src/machine/machine.h): the
// monotonic clock, a sleep in SDL's event wait that a change of the keys
// ends, the keys of every device, the pixel screen shown, and the pause.
#include "front_ends/window/display.h"
#include "front_ends/window/session.h"
#include "game/console/screen_model.h"
#include "machine/machine.h"
#include "machine/monotonic_clock.h"

namespace {

constexpr std::int64_t MS_NS = 1'000'000;

class WindowPort final : public MachinePort {
public:
    std::int64_t now_ns() override { return monotonic_ns(); }

    Wake sleep_until(std::int64_t deadline_ns) override {
        session_watch_keys();
        int timeout = -1;
        if (deadline_ns != NEVER) {
            // Rounded up: waking before the deadline would only mean a second sleep.
            const std::int64_t left = deadline_ns - now_ns();
            timeout = left <= 0 ? 0 : static_cast<int>((left + MS_NS - 1) / MS_NS);
        }
        if (!session_wait_event(timeout)) return {Woke::deadline};
        // A repaint the window asked for, the pause, a device: shown by the machine.
        return {session_keys_changed() ? Woke::input : Woke::other};
    }

    KeyBits held_keys() override { return session_held_keys(); }
    void take_keys() override { session_take_keys(); }
    void show() override { display_show(screen_model()); }
    std::int64_t pause_began_ns() override { return session_paused_since_ns(); }
    void hold_pause() override { session_hold_pause(); }
    void pause_after_stop() override { session_pause(); }

    // Q from the window during a replay, held or tapped since the last look.
    bool stop_asked() override {
        const bool q = session_held_keys() & KEY_Q;
        session_take_keys();
        return q;
    }
    // The replay has ended: the window keeps its last screen until Q or closed.
    bool keeps_last_screen() const override { return true; }
};

WindowPort port;

}  // namespace

MachinePort& window_port() { return port; }
