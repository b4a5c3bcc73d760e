// Checks arbitrary bytes as a recording submitted to the board, through the
// board's own entry: either a refusal with a 4xx status and one line that
// says why, or a game with figures the game can reach, which a second check
// of the same text gives again; and its canonical recording is a recording
// of the same game, its own canonical recording.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "front_ends/board/check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_answer(argc, argv, "ochimono-board-check-fuzz", "libFuzzer on the board's check of a submitted recording.");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const leaderboard::Check c = leaderboard::check_recording(text);
    if (!c.accepted) {
        if (c.status < 400 || c.status > 499 || c.reason.empty() || c.reason.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    const leaderboard::Game& g = c.game;
    if (g.score <= 0 || g.lines < 0 || g.level < 0 || g.played_ms < 0 ||
        g.played_ms > leaderboard::MAX_PLAY_MS + 3600000 || g.time < 0)
        std::abort();
    const leaderboard::Check again = leaderboard::check_recording(text);
    if (!again.accepted || again.game.score != g.score || again.game.lines != g.lines || again.game.level != g.level ||
        again.game.played_ms != g.played_ms || again.canonical != c.canonical)
        std::abort();
    const leaderboard::Check canonical = leaderboard::check_recording(c.canonical);
    if (!canonical.accepted || canonical.game.score != g.score || canonical.game.lines != g.lines ||
        canonical.game.level != g.level || canonical.canonical != c.canonical)
        std::abort();
    return 0;
}
