/*
 * Stands between the machine's idle and key samples and the recorder. While a recording is on,
 * tap_woke opens the gate for one sample, and tap_offer shuts it and hands the keys to the
 * recorder, which may refuse them. With none on, the gate stays open and offered keys are taken as
 * they are.
 */
#include "machine/record/tap.h"

#include <cstdio>
#include <string>

#include "machine/record/recorder.h"

namespace {

struct Tap {
    std::string path;        // of the recording, while one is open
    bool at_wakeup = false;  // the next sample is the first since a wake-up
    KeyBits seen = 0;        // what the game saw at the last sample
};

Tap tap;

}  // namespace

std::optional<int> tap_check_options(const ProgramUsage& usage, const CommandLine& line) {
    if (line.has("--force") && !line.value("--record")) return report_usage_error(usage, "--force goes with --record");
    return std::nullopt;
}

bool tap_start(const ProgramUsage& usage, const CommandLine& line, bool (*start)(), bool catch_crashes) {
    const auto record = line.value("--record");
    if (record) {
        tap.path = std::string(*record);
        std::string message;
        if (!recorder_open(tap.path.c_str(), line.has("--force"), version_text(usage), message)) {
            std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(usage.name.size()), usage.name.data(), message.c_str());
            return false;
        }
    }
    if (!start()) {
        recorder_discard(tap.path.c_str());
        return false;
    }
    if (!recorder_on()) return true;
    // Comes after start has succeeded, because this is what empties an existing file: a failed
    // start leaves its contents alone.
    recorder_started();
    if (catch_crashes) recorder_catch_crashes();
    return true;
}

std::int64_t tap_sleep_ticks(std::int16_t ticks_until_due) {
    return recorder_change_waiting() || ticks_until_due < 1 ? 1 : ticks_until_due;
}

// Takes no account of a waiting change, unlike tap_sleep_ticks: with 5 ticks until due the idle
// then sleeps 1, but may still deliver 5 if it wakes late.
std::int64_t tap_delivery_cap(std::int16_t ticks_until_due) { return ticks_until_due < 1 ? 1 : ticks_until_due; }

int tap_flush_wait_ms() {
    const int wait = recorder_flush_wait_ms();
    // Passes on both -1, nothing buffered, and a positive wait; only 0 means that the lines are
    // due now.
    if (wait != 0) return wait;
    recorder_flush();
    return -1;
}

void tap_woke(std::int64_t delivered, std::int16_t ticks_until_due, std::uint64_t registrations,
              std::int64_t since_last_tick_ns) {
    if (!recorder_on()) return;
    recorder_woke(delivered, ticks_until_due, registrations, since_last_tick_ns);
    tap.at_wakeup = true;
}

void tap_dropped(std::int64_t ticks) { recorder_dropped(ticks); }

bool tap_may_look() { return !recorder_on() || tap.at_wakeup; }

bool tap_offer(KeyBits keys) {
    if (recorder_on()) {
        // Shut before the recorder answers, so a refused change cannot be offered again until
        // another wake-up.
        tap.at_wakeup = false;
        // Returns before seen is set, so that tap_keys_seen still gives the keys from before the
        // refused change.
        if (!recorder_sample(keys)) return false;
    }
    tap.seen = keys;
    return true;
}

KeyBits tap_keys_seen() { return tap.seen; }

std::int64_t tap_calendar(std::int64_t seconds) {
    recorder_calendar(seconds);
    return seconds;
}
