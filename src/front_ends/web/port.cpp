// The page as a port of the machine (src/machine/machine.h). Its clock
// is the page's monotonic clock (performance.now()); nothing fires by
// itself: a sleep hands the thread to the browser (page_sleep_until) until
// a deadline or a change of the keys, and lasts out a pause whole. The keys
// are the page's true held state, and every run records in memory, whose
// lines are copied before every sleep (no wake-up of their own).
#include <emscripten.h>

#include <cmath>
#include <cstdint>

#include "front_ends/web/page.h"
#include "front_ends/web/screen.h"
#include "game/console/screen_model.h"
#include "machine/machine.h"

namespace {

constexpr double NS_PER_MS = 1e6;

class PagePort final : public MachinePort {
public:
    std::int64_t now_ns() override { return page_now_ns(); }

    // After a stall (a hidden tab's throttled timers) more than a few ticks
    // beyond those slept for are dropped (TickClock::take). A pause is no
    // stall: the sleep lasts it out, and the schedule moves on by its length.
    Wake sleep_until(std::int64_t deadline_ns) override {
        const double deadline_ms = deadline_ns == NEVER ? INFINITY : static_cast<double>(deadline_ns) / NS_PER_MS;
        const double paused_at_ms = page_sleep_until(deadline_ms);
        Wake wake{now_ns() < deadline_ns ? Woke::input : Woke::deadline};
        if (paused_at_ms >= 0) wake.paused_since_ns = std::llround(paused_at_ms * NS_PER_MS);
        return wake;
    }

    KeyBits held_keys() override { return static_cast<KeyBits>(page_held_keys() & KEYS_ALL); }
    void take_keys() override { page_spend_keys(); }

    // Tells the page, in play, when the GAME OVER prompt comes and goes, for
    // its offer of the recording.
    void show() override {
        screen_show();
        if (replaying()) return;
        const ScreenModel& model = screen_model();
        if (model.revision == prompt_revision_) return;
        prompt_revision_ = model.revision;
        const bool prompt = screen_shows_prompt();
        if (prompt != at_prompt_) page_prompt(at_prompt_ = prompt);
    }

    // A stop the page did not see coming: PAUSED, as the terminal and the
    // window show; the page holds the pause in the next sleep.
    void pause_after_stop() override { page_pause_after_stop(); }

    bool flush_before_sleep() const override { return true; }

    // The page's keys play no part in a replay; the page stops it itself.
    bool stop_asked() override {
        page_held_keys();
        page_spend_keys();
        return false;
    }

private:
    std::uint32_t prompt_revision_ = 0;
    bool at_prompt_ = false;
};

PagePort port;

}  // namespace

std::int64_t page_now_ns() { return std::llround(emscripten_get_now() * NS_PER_MS); }

MachinePort& page_port() { return port; }
