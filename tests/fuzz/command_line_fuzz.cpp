// Arbitrary bytes as a command line (split at NUL into its words) of a front
// end with the options of recording and replay: the parser decides one
// thing, its operands stay within the usage, --speed is 1, 2, 4 or 8 once
// accepted, and every message names what is wrong in one line that shows
// safely on a terminal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "machine/record/tap.h"
#include "machine/script/replay_option.h"

namespace {

constexpr ProgramOption OPTIONS[] = {TAP_OPTIONS[0], TAP_OPTIONS[1], REPLAY_OPTIONS[0], REPLAY_OPTIONS[1]};
constexpr ProgramUsage USAGE{.name = "ochimono", .max_operands = 0, .options = OPTIONS};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_answer(
        argc, argv, "ochimono-command-line-fuzz",
        "libFuzzer on a front end's command line: one decision, operands and --speed within the usage, safe messages.");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    for (std::size_t at = 0; at <= bytes.size() && args.size() < 64;) {
        const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
        args.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    const ParsedCommandLine parsed = parse_command_line(USAGE, args);
    switch (parsed.action) {
    case CommandLineAction::usage_error:
        if (parsed.error.empty() || !shows_safely(parsed.error)) std::abort();
        return 0;
    case CommandLineAction::help:
    case CommandLineAction::version: return 0;
    case CommandLineAction::run: break;
    }
    if (!parsed.line.operands.empty()) std::abort();
    int speed = 0;
    const std::string error = replay_options_error(parsed.line, speed);
    if (!error.empty()) {
        if (!shows_safely(error)) std::abort();
    } else if (speed != 1 && speed != 2 && speed != 4 && speed != 8) {
        std::abort();
    }
    return 0;
}
