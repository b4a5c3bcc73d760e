// Reading the command line: options with and without arguments, operands,
// "--" and "-", and every usage error, on a program that declares its own.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/command_line.h"

namespace {

using Options = std::vector<std::pair<std::string_view, std::string_view>>;
using Operands = std::vector<std::string_view>;

// The second field sets what an option takes: FILE is required, an empty string means no argument,
// and square brackets mark an optional one. The help test below expects the options in this order.
constexpr ProgramOption OWN_OPTIONS[] = {
    {"--record", "FILE", "record the keys into FILE"},
    {"--force", "", "overwrite FILE"},
    {"--daily", "[DATE]", "play a day's pieces"},
};

// The two bounds are the number of operands a command line may hold, so (0, 1) makes SCRIPT
// optional and (1, 1) makes it required.
ProgramUsage usage_with(int min_operands, int max_operands) {
    return ProgramUsage{
        .name = "prog",
        .operands = "SCRIPT",
        .min_operands = min_operands,
        .max_operands = max_operands,
        .summary = "Does a thing.",
        .options = OWN_OPTIONS,
        .details = "Details:\n  more\n",
    };
}

// Taking a vector by value lets a test write the words as a braced list. The words are views of
// string literals, so a view of one in the result stays valid after args is gone.
ParsedCommandLine parse(const ProgramUsage& usage, std::vector<std::string_view> args) {
    return parse_command_line(usage, args);
}

struct RunCase {
    std::vector<std::string_view> args;
    Options options;
    Operands operands;
};

TEST(CommandLine, TakesOptionsAndOperands) {
    // An option given without its optional argument and one given an empty argument both come back
    // as "", as "--daily" and "--record=" show. Only the first "=" splits a word, so
    // "--record=a=b" yields "a=b". A lone "-" is taken by --record, which must have an argument,
    // but is left as an operand by --daily.
    const RunCase cases[] = {
        {{}, {}, {}},
        {{"x"}, {}, {"x"}},
        {{"-"}, {}, {"-"}},  // standard input, an operand
        {{"--force"}, {{"--force", ""}}, {}},
        {{"--record", "f"}, {{"--record", "f"}}, {}},
        {{"--record=f"}, {{"--record", "f"}}, {}},
        {{"--record=a=b"}, {{"--record", "a=b"}}, {}},
        {{"--record="}, {{"--record", ""}}, {}},
        // The next word is the argument, whatever it looks like.
        {{"--record", "--force"}, {{"--record", "--force"}}, {}},
        {{"--record", "-"}, {{"--record", "-"}}, {}},
        // Options and operands mix; "--" ends the options.
        {{"x", "--force"}, {{"--force", ""}}, {"x"}},
        {{"--", "--help"}, {}, {"--help"}},
        {{"--force", "--", "-x"}, {{"--force", ""}}, {"-x"}},
        // An optional argument: "=ARG", or the next word unless it is an option.
        {{"--daily"}, {{"--daily", ""}}, {}},
        {{"--daily", "d"}, {{"--daily", "d"}}, {}},
        {{"--daily=d"}, {{"--daily", "d"}}, {}},
        {{"--daily", "--force"}, {{"--daily", ""}, {"--force", ""}}, {}},
        {{"--daily", "-"}, {{"--daily", ""}}, {"-"}},
        {{"--daily", "--", "x"}, {{"--daily", ""}}, {"x"}},
    };
    // No case holds more than one operand, so the bounds 0 and 1 let each of them run.
    const ProgramUsage usage = usage_with(0, 1);
    for (const RunCase& c : cases) {
        std::string name;
        for (std::string_view a : c.args) name += " [" + std::string(a) + "]";
        const ParsedCommandLine p = parse(usage, c.args);
        // The checks of p.line presume a run, so the test stops at the first case that is refused
        // and prints the parser's own error.
        ASSERT_EQ(p.action, CommandLineAction::run) << name << ": " << p.error;
        EXPECT_EQ(p.line.options, c.options) << name;
        EXPECT_EQ(p.line.operands, c.operands) << name;
    }
}

TEST(CommandLine, HelpAndVersionWinOnlyWhenNothingWrongCameFirst) {
    struct Case {
        std::vector<std::string_view> args;
        CommandLineAction action;
    };
    // Words count from left to right and the first decisive one settles the action: "--help
    // --no-such" is help, while "--no-such --help" is an error.
    const Case cases[] = {
        {{"--help"}, CommandLineAction::help},
        {{"--version"}, CommandLineAction::version},
        {{"--force", "--help"}, CommandLineAction::help},
        {{"--help", "--version"}, CommandLineAction::help},
        {{"--version", "--help"}, CommandLineAction::version},
        {{"--help", "--no-such"}, CommandLineAction::help},
        {{"--no-such", "--help"}, CommandLineAction::usage_error},
        {{"--help=x"}, CommandLineAction::usage_error},
        // The operands are not counted once help is asked for.
        {{"a", "b", "--help"}, CommandLineAction::help},
    };
    for (const Case& c : cases) {
        // One operand is required here, so "--force --help" also shows that a missing operand does
        // not stand in the way of help.
        const ParsedCommandLine p = parse(usage_with(1, 1), c.args);
        // front() and back() need at least one word, so a case with an empty list cannot be added
        // here.
        EXPECT_EQ(p.action, c.action) << c.args.front() << " " << c.args.back();
    }
}

TEST(CommandLine, NamesWhatIsWrong) {
    struct Case {
        int min_operands;
        std::vector<std::string_view> args;
        std::string_view error;
    };
    // The first number is the least operand count; the most is 1 in each case. With "a b c" the
    // error therefore names "b", the first word beyond the limit. An unknown option is named
    // without its "=3".
    const Case cases[] = {
        {0, {"--no-such"}, "unknown option '--no-such'"},
        {0, {"--no-such=3"}, "unknown option '--no-such'"},
        {0, {"--forc"}, "unknown option '--forc'"},  // no abbreviations
        {0, {"-f"}, "unknown option '-f'"},          // no short options
        {0, {"-h"}, "unknown option '-h'"},
        {0, {"---force"}, "unknown option '---force'"},
        {0, {"--force=yes"}, "option '--force' takes no argument"},
        {0, {"--version=2"}, "option '--version' takes no argument"},
        {0, {"--record"}, "option '--record' needs an argument FILE"},
        {0, {"a", "b", "c"}, "unexpected operand 'b'"},
        {1, {}, "missing SCRIPT"},
        {1, {"--force"}, "missing SCRIPT"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine p = parse(usage_with(c.min_operands, 1), c.args);
        EXPECT_EQ(p.action, CommandLineAction::usage_error) << c.error;
        // The whole text is compared, so a change of wording in the parser has to be made in this
        // table too.
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(CommandLine, AProgramWithoutOperandsRefusesOne) {
    // The fields left out keep their defaults. The refusals below show what those mean: no operand
    // is allowed, not even "-", and the program has no options of its own.
    const ProgramUsage usage{.name = "game", .summary = "A game."};
    const ParsedCommandLine p = parse(usage, {"--force"});
    EXPECT_EQ(p.error, "unknown option '--force'");  // another program's option
    EXPECT_EQ(parse(usage, {"-"}).error, "unexpected operand '-'");
    EXPECT_EQ(usage_line(usage), "Usage: game [OPTION]...");
}

TEST(CommandLine, TheLastValueOfAnOptionCounts) {
    // The same option comes once with a separate word and once with "=", so the test also shows
    // that both forms are stored under one name.
    const ParsedCommandLine p = parse(usage_with(0, 1), {"--record", "a", "--force", "--record=b"});
    ASSERT_EQ(p.action, CommandLineAction::run);
    EXPECT_TRUE(p.line.has("--force"));
    // has() looks for the option's name alone; the word as it was typed is not a key.
    EXPECT_FALSE(p.line.has("--record=b"));
    EXPECT_EQ(p.line.value("--record"), "b");
    // An option that was given without an argument has the value "", and one that was not given
    // has none at all. A caller can tell the two apart without calling has().
    EXPECT_EQ(p.line.value("--force"), "");
    EXPECT_EQ(p.line.value("--help"), std::nullopt);
}

TEST(CommandLine, HelpListsTheProgramsOwnOptionsThenTheCommonOnesThenTheDetails) {
    const std::string text = help_text(usage_with(1, 1));
    // The descriptions line up 17 characters after the start of the option: "--daily [DATE]" is 14
    // long and gets 3 spaces, "--force" is 7 long and gets 10.
    EXPECT_EQ(text,
              "Usage: prog [OPTION]... SCRIPT\n"
              "Does a thing.\n"
              "\n"
              "Options:\n"
              "  --record FILE    record the keys into FILE\n"
              "  --force          overwrite FILE\n"
              "  --daily [DATE]   play a day's pieces\n"
              "  --help           show this help and exit\n"
              "  --version        show the version and exit\n"
              "\n"
              "Details:\n"
              "  more\n");
}

}  // namespace
