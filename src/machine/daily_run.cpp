/*
 * Keeps the state of a daily run in one record and answers the machine from it: the day's seed in
 * place of the calendar time, and the held keys without Space once the game is over. The end is
 * noticed lazily, when daily_run_over is asked.
 */
#include "machine/daily_run.h"

#include <ctime>

#include "machine/prompt.h"
#include "shared/daily.h"
#include "shared/quoted.h"

namespace {

struct DailyRun {
    bool on = false;
    bool today = false;
    std::int64_t seed = 0;
    bool over = false;
    std::string line;  // daily_run_line's, made when it changes
};

DailyRun daily;

}  // namespace

std::optional<int> daily_start(const ProgramUsage& usage, const CommandLine& line) {
    const auto date = line.value("--daily");
    if (!date) return std::nullopt;
    if (line.has("--replay")) return report_usage_error(usage, "--daily does not go with --replay");
    // This check also starts the run, so --replay has to be refused before it.
    if (!daily_run_of(*date)) return report_usage_error(usage, quoted_word(*date) + " is not a date YYYY-MM-DD");
    return std::nullopt;
}

bool daily_run_of(std::string_view date) {
    // Worked out even when a date is given, so that naming today's date still counts as today.
    const std::int64_t today = daily_seed_of(static_cast<std::int64_t>(std::time(nullptr)));
    const auto seed = date.empty() ? today : daily_seed(date);
    if (!seed) return false;
    daily_run_start(*seed, *seed == today);
    return true;
}

void daily_run_start(std::int64_t seed, bool today) {
    daily = DailyRun{};
    daily.on = true;
    daily.today = today;
    daily.seed = seed;
    // Made last, since daily_run_name reads on, today and seed from the record.
    daily.line = daily_run_name();
}

void daily_run_off() { daily = DailyRun{}; }

std::int64_t daily_run_calendar(std::int64_t now) { return daily.on ? daily.seed : now; }

bool daily_run_over() {
    // Once over is set the prompts are not consulted again, so the ending is appended to the line
    // a single time.
    if (!daily.on || daily.over) return daily.over;
    // The machine looks at every idle, and the game reads the keys after one.
    if (prompts().shown > 0) {
        daily.over = true;
        daily.line += " - one game: Q ends";
    }
    return daily.over;
}

KeyBits daily_run_keys(KeyBits held) { return daily_run_over() ? static_cast<KeyBits>(held & ~KEY_SPACE) : held; }

std::string daily_run_name() {
    if (!daily.on) return {};
    return (daily.today ? "Today's pieces, " : "The pieces of ") + daily_date(daily.seed);
}

const std::string& daily_run_line() {
    // Called for its effect: it may add the ending to the line returned next.
    daily_run_over();
    return daily.line;
}
