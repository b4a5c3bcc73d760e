// The board's HTTP service: submissions checked by replay, the board read
// as JSON and as a page, the game's page served beside it.
#pragma once

#include <cstdint>
#include <string>

#include "front_ends/board/store.h"

namespace leaderboard {

struct Settings {
    std::string host = "127.0.0.1";
    int port = 8080;                    // 0: any free port
    std::string site;                   // the game's page to serve under /game/, or empty
    std::string page_url;               // where the Watch links open the page, if not /game/
    int submissions_per_minute = 10;    // per client address, after a first burst of as many
    int threads = 8;                    // requests served at once
    int max_connections = 64;           // served or waiting; more wait in the kernel
    int timeout_seconds = 10;           // for a client to send its request, or to take the answer
    int max_age_days = 7;               // how long ago a new game may say it was played
    int checkers = 0;                   // worker processes that check; 0: one per core
    int check_cpu_ms = 20000;           // CPU time a check may take
    int check_seconds_per_minute = 30;  // of check CPU, per client address
};

// Serves until SIGTERM or SIGINT, then answers what is running and returns
// 0; 1 when it cannot listen. Says where it listens on standard error.
int serve(const Settings& settings, Store& store);

}  // namespace leaderboard
