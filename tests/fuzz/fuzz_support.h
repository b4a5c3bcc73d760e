// What the fuzz targets share: --help and --version answered before
// libFuzzer starts, and the check that a message shows safely on a terminal.
#pragma once

#include <cstdlib>
#include <string_view>

#include "shared/command_line.h"

// Called from LLVMFuzzerInitialize, which libFuzzer calls before it reads
// its own flags (-help=1 and the like): --help or --version is answered as
// every program answers it, and the target exits.
__attribute__((no_sanitize("coverage"))) inline void fuzz_answer(int* argc, char*** argv, std::string_view name,
                                                                 std::string_view summary) {
    const ProgramUsage usage{
        .name = name,
        .operands = "[-FLAG=VALUE]... [CORPUS]...",
        .max_operands = 1 << 20,
        .summary = summary,
        .details = "Without --help or --version, libFuzzer reads the command line: -help=1 lists its flags.\n",
    };
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = (*argv)[i];
        if (arg != "--help" && arg != "--version") continue;
        char* args[] = {(*argv)[0], (*argv)[i], nullptr};
        CommandLine line;
        const auto status = read_command_line(usage, 2, args, line);
        std::exit(status ? *status : 0);
    }
}

// One line that a terminal shows and never acts on: no control byte (C0,
// DEL, C1 as UTF-8) and nothing that is not UTF-8.
__attribute__((no_sanitize("coverage"))) inline bool shows_safely(std::string_view message) {
    for (std::size_t i = 0; i < message.size();) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || c > 0xF4 || i + n > message.size()) return false;
        unsigned long code = c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(message[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = code << 6 | (d & 0x3F);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x80 && code <= 0x9F) return false;  // C1
        i += n;
    }
    return true;
}
