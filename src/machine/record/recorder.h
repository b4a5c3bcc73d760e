// The recording of a session (--record FILE), behind the recording tap
// (tap.h) that the machine calls in play: a scenario script, on the time
// base of recording_clock.h, that makes ochimono-sim go through the same
// steps as the game did here.
//
// Its first line names the format and the program that wrote it, so that the
// runner tells it from a hand-written script. The file is written as the
// game goes, from a fixed buffer: the lines go out once the program has
// idled a few milliseconds, so that no frame waits for the file, and within
// a second at the latest. Every way out ends it with an `end` line just
// after the last wake-up; every way out but a crash then adds, as comments,
// what ochimono-sim prints at the end of the recording: the last screen of
// the console model, the exit line and, for a program that ended by itself,
// the timer line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/input/keys.h"
#include "machine/machine.h"

// What a front end asks of the recording is declared in machine.h, the one
// door: recorder_open_memory, recorder_snapshot, recorder_cut,
// recorder_cut_async_safe and recorder_report_incomplete are defined here.

// The recording's first lines, for the program writer ("NAME VERSION").
std::string recording_header(std::string_view writer);
// The first of its closing comments, and all of them: what ochimono-sim
// prints at the end of the recording, its dump at time (the console model's
// screen as it stands) and then the lines of tail, each line a comment.
inline constexpr std::string_view RECORDING_CLOSING_MARK = "# ochimono-sim ends this recording with:\n";
std::string recording_closing(std::int64_t time, std::string_view tail);

// Opens path for the recording: creates it, or with force opens an existing
// one, which is emptied only by recorder_started. A regular file is locked
// (flock) while it records: another game's recording is refused. writer is the program and
// its version as --version prints them, for the recording's first line. On a
// failure returns false with the message to show.
bool recorder_open(const char* path, bool force, std::string_view writer, std::string& message);
// The front end is up: from now on the recording reaches the file.
void recorder_started();
bool recorder_on();

// The calendar time that seeds the generator.
void recorder_calendar(std::int64_t seconds);
// See RecordingClock::woke and RecordingClock::sample: false when the change
// must wait for the next tick.
void recorder_woke(std::int64_t ticks, std::int64_t ticks_until_due, std::uint64_t registration,
                   std::int64_t since_last_tick_ns);
bool recorder_sample(KeyBits keys);
bool recorder_change_waiting();
// A wake-up dropped ticks after a stall: a comment line says how many,
// before the lines of that wake-up's keys.
void recorder_dropped(std::int64_t ticks);

// How long the idle is to wait in quiet before it writes what is buffered
// (0: at once), or -1 with nothing buffered.
int recorder_flush_wait_ms();
// Writes what is buffered.
void recorder_flush();
// The program ends with a status (any but 0 is a failure of the machine,
// and cuts the recording short); timer_registered for its last line.
void recorder_finish_exit(int status, bool timer_registered);
// For a front end with no crash handler of its own: one that cuts the
// recording (recorder_cut_async_safe), then lets the signal end the program.
void recorder_catch_crashes();
// The program could not start: a file this run created goes away, one that
// was there before stays as it was.
void recorder_discard(const char* path);
