// Parses arbitrary bytes as a scenario script: either a script comes out whose
// every part is within what the format allows, or an error that names a line
// of the text, shows safely on a terminal, and leaves the caller's script
// alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "front_ends/sim/sim.h"
#include "fuzz_support.h"
#include "game/input/keys.h"

namespace {

constexpr std::int64_t LATEST_TIME = sim::MAX_TIME_MS;
constexpr std::uint16_t ALL_KEYS = KEY_LEFT | KEY_RIGHT | KEY_UP | KEY_DOWN | KEY_SPACE | KEY_Q;

// The line an error names: "line N: what", N from 1 to the lines of the text.
__attribute__((no_sanitize("coverage"))) bool names_a_line(const std::string& error, int lines) {
    constexpr std::string_view prefix = "line ";
    if (error.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t i = prefix.size();
    long n = 0;
    const std::size_t first_digit = i;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9' && i - first_digit < 9)
        n = n * 10 + (error[i++] - '0');
    if (i == first_digit || error[first_digit] == '0') return false;
    if (error.compare(i, 2, ": ") != 0 || error.size() == i + 2) return false;
    return n >= 1 && n <= lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_answer(argc, argv, "ochimono-script-fuzz",
                "libFuzzer on scenario scripts: a script within the format, or a safe message naming a line.");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // getline's lines: a last line without its newline still counts.
    const int lines =
        static_cast<int>(std::count(text.begin(), text.end(), '\n')) + (size > 0 && text.back() != '\n' ? 1 : 0);

    sim::Script script;
    script.calendar = -7;  // a failed parse must not touch it
    std::string error;
    if (!sim::parse_script(text, script, error)) {
        if (!names_a_line(error, lines) || !shows_safely(error) || script.calendar != -7 || !script.events.empty())
            std::abort();
        return 0;
    }
    if (!error.empty() || script.calendar < 0) std::abort();
    std::int64_t last = 0;
    int previous_line = 0;
    std::int64_t previous_time = -1;
    for (const sim::Event& e : script.events) {
        if (e.time < 0 || e.time > LATEST_TIME || e.time < previous_time) std::abort();
        if (e.line < 1 || e.line > lines) std::abort();
        // Sorted by time, and in the order of the text within a time.
        if (e.time == previous_time && e.line <= previous_line) std::abort();
        const bool keys = e.kind == sim::EventKind::keys_down || e.kind == sim::EventKind::keys_up;
        if (keys ? (e.keys == 0 || (e.keys & ~ALL_KEYS) != 0) : e.keys != 0) std::abort();
        last = std::max(last, e.time);
        previous_time = e.time;
        previous_line = e.line;
    }
    if (script.last_time != last) std::abort();
    for (const auto* calls : {&script.fail_register, &script.fail_cancel})
        for (int n : *calls)
            if (n < 1 || n > 1000000) std::abort();
    return 0;
}
