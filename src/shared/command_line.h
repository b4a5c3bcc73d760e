// The command line of every executable: read first, before anything touches a
// terminal, a window or a file. --help and --version are everyone's; each
// program declares its own options and how many operands it takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ProgramOption {
    std::string_view name;  // "--record"
    // "FILE"; empty for an option that takes none; in brackets ("[DATE]") one
    // that may go without: then it is taken from "--name=ARG", or from the
    // next argument when that does not start with '-'.
    std::string_view argument;
    std::string_view help;  // one line for --help
};

struct ProgramUsage {
    std::string_view name;        // "ochimono-sim"
    std::string_view operands{};  // "SCRIPT" as the usage line shows it; empty when it takes none
    int min_operands = 0;
    int max_operands = 0;
    std::string_view summary{};                // what the program is
    std::span<const ProgramOption> options{};  // its own, besides --help and --version
    std::string_view details{};                // after the options: the keys, a format
};

// What the program was given: its options in the order given (an option that
// takes no argument has an empty one) and its operands.
struct CommandLine {
    std::vector<std::pair<std::string_view, std::string_view>> options;
    std::vector<std::string_view> operands;

    bool has(std::string_view name) const;
    // The argument of the last time the option was given.
    std::optional<std::string_view> value(std::string_view name) const;
};

enum class CommandLineAction { run, help, version, usage_error };

struct ParsedCommandLine {
    CommandLineAction action = CommandLineAction::run;
    CommandLine line;   // for run
    std::string error;  // for usage_error: what is wrong, without the program's name
};

// Options are long only: "--name", "--name=ARG" or "--name ARG". "--" ends
// them; "-" alone is an operand (standard input, by custom). The first
// --help, --version or error decides; operands are counted at the end.
ParsedCommandLine parse_command_line(const ProgramUsage& usage, std::span<const std::string_view> args);

std::string usage_line(const ProgramUsage& usage);  // "Usage: NAME [OPTION]... OPERANDS", no newline
std::string help_text(const ProgramUsage& usage);
std::string version_text(const ProgramUsage& usage);  // "NAME VERSION\n"

// Reads argv[1..]. Returns nullopt when the program is to run, with `line`
// filled; otherwise the status to exit with: 0 once --help or --version is
// written on standard output, 2 after a usage error (one line naming it and
// the usage hint on standard error), 1 when standard output cannot be written.
std::optional<int> read_command_line(const ProgramUsage& usage, int argc, char** argv, CommandLine& line);
// A usage error the program finds in options that parse: written as
// read_command_line writes one; returns its status, 2.
int report_usage_error(const ProgramUsage& usage, const std::string& error);

// The game's keys, as the --help of every front end that plays the game shows them.
extern const std::string_view GAME_KEYS_HELP;
