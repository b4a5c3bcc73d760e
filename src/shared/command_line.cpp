/*
 * Turns a program's arguments into options and operands, checked against the table in its
 * ProgramUsage, and writes the help, version and error texts from that same table.
 * read_command_line drives it: parse_command_line decides on an action without printing anything,
 * and the action then either hands the parsed line to the caller or prints a text and yields an
 * exit status. That status is 0 for text written, 1 for a failed write and 2 for wrong usage.
 */
#include "shared/command_line.h"

#include "shared/quoted.h"

#include <algorithm>
#include <cstdio>

#ifndef OCHIMONO_VERSION
#error "OCHIMONO_VERSION must be the project's version"
#endif

const std::string_view GAME_KEYS_HELP =
    "Keys:\n"
    "  Left, Right    move the piece (held: it keeps moving)\n"
    "  Down           push it down, one point a row\n"
    "  Up, Space      turn it a quarter turn to the left\n"
    "  Q              end the game; at the title or the GAME OVER prompt, quit\n"
    "  Space          at the title or the GAME OVER prompt, start a game\n"
    "  P              pause, and resume; losing the focus pauses too\n";

namespace {

constexpr ProgramOption COMMON_OPTIONS[] = {
    {"--help", "", "show this help and exit"},
    {"--version", "", "show the version and exit"},
};

// The program's own options are searched first, so an entry there hides a common one of the same
// name.
const ProgramOption* find_option(const ProgramUsage& usage, std::string_view name) {
    for (const ProgramOption& o : usage.options)
        if (o.name == name) return &o;
    for (const ProgramOption& o : COMMON_OPTIONS)
        if (o.name == name) return &o;
    return nullptr;
}

ParsedCommandLine usage_error(std::string message) {
    ParsedCommandLine result;
    result.action = CommandLineAction::usage_error;
    result.error = std::move(message);
    return result;
}

std::string option_label(const ProgramOption& o) {
    std::string label(o.name);
    if (!o.argument.empty()) {
        label += ' ';
        label += o.argument;
    }
    return label;
}

// Writes all of `text` and makes sure it left the process.
bool write_out(std::FILE* stream, const std::string& text) {
    // Buffered output may fail only when flushed, on a full disk for example, so the flush counts
    // too, and it runs even after a short write.
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

}  // namespace

bool CommandLine::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

// Searched from the back, so the last of a repeated option wins: after --x=1 --x=2 the value is 2.
// An option given without an argument yields an empty view, and only an absent one yields nullopt.
std::optional<std::string_view> CommandLine::value(std::string_view name) const {
    for (auto o = options.rbegin(); o != options.rend(); ++o)
        if (o->first == name) return o->second;
    return std::nullopt;
}

ParsedCommandLine parse_command_line(const ProgramUsage& usage, std::span<const std::string_view> args) {
    ParsedCommandLine result;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Tested before "--" below, so a second "--" is an operand. A lone "-" is one too.
        if (options_ended || arg == "-" || !arg.starts_with("-")) {
            result.line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        // Options have long names only: a word such as -x is refused as unknown.
        const ProgramOption* option = arg.starts_with("--") ? find_option(usage, name) : nullptr;
        if (option == nullptr) return usage_error("unknown option " + quoted_word(name));
        std::string_view argument;
        if (option->argument.empty()) {
            if (equals != std::string_view::npos)
                return usage_error("option " + quoted_word(name) + " takes no argument");
        } else if (equals != std::string_view::npos) {
            argument = arg.substr(equals + 1);
        } else if (option->argument.starts_with('[')) {
            // A bracketed argument is optional: the next word is taken unless it starts with "-".
            // With "--x= file" the argument is empty and file stays an operand.
            if (i + 1 < args.size() && !args[i + 1].starts_with("-")) argument = args[++i];
        } else if (i + 1 < args.size()) {
            // A required argument takes the next word whatever it looks like, even one starting
            // with "-".
            argument = args[++i];
        } else {
            return usage_error("option " + quoted_word(name) + " needs an argument " + std::string(option->argument));
        }
        // Returns at once, so later words and the operand count go unchecked, while an error in an
        // earlier word has already won.
        if (name == "--help" || name == "--version") {
            result.action = name == "--help" ? CommandLineAction::help : CommandLineAction::version;
            return result;
        }
        result.line.options.emplace_back(name, argument);
    }
    const int count = static_cast<int>(result.line.operands.size());
    if (count < usage.min_operands) return usage_error("missing " + std::string(usage.operands));
    if (count > usage.max_operands)
        return usage_error("unexpected operand " + quoted_word(result.line.operands[usage.max_operands]));
    return result;
}

std::string usage_line(const ProgramUsage& usage) {
    std::string line = "Usage: " + std::string(usage.name) + " [OPTION]...";
    if (!usage.operands.empty()) {
        line += ' ';
        line += usage.operands;
    }
    return line;
}

std::string help_text(const ProgramUsage& usage) {
    std::size_t width = 0;
    for (const ProgramOption& o : usage.options) width = std::max(width, option_label(o).size());
    for (const ProgramOption& o : COMMON_OPTIONS) width = std::max(width, option_label(o).size());

    std::string text = usage_line(usage) + "\n" + std::string(usage.summary) + "\n\nOptions:\n";
    auto add = [&](const ProgramOption& o) {
        const std::string label = option_label(o);
        // The width covers both tables, so the subtraction can't wrap below zero. If the widest
        // label has 14 characters, "--help" gets 14 - 6 + 3 = 11 spaces.
        text += "  " + label + std::string(width - label.size() + 3, ' ') + std::string(o.help) + "\n";
    };
    for (const ProgramOption& o : usage.options) add(o);
    for (const ProgramOption& o : COMMON_OPTIONS) add(o);
    if (!usage.details.empty()) {
        text += '\n';
        text += usage.details;
    }
    return text;
}

std::string version_text(const ProgramUsage& usage) { return std::string(usage.name) + " " OCHIMONO_VERSION "\n"; }

// Returns nullopt when the program should run, the only case in which line is set; otherwise the
// exit status.
std::optional<int> read_command_line(const ProgramUsage& usage, int argc, char** argv, CommandLine& line) {
    // Skips the program's name; with argc 0 the range is empty.
    std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    ParsedCommandLine parsed = parse_command_line(usage, args);
    switch (parsed.action) {
    case CommandLineAction::run: line = std::move(parsed.line); return std::nullopt;
    case CommandLineAction::help:
    case CommandLineAction::version: {
        const std::string text = parsed.action == CommandLineAction::help ? help_text(usage) : version_text(usage);
        if (write_out(stdout, text)) return 0;
        write_out(stderr, std::string(usage.name) + ": cannot write to standard output\n");
        return 1;
    }
    case CommandLineAction::usage_error: return report_usage_error(usage, parsed.error);
    }
    return 2;
}

// Returns 2 even if the message could not be written.
int report_usage_error(const ProgramUsage& usage, const std::string& error) {
    write_out(stderr, std::string(usage.name) + ": " + error + "\n" + usage_line(usage) + "   (see '" +
                          std::string(usage.name) + " --help')\n");
    return 2;
}
