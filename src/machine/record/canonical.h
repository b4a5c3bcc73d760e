// A replay's canonical recording: the recording as the recorder would write
// it for exactly what the game took from the replay (the ticks of each
// wake-up and the keys it saw at them), whatever the text it replayed. Two
// recordings of one game, however they differ as text (a key moved within
// its tick, lines that change nothing, comments, another program's name),
// have one canonical recording, and it replays to the same screen.
//
// Times are the recorder's own for a player who acts at once: a change seen
// between ticks at the first free millisecond after the last one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/record/recording_clock.h"
#include "machine/script/replay.h"

class CanonicalRecording final : public ReplayWatch {
public:
    // Watches the replays from now on, until destroyed.
    CanonicalRecording();
    ~CanonicalRecording();
    CanonicalRecording(const CanonicalRecording&) = delete;
    CanonicalRecording& operator=(const CanonicalRecording&) = delete;

    // Starts again, for the next replay.
    void clear();
    // How the replay ended: the program by itself, with its status and
    // whether a timer outlived it; otherwise the script's `end`.
    struct End {
        bool program_ended = false;
        int status = 0;
        bool timer_registered = false;
    };
    // Once the replay has ended, the screen model still as it left it: the
    // whole recording, its first line naming writer ("NAME VERSION"), its
    // calendar time the replay's; false when its keys cannot be written as
    // a recording.
    bool finish(const End& end, std::string_view writer, std::int64_t calendar, std::string& text);

    void woke(std::int64_t ticks, std::int16_t ticks_until_due, int registrations) override;
    void sampled(std::uint16_t keys) override;

private:
    RecordingClock clock_;
    std::string lines_;
    bool whole_ = true;
};
