// The recording tap: everything that recording a game (--record FILE) does
// to its play, once for every front end. The machine calls it at every
// return from its idle and every key sample, recording or not (a front end
// never does: machine.h); with no recording it lets everything through as
// it is. The machine tells it what woke the idle (the ticks it delivered,
// the keys the port's devices hold); the tap says what the game may see,
// and hands the lines of the recording to the recorder (recorder.h), the
// file behind it.
//
// While it records, the game sees the keys only where the scenario runner
// can give them back:
// - the gate: only the first key sample after a wake-up looks at the
//   devices; every other sample sees the keys the one before it saw;
// - the wait: a change that one tick cannot hold any more (RecordingClock)
//   is refused; the front end keeps it unread and sleeps one tick at most,
//   and the change is offered again at the next wake-up;
// - the cap: a wake-up delivers no more ticks than the game said it could
//   wait; the rest are delivered at the next wake-up, at once. (It holds
//   without a recording too: a stall is caught up as the runner would.)
// Nothing else about play changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/input/key_codec.h"
#include "shared/command_line.h"

// ---- Start-up ------------------------------------------------------------------

// The options of recording, for a front end's usage.
inline constexpr ProgramOption TAP_OPTIONS[] = {
    {"--record", "FILE", "write the game to FILE, a script for ochimono-sim"},
    {"--force", "", "with --record: replace FILE if it exists"},
};

// --force without --record: the usage error's status, once it is written;
// nullopt when the options go together.
std::optional<int> tap_check_options(const ProgramUsage& usage, const CommandLine& line);
// Starts the front end with start, recording when --record is given: the
// file is created first (an existing one only with --force), and goes away
// again when start fails. False when the program is to end with status 1:
// the file could not be created (said on standard error as "NAME: why") or
// start failed (it has said why). From then on every way out ends the
// recording (front_end.h). With catch_crashes the tap catches the crash
// signals itself, for a front end with no handlers of its own; one with its
// own calls recorder_cut_async_safe from them.
bool tap_start(const ProgramUsage& usage, const CommandLine& line, bool (*start)(), bool catch_crashes);

// ---- Play -------------------------------------------------------------------------

// What the idle may sleep for: ticks_until_due ticks at most, or one while
// a change waits for the next tick.
std::int64_t tap_sleep_ticks(std::int16_t ticks_until_due);
// The most ticks the idle may deliver at this wake-up (the cap).
std::int64_t tap_delivery_cap(std::int16_t ticks_until_due);
// The recording's lines go out while the idle is quiet, never in the way of
// a frame. Writes them at once when they have waited long enough and
// returns -1, as it does with nothing to write; otherwise how many ms the
// idle is to be quiet before it calls recorder_flush.
int tap_flush_wait_ms();

// The idle returns: the ticks it delivered, for the ticks_until_due it was
// called with; the timer's registrations so far and the time since its last
// tick (or its registration, before the first).
void tap_woke(std::int64_t delivered, std::int16_t ticks_until_due, std::uint64_t registrations,
              std::int64_t since_last_tick_ns);

// The idle dropped ticks after a stall (TickClock::take), before tap_woke
// of that wake-up: the recording says how many, so that its time can be
// held to the wall clock's exactly.
void tap_dropped(std::int64_t ticks);

// A key sample, in two steps. First: whether it may look at the devices;
// when not, the game sees tap_keys_seen().
bool tap_may_look();
// Then the keys the devices hold now: true when the game sees them, and the
// front end takes them (a press that is over is then spent); false when
// the change must wait, and the front end keeps it for the next sample.
bool tap_offer(KeyBits keys);
// What the game sees at this sample.
KeyBits tap_keys_seen();

// The calendar time read at start, as it is: recorded, it seeds the replay.
std::int64_t tap_calendar(std::int64_t seconds);
