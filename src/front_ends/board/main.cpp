// ochimono-board: a board of games proven by replay, over HTTP.
#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "front_ends/board/checkers.h"
#include "front_ends/board/routes.h"
#include "front_ends/board/server.h"
#include "front_ends/board/store.h"
#include "shared/command_line.h"

namespace {

// The ranges in these texts repeat the bounds passed to number_option in main, and nothing ties
// the two together, so a changed bound has to be changed in both. The defaults are repeated too:
// number_option leaves the setting as it was when an option is absent, and --db's default file
// name stands again in main.
constexpr ProgramOption OPTIONS[] = {
    {"--listen", "ADDR:PORT", "where to listen (default 127.0.0.1:8080; port 0 takes a free one)"},
    {"--db", "DB", "an SQLite file (default ochimono-board.sqlite), or postgresql://..."},
    {"--site", "DIR", "serve the game's page built by scripts/web from DIR, under /game/"},
    {"--page", "URL", "open Watch links in the game's page at URL (default /game/ with --site)"},
    {"--submissions-per-minute", "N", "per client address, 1 to 1000000 (default 10)"},
    {"--threads", "N", "threads serving, 1 to 256 (default 8)"},
    {"--max-connections", "N", "open at once, 1 to 1000000 (default 1000); more are closed at once"},
    {"--connections-per-address", "N", "open at once from one client address, 1 to 1000000 (default 16)"},
    {"--timeout", "SECONDS", "for a whole request or its answer, 1 to 3600 (default 10)"},
    {"--idle-timeout", "SECONDS", "for a kept-alive connection's next request, 1 to 3600 (default 5)"},
    {"--trust-proxy", "ADDR[,ADDR...]", "from these addresses X-Forwarded-For's last hop is the client"},
    {"--max-age", "DAYS", "take games played at most DAYS ago by their time line, 1 to 3650 (default 7)"},
    {"--checkers", "N", "processes that check games by replay, 1 to 1024 (default one per core)"},
    {"--check-cpu-ms", "MS", "CPU time a check may take, 1 to 3600000 (default 20000)"},
    {"--check-memory-mb", "MB", "address space a checker may use, 1 to 65536 (default 1024)"},
    {"--check-seconds-per-minute", "N", "of check CPU per client address, 1 to 1000000 (default 30)"},
};

// The help's text after the options: the routes and the limits from their lists.
std::string details() {
    std::string text =
        "It checks every game submitted by playing its recording again, and ranks only\n"
        "what the replay ends on. What it answers (HEAD too, for every GET):\n";
    for (const leaderboard::Route& r : leaderboard::ROUTES) {
        std::string request(r.request);
        // Lines up the paths of GET and POST: two more spaces after GET and one after a
        // four-letter method both put the path at column 6. A request has to hold a space, or
        // insert would throw on npos.
        request.insert(request.find(' '), request.substr(0, 4) == "GET " ? "  " : " ");
        // Pads to 32 characters so that the answers start in one column. The max keeps resize from
        // cutting a longer request, which then only pushes its own answer to the right.
        request.resize(std::max<std::size_t>(request.size(), 32), ' ');
        text += "  " + request + " " + std::string(r.answer) + "\n";
    }
    text += "Limits besides the options:\n";
    for (const leaderboard::Limit& l : leaderboard::LIMITS)
        text += "  " + std::string(l.what) + ": " + std::string(l.value) + "\n";
    text +=
        "It stops on SIGTERM or SIGINT: it answers the requests whose header it has\n"
        "read, closes the other connections and exits within --timeout.\n"
        "\n"
        "Exit status: 0 once stopped by a signal, 1 when the database or the address\n"
        "cannot be used, 2 for a wrong command line.\n";
    return text;
}

// Reads an option that takes a whole number. An absent option is no error and leaves value alone,
// so the setting keeps what it started with; a bad one also leaves value alone and fills error,
// which main reports.
bool number_option(const CommandLine& line, std::string_view name, int least, int most, int& value,
                   std::string& error) {
    const auto text = line.value(name);
    if (!text) return true;
    int n = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    // The whole text must be the number: from_chars stops at the first character that is no digit,
    // so for "10x" end falls short of the text's end and it is refused. A number too large for int
    // comes back in ec, and a leading space or plus sign is refused as well.
    if (ec == std::errc() && end == text->data() + text->size() && n >= least && n <= most) {
        value = n;
        return true;
    }
    error = std::string(name) + " takes a number from " + std::to_string(least) + " to " + std::to_string(most) +
            ", not '" + std::string(*text) + "'";
    return false;
}

bool proxies_option(const CommandLine& line, leaderboard::Settings& s, std::string& error) {
    const auto text = line.value("--trust-proxy");
    if (!text) return true;
    std::string_view rest = *text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string address(rest.substr(0, comma));
        boost::system::error_code ec;
        boost::asio::ip::make_address(address, ec);
        if (ec) {
            error = "--trust-proxy takes addresses such as 127.0.0.1,::1, not '" + std::string(*text) + "'";
            return false;
        }
        s.trusted_proxies.push_back(address);
        // No comma left means that the part just added was the last. This test has to come before
        // remove_prefix, since npos + 1 is 0 and the loop would read the same part for ever.
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

// The database as the log names it: a URL's password left out.
std::string without_password(const std::string& db) {
    // Anything that does not begin with "postgres" is taken as a file's path and shown whole.
    if (db.rfind("postgres", 0) != 0) return db;
    std::string out = db;
    const std::size_t scheme = out.find("://");
    const std::size_t at = out.find('@');
    if (scheme != std::string::npos && at != std::string::npos) {
        const std::size_t colon = out.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
    // A password can also be given as a parameter after the question mark. The search goes on from
    // p + 1 because the replacement itself begins with "password=" and would be found again
    // without end.
    for (std::size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
        const std::size_t end = out.find('&', p);
        out.replace(p, (end == std::string::npos ? out.size() : end) - p, "password=-");
    }
    return out;
}

bool listen_option(const CommandLine& line, leaderboard::Settings& s, std::string& error) {
    const auto text = line.value("--listen");
    if (!text) return true;
    // The last colon parts address and port, as an IPv6 address has colons of its own: [::1]:8080
    // gives [::1] and 8080, and the brackets come off below. Without any colon host and digits
    // both stay empty, which is refused.
    const std::size_t colon = text->rfind(':');
    std::string host(text->substr(0, colon == std::string_view::npos ? 0 : colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = -1;
    const std::string_view digits = colon == std::string_view::npos ? std::string_view() : text->substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Port 0 passes on purpose: the system then picks a free port. An empty host is refused, so
    // ":8080" does not mean every address.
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
    // Comes before the command line is read, because a checker process is this same program
    // started with an argument that is not among OPTIONS and would be refused as unknown.
    if (argc > 1 && argv[1] == leaderboard::WORKER_ARGUMENT) return leaderboard::run_check_worker(argc, argv);
    const std::string help_details = details();
    const ProgramUsage usage{
        .name = "ochimono-board",
        .summary = "Serves a board of ochimono games, each checked by playing its recording.",
        .options = OPTIONS,
        .details = help_details,
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    leaderboard::Settings s;
    std::string error;
    // The first option that fails ends the chain, so error holds the reason of that one alone.
    if (!listen_option(line, s, error) ||
        !number_option(line, "--submissions-per-minute", 1, 1000000, s.submissions_per_minute, error) ||
        !number_option(line, "--threads", 1, 256, s.threads, error) ||
        !number_option(line, "--max-connections", 1, 1000000, s.max_connections, error) ||
        !number_option(line, "--connections-per-address", 1, 1000000, s.connections_per_address, error) ||
        !number_option(line, "--timeout", 1, 3600, s.timeout_seconds, error) ||
        !number_option(line, "--idle-timeout", 1, 3600, s.idle_seconds, error) || !proxies_option(line, s, error) ||
        !number_option(line, "--max-age", 1, 3650, s.max_age_days, error) ||
        !number_option(line, "--checkers", 1, 1024, s.checkers, error) ||
        !number_option(line, "--check-cpu-ms", 1, 3600000, s.check_cpu_ms, error) ||
        !number_option(line, "--check-memory-mb", 1, 65536, s.check_memory_mb, error) ||
        !number_option(line, "--check-seconds-per-minute", 1, 1000000, s.check_seconds_per_minute, error))
        return report_usage_error(usage, error);
    s.site = std::string(line.value("--site").value_or(""));
    s.page_url = std::string(line.value("--page").value_or(""));
    const std::string db(line.value("--db").value_or("ochimono-board.sqlite"));
    // Settings get the name without the password, while open_store below needs the full db to
    // connect.
    s.database = without_password(db);
    std::unique_ptr<leaderboard::Store> store;
    try {
        store = leaderboard::open_store(db);
    } catch (const leaderboard::StoreError& e) {
        std::fprintf(stderr, "ochimono-board: %s\n", e.what());
        return 1;
    }
    return leaderboard::serve(s, *store);
}
