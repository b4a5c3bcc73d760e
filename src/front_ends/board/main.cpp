// ochimono-board: a board of games proven by replay, over HTTP.
#include <charconv>
#include <cstdio>
#include <string>

#include "front_ends/board/checkers.h"
#include "front_ends/board/server.h"
#include "front_ends/board/store.h"
#include "shared/command_line.h"

namespace {

constexpr ProgramOption OPTIONS[] = {
    {"--listen", "ADDR:PORT", "where to listen (default 127.0.0.1:8080; port 0 takes a free one)"},
    {"--db", "DB", "an SQLite file (default ochimono-board.sqlite), or postgresql://..."},
    {"--site", "DIR", "serve the game's page built by scripts/web from DIR, under /game/"},
    {"--page", "URL", "open Watch links in the game's page at URL (default /game/ with --site)"},
    {"--submissions-per-minute", "N", "per client address (default 10)"},
    {"--threads", "N", "requests served at once (default 8)"},
    {"--max-connections", "N", "connections served or waiting (default 64)"},
    {"--timeout", "SECONDS", "for a client to send a request or take an answer (default 10)"},
    {"--max-age", "DAYS", "take games played at most DAYS ago, by their time line (default 7)"},
    {"--checkers", "N", "processes that check games by replay (default one per core)"},
    {"--check-cpu-ms", "MS", "CPU time a check may take (default 20000)"},
    {"--check-seconds-per-minute", "N", "seconds of check CPU per client address (default 30)"},
};

constexpr std::string_view DETAILS =
    "It checks every game submitted by playing its recording again, and ranks only\n"
    "what the replay ends on. The API:\n"
    "  POST /api/games?name=NAME    the recording's text; 201 or 200 with its rank\n"
    "  GET  /api/top?limit=N        the best games, as JSON\n"
    "  GET  /api/games/ID           one game; /api/games/ID/recording its recording\n"
    "  GET  /                       the board as a page\n"
    "It stops on SIGTERM or SIGINT once the requests running are answered.\n"
    "\n"
    "Exit status: 0 once stopped by a signal, 1 when the database or the address\n"
    "cannot be used, 2 for a wrong command line.\n";

bool number_option(const CommandLine& line, std::string_view name, int least, int& value, std::string& error) {
    const auto text = line.value(name);
    if (!text) return true;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec == std::errc() && end == text->data() + text->size() && value >= least) return true;
    error = std::string(name) + " takes a number of at least " + std::to_string(least) + ", not '" +
            std::string(*text) + "'";
    return false;
}

bool listen_option(const CommandLine& line, leaderboard::Settings& s, std::string& error) {
    const auto text = line.value("--listen");
    if (!text) return true;
    const std::size_t colon = text->rfind(':');
    std::string host(text->substr(0, colon == std::string_view::npos ? 0 : colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = -1;
    const std::string_view digits = colon == std::string_view::npos ? std::string_view() : text->substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (host.empty() || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 0 ||
        port > 65535) {
        error = "--listen takes ADDR:PORT, such as 127.0.0.1:8080, not '" + std::string(*text) + "'";
        return false;
    }
    s.host = host;
    s.port = port;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1] == leaderboard::WORKER_ARGUMENT) return leaderboard::run_check_worker(argc, argv);
    const ProgramUsage usage{
        .name = "ochimono-board",
        .summary = "Serves a board of ochimono games, each checked by playing its recording.",
        .options = OPTIONS,
        .details = DETAILS,
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    leaderboard::Settings s;
    std::string error;
    if (!listen_option(line, s, error) ||
        !number_option(line, "--submissions-per-minute", 1, s.submissions_per_minute, error) ||
        !number_option(line, "--threads", 1, s.threads, error) ||
        !number_option(line, "--max-connections", 1, s.max_connections, error) ||
        !number_option(line, "--timeout", 1, s.timeout_seconds, error) ||
        !number_option(line, "--max-age", 1, s.max_age_days, error) ||
        !number_option(line, "--checkers", 1, s.checkers, error) ||
        !number_option(line, "--check-cpu-ms", 1, s.check_cpu_ms, error) ||
        !number_option(line, "--check-seconds-per-minute", 1, s.check_seconds_per_minute, error))
        return report_usage_error(usage, error);
    if (s.max_connections < s.threads) s.max_connections = s.threads;
    s.site = std::string(line.value("--site").value_or(""));
    s.page_url = std::string(line.value("--page").value_or(""));
    const std::string db(line.value("--db").value_or("ochimono-board.sqlite"));
    std::unique_ptr<leaderboard::Store> store;
    try {
        store = leaderboard::open_store(db);
    } catch (const leaderboard::StoreError& e) {
        std::fprintf(stderr, "ochimono-board: %s\n", e.what());
        return 1;
    }
    return leaderboard::serve(s, *store);
}
