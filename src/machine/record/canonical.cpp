#include "machine/record/canonical.h"

#include "machine/record/recorder.h"

CanonicalRecording::CanonicalRecording() { replay_watch(this); }

CanonicalRecording::~CanonicalRecording() { replay_watch(nullptr); }

void CanonicalRecording::clear() {
    clock_ = RecordingClock{};
    lines_.clear();
    whole_ = true;
}

void CanonicalRecording::woke(std::int64_t ticks, std::int16_t ticks_until_due, int registrations) {
    clock_.woke(ticks, ticks_until_due, static_cast<std::uint64_t>(registrations), 0);
}

void CanonicalRecording::sampled(std::uint16_t keys) {
    char out[RecordingClock::SAMPLE_BYTES];
    const int n = clock_.sample(static_cast<KeyBits>(keys), out);
    // A tick holds nine changes; a replay cannot bring more, as it wakes at
    // most once a millisecond, but the game then saw what a recording cannot say.
    if (n < 0) whole_ = false;
    if (n > 0) lines_.append(out, static_cast<std::size_t>(n));
}

bool CanonicalRecording::finish(const End& end, std::string_view writer, std::int64_t calendar, std::string& text) {
    if (!whole_) return false;
    const std::int64_t last = clock_.last_wake();
    text = recording_header(writer);
    text += "time " + std::to_string(calendar) + "\n";
    text += lines_;
    text += "at " + std::to_string(last + 1) + " end\n";
    // As the recorder closes: the program's own end at the last wake-up, the
    // script's just after it.
    if (end.program_ended)
        text += recording_closing(last, "exit " + std::to_string(end.status) + "\n" +
                                            (end.timer_registered ? "timer registered\n" : "timer free\n"));
    else
        text += recording_closing(last + 1, "exit none\n");
    return true;
}
