// Checking a recording by playing it: the whole program runs in this
// process on virtual time, from the recording's keys, and the recording is
// accepted only if it is whole and its closing comments are what the replay
// itself ends on. The figures come from the replay, never from the text, and
// so does the game's identity: its canonical recording (machine/record/
// canonical.h), the same text for every recording of the one game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
    std::int64_t time = 0;       // the recording's calendar time, seconds since 1970: when it says it was played
    std::string version;         // the program that replayed it
    bool one_game = false;       // the replay played exactly one game, to its GAME OVER
};

struct Check {
    bool accepted = false;
    Game game;              // when accepted
    std::string canonical;  // when accepted: the canonical recording, which the board keeps
    int status = 0;         // when refused: the HTTP status that says why (400, 413, 422)
    std::string reason;     // when refused: one line
};

// The calendar times a new game may say it was played at: its `time` seeds
// the pieces, so a game played long ago could have been chosen among many.
struct PlayedWithin {
    std::int64_t now = 0;      // the board's clock, seconds since 1970
    std::int64_t max_age = 0;  // seconds
    // A player's clock ahead of the board's by this much is still taken.
    static constexpr std::int64_t SKEW = 5 * 60;
};

// A moment, seconds since 1970, as the board writes it: "2027-01-03 10:40 UTC".
std::string date_text(std::int64_t seconds);

// The version of the game that replays, which each game checked carries.
const std::string& replaying_version();

// What is refused before a replay, from the text alone: not a recording, too
// big, cut before its end or its closing, played outside the window. nullopt
// when it is to be replayed, and then end_ms, when given, is the virtual
// time of its end line: how long a replay it asks for.
std::optional<Check> refused_unplayed(std::string_view text, const PlayedWithin& within,
                                      std::int64_t* end_ms = nullptr);
// Checks one recording by its replay (refusing first what refused_unplayed
// refuses, but for the time). The game keeps its state in statics: a process
// runs one check at a time, on one thread (the board's are in workers,
// checkers.h).
Check check_recording(std::string_view text);

}  // namespace leaderboard
