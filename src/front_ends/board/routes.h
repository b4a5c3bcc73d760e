// What the board answers, apart from the connections that carry it: each
// request read whole, its answer given once, perhaps later and from another
// thread (a submission waits for its check). The routes and the limits are
// listed here once; the help is written from these lists, and a test holds
// the docs and the manual page to them.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front_ends/board/site.h"
#include "front_ends/board/store.h"
#include "front_ends/board/submit.h"

namespace leaderboard {

struct Route {
    std::string_view request;  // "METHOD PATH", as the help and the docs write it
    std::string_view answer;
};

// Every GET is answered to HEAD too, without its body.
inline constexpr Route ROUTES[] = {
    {"POST /api/games?name=NAME", "the recording's text; 201 or 200 with its rank"},
    {"GET /api/top?limit=N", "the best games, as JSON"},
    {"GET /api/games/ID", "one game"},
    {"GET /api/games/ID/recording", "its recording"},
    {"GET /api/board", "the board's name and version"},
    {"GET /healthz", "200 when the database answers, 503 when not"},
    {"GET /", "the board as a page"},
    {"GET /watch/ID", "a game to watch in the page, as a share link"},
    {"GET /game/FILE", "the game's page from --site"},
};

struct Limit {
    std::string_view what;
    std::string_view value;
};

// The limits fixed in the program; the ones set by options are in Settings.
inline constexpr std::size_t HEADER_BYTES = 8 * 1024;
inline constexpr std::size_t HEADER_FIELDS = 100;
inline constexpr std::size_t OTHER_BODY_BYTES = 8 * 1024;  // of any request but a submission
inline constexpr Limit LIMITS[] = {
    {"a recording's body, however it is framed", "4 MiB"},
    {"a request's header, its first line included", "8 KiB"},
    {"a request's header fields", "100"},
    {"a Content-Encoding", "none taken"},
};

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct Answer {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length and Connection
    std::string body;
    SiteFile file;       // when file.path is set: the file is the body
    std::string reason;  // for the log: why it was refused; empty when served
};

// {"error": reason} as the board's JSON refusal.
Answer refused(unsigned status, const std::string& reason);

class Board {
public:
    Board(Store& store, const SubmitSettings& submissions, const std::string& site, const std::string& page_url);

    // Answers one request from client (its address after the proxy rule);
    // done is called once, on any thread, perhaps before this returns.
    void answer(const std::string& client, HttpRequest request, std::function<void(Answer)> done);

private:
    Answer read(const HttpRequest& q, std::string_view path, std::string_view query);
    template <class F>
    Answer with_store(F f);

    Store& store_;
    Submissions submissions_;
    std::string site_;
    std::string watch_page_;
};

// The request target's path and its query's value of `name`, %-decoded
// ('+' is a space); nullopt when the query has no such name.
std::optional<std::string> query_value(std::string_view query, std::string_view name);
// The query without the value of `name`, as the log writes it.
std::string query_for_log(std::string_view query);

}  // namespace leaderboard
