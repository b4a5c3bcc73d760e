// The board's HTTP service: connections served on an event loop, so that a
// slow or idle client holds no thread, each request bounded in time and
// size as its bytes come, one log line per request on standard error.
#pragma once

#include <string>
#include <vector>

#include "front_ends/board/store.h"

namespace leaderboard {

struct Settings {
    std::string host = "127.0.0.1";
    int port = 8080;                           // 0: any free port
    std::string database;                      // as the startup line names it, without a password
    std::string site;                          // the game's page to serve under /game/, or empty
    std::string page_url;                      // where the Watch links open the page, if not /game/
    int submissions_per_minute = 10;           // per client address, after a first burst of as many
    int threads = 8;                           // running the event loop
    int max_connections = 1000;                // open at once; past it a connection is closed at once
    int connections_per_address = 16;          // open at once from one address (but a trusted proxy's)
    int timeout_seconds = 10;                  // for a whole request, from its first byte; and to take an answer
    int idle_seconds = 5;                      // for a kept-alive connection's next request to begin
    std::vector<std::string> trusted_proxies;  // addresses whose X-Forwarded-For names the client
    int max_age_days = 7;                      // how long ago a new game may say it was played
    int checkers = 0;                          // worker processes that check; 0: one per core
    int check_cpu_ms = 20000;                  // CPU time a check may take
    int check_memory_mb = 1024;                // address space a checker may use
    int check_seconds_per_minute = 30;         // of check CPU, per client address
};

// Serves until SIGTERM or SIGINT, then answers the requests whose header is
// read, closes the rest and returns 0; 1 when it cannot listen, saying why.
// Writes a startup line with where it listens on standard error.
int serve(const Settings& settings, Store& store);

}  // namespace leaderboard
