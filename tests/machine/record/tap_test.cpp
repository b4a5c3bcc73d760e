// The tap's gate: while it records, only the first key sample after a
// wake-up looks at the devices, and every other sample until the next
// wake-up sees what that one saw, so that the recording holds each change
// at a wake-up, where the scenario runner gives it back. With no recording
// every sample looks. Each case runs in a child (a death test): the
// recording is the program's one, and cannot be turned off again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "machine/record/recorder.h"
#include "machine/record/tap.h"
#include "machine/script/script.h"

namespace {

// Collects what went wrong in the child, for its standard error.
struct Complaints {
    std::string text;
    void expect(bool ok, const char* what) {
        if (!ok) text += std::string(what) + "\n";
    }
    [[noreturn]] void exit() {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        _exit(text.empty() ? 0 : 1);
    }
};

// One wake-up that delivered a tick, the game due again at the next.
void wake() { tap_woke(1, 1, 1, 0); }

void every_sample_looks() {
    Complaints c;
    c.expect(tap_may_look(), "the first sample may not look");
    c.expect(tap_offer(KEY_LEFT), "no recording, and the keys were refused");
    c.expect(tap_keys_seen() == KEY_LEFT, "the game does not see the keys offered");
    c.expect(tap_may_look(), "a second sample with no wake-up between may not look, with no recording");
    c.expect(tap_offer(KEY_LEFT | KEY_RIGHT) && tap_keys_seen() == (KEY_LEFT | KEY_RIGHT),
             "the second sample's keys are not seen");
    c.exit();
}

void recording_looks_once_a_wakeup() {
    Complaints c;
    recorder_open_memory("ochimono-test 0", 1 << 16);
    wake();
    c.expect(tap_may_look(), "the first sample after a wake-up may not look");
    c.expect(tap_offer(KEY_LEFT), "Left pressed at a wake-up was refused");
    c.expect(tap_keys_seen() == KEY_LEFT, "the game does not see Left");
    // Right goes down before the next wake-up: the game goes on seeing Left alone.
    c.expect(!tap_may_look(), "a second sample in the same wake-up may look at the devices");
    c.expect(!tap_may_look(), "a third sample in the same wake-up may look at the devices");
    c.expect(tap_keys_seen() == KEY_LEFT, "what the game sees changed between wake-ups");
    for (int i = 0; i < 3; ++i) wake();
    c.expect(tap_may_look(), "the first sample after the next wake-up may not look");
    c.expect(tap_offer(KEY_LEFT | KEY_RIGHT), "Right pressed at a wake-up was refused");
    c.expect(tap_keys_seen() == (KEY_LEFT | KEY_RIGHT), "the game does not see Right");
    c.expect(!tap_may_look(), "the gate stays open after the next wake-up's sample");
    wake();
    recorder_finish_exit(0, false);

    // The runner gives back Left 10 ms (a tick) in, Right 30 ms later.
    sim::Script script;
    std::string error;
    const std::string text = recorder_snapshot();
    c.expect(sim::parse_script(text, script, error), "the recording is no script");
    std::string downs;
    for (const sim::Event& e : script.events)
        if (e.kind == sim::EventKind::keys_down) downs += std::to_string(e.time) + ":" + std::to_string(e.keys) + " ";
    const std::string expected = "10:" + std::to_string(KEY_LEFT) + " 40:" + std::to_string(KEY_RIGHT) + " ";
    if (downs != expected) c.text += "keys down in the recording: " + downs + "; expected " + expected + "\n" + text;
    c.exit();
}

TEST(TapGate, WithNoRecordingEverySampleLooks) {
    EXPECT_EXIT(every_sample_looks(), ::testing::ExitedWithCode(0), "^$");
}

TEST(TapGate, RecordingLooksOnceAWakeUpAndTheRecordingHoldsWhatTheGameSaw) {
    EXPECT_EXIT(recording_looks_once_a_wakeup(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
