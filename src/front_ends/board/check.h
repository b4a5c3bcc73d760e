// Checking a recording by playing it: the whole program runs in this
// process on virtual time, from the recording's keys, and the recording is
// accepted only if it is whole and its closing comments are what the replay
// itself ends on. The figures come from the replay, never from the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace leaderboard {

// The largest recording taken: a five-minute game is some 30 KiB.
constexpr std::size_t MAX_RECORDING_BYTES = std::size_t{4} << 20;
// Why a bigger one is refused: its size in words, said once.
constexpr const char* TOO_BIG_REASON = "too big: a recording is at most 4 MiB";
// The longest session checked, in virtual time: far beyond any real one,
// and what bounds a check's CPU (the runner plays 5 minutes in a few ms).
constexpr std::int64_t MAX_PLAY_MS = std::int64_t{6} * 3600 * 1000;

struct Game {
    std::int32_t score = 0;
    std::int32_t lines = 0;
    std::int32_t level = 0;
    std::int64_t played_ms = 0;  // virtual time at which the replay ends
    std::int64_t time = 0;       // the recording's calendar time, seconds since 1970
    std::string version;         // the program that replayed it
};

struct Check {
    bool accepted = false;
    Game game;           // when accepted
    int status = 0;      // when refused: the HTTP status that says why (400, 413, 422)
    std::string reason;  // when refused: one line
};

// The version of the game that replays, which each game checked carries.
const std::string& replaying_version();

// Checks one recording. Safe to call from any thread: checks run one at a time.
Check check_recording(std::string_view text);

}  // namespace leaderboard
