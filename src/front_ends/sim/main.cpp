// ochimono-sim SCRIPT: runs the whole program on virtual time from a script
// and prints the screen at the script's dumps and when the program ends.
#include <cstdio>
#include <string>

#include "front_ends/sim/sim.h"
#include "machine/script/script_file.h"
#include "shared/command_line.h"

namespace {

// Printed as the usage's details. The exit statuses are written out by hand: 2 is what main
// returns for a script it cannot use, 3 and 4 are RUNAWAY_STATUS and CUT_STATUS in sim.h, so a
// change there has to be made here too.
constexpr std::string_view SCRIPT_HELP =
    "SCRIPT, one command a line ('#' starts a comment, times in ms of virtual time):\n"
    "  time 0               calendar time in seconds that seeds the generator\n"
    "  at 100 down space    at 100 ms these keys go down\n"
    "  at 150 up space      ... and these come up\n"
    "  at 130 other         a wake-up from some other key\n"
    "  at 2000 dump         print the screen as it stands at 2000 ms\n"
    "  at 90000 end         stop here if the program has not ended\n"
    "  fail register 3      the 3rd timer registration fails\n"
    "  fail cancel 2        the 2nd timer cancellation fails\n"
    "  recording 1 ochimono 1.0.0   first line of a recording: its format (1) and\n"
    "                       the program that wrote it\n"
    "The keys: left right up down space q. Times go up to 3600000000 (1,000 hours);\n"
    "a script is a regular file of at most 64 MiB, or standard input.\n"
    "\n"
    "Exit status: the program's own, or 0 when the script's end stops it; 2 for a\n"
    "script that cannot be read or is malformed, or a recording of another format;\n"
    "3 when the program has not ended an hour after the script's last line; 4 for a\n"
    "recording cut short (no end line), stopped just after its last line.\n";

}  // namespace

int main(int argc, char** argv) {
    const ProgramUsage usage{
        .name = "ochimono-sim",
        .operands = "SCRIPT",
        .min_operands = 1,
        .max_operands = 1,
        .summary =
            "Runs ochimono on virtual time, its keys from SCRIPT (- for standard input),\n"
            "printing the screen at the script's dumps and when the program ends.",
        .details = SCRIPT_HELP,
    };
    CommandLine line;
    // A status here ends the program with it; without one, line is filled in, and the limits of
    // one operand in usage are what make operands[0] below valid.
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    const std::string path(line.operands[0]);
    std::string text, error;
    if (!read_script_file(path, text, error)) {
        std::fprintf(stderr, "ochimono-sim: %s\n", error.c_str());
        return 2;
    }
    sim::Script script;
    // A parse error names only the line, as in "line N: what is wrong", so the script's name is
    // put before it.
    if (!sim::parse_script(text, script, error)) {
        std::fprintf(stderr, "ochimono-sim: %s: %s\n", script_file_name(path).c_str(), error.c_str());
        return 2;
    }
    // The FILE overload writes the dumps as the run goes, so their total size is not bound by
    // memory.
    const sim::RunOutcome outcome = sim::run_script(script, stdout);
    // Flushed first, so that the message on standard error follows the dumps where both streams go
    // to one place.
    std::fflush(stdout);
    if (!outcome.message.empty()) std::fprintf(stderr, "ochimono-sim: %s\n", outcome.message.c_str());
    // Still 0, the default of RunOutcome, when the script's end stopped the run.
    return outcome.status;
}
