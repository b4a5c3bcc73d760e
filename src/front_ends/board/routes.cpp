/*
 * Turns one parsed HTTP request into one Answer. Board::answer splits the target at its first '?',
 * wraps the callback so that whatever is answered gets the common security headers, and then hands
 * a POST to /api/games to the submissions or a GET or HEAD to read. read tries the paths one after
 * another, and the routes that need the database do their work inside with_store, where an
 * exception becomes a 503. The log and the routes split and decode a query through the same
 * each_parameter and decoded, so they agree on what counts as a name.
 */
#include "front_ends/board/routes.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <optional>

#include "front_ends/board/check.h"
#include "front_ends/board/codec.h"
#include "front_ends/board/daily.h"
#include "front_ends/board/page.h"
#include "shared/daily.h"

namespace leaderboard {
namespace {

using json = nlohmann::json;
namespace http = boost::beast::http;

constexpr int TOP_DEFAULT = 10;
// Also the length of the table on the front page. The refusals in daily and read spell out "1 to
// 100", so they have to change with it.
constexpr int TOP_MOST = 100;

// ?limit=N, 1 to TOP_MOST, TOP_DEFAULT when not given; nullopt when bad.
std::optional<int> limit_of(std::string_view query) {
    int limit = TOP_DEFAULT;
    const auto text = query_value(query, "limit");
    if (!text) return limit;
    // from_chars takes neither spaces nor a leading '+', and end must reach the end of the text:
    // "25" gives 25, "25x" stops early and is bad, an empty value is an error, and a number too
    // big for an int comes back as an error too.
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), limit);
    if (ec != std::errc() || end != text->data() + text->size() || limit < 1 || limit > TOP_MOST) return std::nullopt;
    return limit;
}

// The board's own pages: nothing but their own style sheet and the icon
// written into them as a data: address.
constexpr const char* BOARD_POLICY =
    "default-src 'none'; style-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";
// The game's page: its script, its WebAssembly, its inline style and its worker, from here only.
constexpr const char* GAME_POLICY =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self' blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// The one JSON shape of a game, shared by the top list, the daily list and the single game. The
// keys are what clients of the API read, so renaming one changes all three answers.
json game_json(const Entry& e) {
    return {{"id", e.id},
            {"name", e.name},
            {"score", e.game.score},
            {"lines", e.game.lines},
            {"level", e.game.level},
            {"played_ms", e.game.played_ms},
            {"date", e.date},
            {"played_as_recorded", e.game.time},
            {"version", e.game.version}};
}

// dump throws on a string that is not valid UTF-8. For the routes that list games this happens
// inside with_store, so it ends as a 503 and not as an exception out of the handler.
Answer json_answer(unsigned status, const json& body) {
    Answer a;
    a.status = status;
    a.headers = {{"Content-Type", "application/json"}};
    a.body = body.dump() + "\n";
    return a;
}

Answer typed(std::string body, const char* type) {
    Answer a;
    a.headers = {{"Content-Type", type}};
    a.body = std::move(body);
    return a;
}

Answer redirect(unsigned status, const std::string& to) {
    Answer a;
    a.status = status;
    a.headers = {{"Location", to}};
    return a;
}

// A positive decimal number and nothing after it: "42" gives 42, while "42/", "-1", "0" and an
// empty text give nullopt, which the routes answer with 404.
std::optional<std::int64_t> id_of(std::string_view text) {
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

// What follows `prefix` in path when path starts with it.
std::optional<std::string_view> after(std::string_view path, std::string_view prefix) {
    // substr cuts its count to what is there, so a path shorter than the prefix compares unequal;
    // past this test the path is at least as long as the prefix, and the second substr cannot
    // throw.
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    return path.substr(prefix.size());
}

// The digit's value, or -1 for anything else, which decoded uses to tell a real escape from a
// stray '%'.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the encoding of a query: "%4a" is 4 * 16 + 10 = 74, the letter J. A '%' without two hex
// digits after it is kept as sent, so "100%" stays "100%" and no input is an error.
std::string decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            // Skips the two digits; the loop's own step skips the '%'.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Calls f(key, value) for each key=value of the query, both as sent.
template <class F>
void each_parameter(std::string_view query, F f) {
    // For "a=1&b" f gets ("a", "1") and then ("b", ""). A key without '=' and one with an empty
    // value look the same to f, and an empty item, as in "a&&b", is passed on as an empty key.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        // amp may be npos here, and eq below: substr then takes all that is left.
        const std::string_view item = query.substr(0, amp);
        const std::size_t eq = item.find('=');
        f(item.substr(0, eq), eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
}

}  // namespace

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    std::optional<std::string> value;
    each_parameter(query, [&](std::string_view k, std::string_view v) {
        // The first of several equal names wins. The key is decoded before it is compared, so
        // "%6eame" is found as "name" too.
        if (!value && decoded(k) == name) value = decoded(v);
    });
    return value;
}

// "name=Ann&limit=5" becomes "?name=-&limit=5", and an empty query stays empty. Keys and values
// are written as sent, still encoded; making them printable is left to the caller.
std::string query_for_log(std::string_view query) {
    std::string out;
    each_parameter(query, [&](std::string_view k, std::string_view v) {
        out += out.empty() ? "?" : "&";
        out += k;
        // Compared in decoded form, as query_value does, so that a name whose key is written with
        // escapes is kept out of the log as well.
        if (decoded(k) == "name")
            out += "=-";  // a player's name is not logged
        else if (!v.empty())
            out += "=" + std::string(v);
    });
    return out;
}

// The reason goes out twice: in the body for the client and in Answer::reason for the log line.
Answer refused(unsigned status, const std::string& reason) {
    Answer a = json_answer(status, {{"error", reason}});
    a.reason = reason;
    return a;
}

// A given page_url wins over the site's own /game/ page. With neither, watch_page_ stays empty,
// and /watch/ answers 404. The store is kept by reference and must outlive the Board.
Board::Board(Store& store, const SubmitSettings& submissions, const std::string& site, const std::string& page_url)
    : store_(store), submissions_(store, submissions), site_(site) {
    if (!page_url.empty())
        watch_page_ = page_url;
    else if (!site.empty())
        watch_page_ = "/game/";
}

void Board::answer(const std::string& client, HttpRequest q, std::function<void(Answer)> done) {
    // path and query below are views into q's target, so they hold only while this call runs; what
    // a late answer needs is copied into the callbacks.
    const std::string_view target(q.target().data(), q.target().size());
    const std::size_t mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    // Every answer carries the policy of what it is, and the API's are for any page.
    const bool api = path.substr(0, 5) == "/api/";
    const bool game = path == "/game" || path.substr(0, 6) == "/game/";
    // Both flags are captured by value because finish may run after this call has returned. The
    // policy follows the path and not the outcome, so a 404 under /game/ carries the game's
    // policy.
    auto finish = [api, game, done = std::move(done)](Answer a) {
        a.headers.emplace_back("X-Content-Type-Options", "nosniff");
        a.headers.emplace_back("Referrer-Policy", "no-referrer");
        a.headers.emplace_back("Content-Security-Policy", game ? GAME_POLICY : BOARD_POLICY);
        if (api) a.headers.emplace_back("Access-Control-Allow-Origin", "*");
        done(std::move(a));
    };
    // Tested before the general method check below, since this path takes POST alone: a GET of it
    // gets a 405 whose Allow says POST.
    if (path == "/api/games") {
        if (q.method() != http::verb::post) {
            Answer a = refused(405, "method not allowed: POST a recording here");
            a.headers.emplace_back("Allow", "POST");
            return finish(std::move(a));
        }
        SubmitRequest request;
        request.client = client;
        request.content_type = std::string(q[http::field::content_type]);
        request.name = query_value(query, "name");
        // Moves only the body out of q; the target that path and query look into stays in place.
        request.body = std::move(q.body());
        return submissions_.submit(std::move(request), [finish = std::move(finish)](SubmitAnswer s) {
            Answer a;
            a.status = static_cast<unsigned>(s.status);
            a.headers = {{"Content-Type", "application/json"}};
            // Zero or less means that there is no wait to tell the client of.
            if (s.retry_after > 0) a.headers.emplace_back("Retry-After", std::to_string(s.retry_after));
            a.body = std::move(s.body);
            a.reason = std::move(s.reason);
            finish(std::move(a));
        });
    }
    if (q.method() != http::verb::get && q.method() != http::verb::head) {
        Answer a = refused(405, "method not allowed: this board reads with GET and HEAD");
        a.headers.emplace_back("Allow", "GET, HEAD");
        return finish(std::move(a));
    }
    finish(read(q, path, query));
}

// A day's table: ?date=YYYY-MM-DD, today's (UTC, on the board's clock) by default.
Answer Board::daily(std::string_view query) {
    const auto limit = limit_of(query);
    if (!limit) return refused(400, "bad limit: it is a number from 1 to 100");
    // Today is only the starting value: a date in the query replaces it, and if that leaves day
    // empty the answer is the 400 below.
    std::optional<std::int64_t> day = daily_seed_of(board_now());
    if (const auto date = query_value(query, "date")) day = daily_seed(*date);
    if (!day) return refused(400, "bad date: it is a day written YYYY-MM-DD");
    return with_store([&] {
        json list = json::array();
        for (const Entry& e : store_.daily(*day, *limit)) list.push_back(game_json(e));
        return json_answer(200, list);
    });
}

// Today's table and yesterday's winner, on the board's clock.
BoardDays Board::days() {
    BoardDays d;
    // The clock is read once and yesterday is counted back from that, so the two tables cannot
    // come from different sides of midnight.
    d.today = daily_seed_of(board_now());
    d.today_entries = store_.daily(d.today, TOP_MOST);
    const auto yesterday = store_.daily(d.today - DAY_SECONDS, 1);
    if (!yesterday.empty()) d.yesterday_winner = yesterday.front();
    return d;
}

Answer Board::read(const HttpRequest& q, std::string_view path, std::string_view query) {
    if (path == "/api/top") {
        const auto limit = limit_of(query);
        if (!limit) return refused(400, "bad limit: it is a number from 1 to 100");
        return with_store([&] {
            json list = json::array();
            for (const Entry& e : store_.top(*limit)) list.push_back(game_json(e));
            return json_answer(200, list);
        });
    }
    if (path == "/api/daily") return daily(query);
    if (const auto rest = after(path, "/api/games/")) {
        // "/recording" is 10 characters long: "42/recording" leaves "42" as the ID. Asking for
        // more than 10 makes sure that something is left in front of it.
        const bool recording = rest->size() > 10 && rest->substr(rest->size() - 10) == "/recording";
        const auto id = id_of(recording ? rest->substr(0, rest->size() - 10) : *rest);
        if (!id) return refused(404, "no such game");
        return with_store([&] {
            if (!recording) {
                const auto e = store_.game(*id);
                return e ? json_answer(200, game_json(*e)) : refused(404, "no such game");
            }
            const auto deflated = store_.deflated_recording(*id);
            if (!deflated) return refused(404, "no such game");
            // Inflated inside with_store, so a stored recording that makes inflate_raw throw is
            // answered with 503.
            return typed(inflate_raw(*deflated, MAX_RECORDING_BYTES), "text/plain; charset=utf-8");
        });
    }
    if (path == "/api/board") return json_answer(200, {{"board", "ochimono-board"}, {"version", replaying_version()}});
    if (path == "/healthz") {
        Answer a = with_store([&] {
            // The entries are thrown away: what counts is that the query runs without throwing, as
            // with_store turns a throw into the 503.
            store_.top(1);
            return json_answer(200, {{"ok", true}});
        });
        return a;
    }
    if (path == "/") {
        return with_store([&] {
            return typed(board_page(store_.top(TOP_MOST), !watch_page_.empty(), !site_.empty(), days()),
                         "text/html; charset=utf-8");
        });
    }
    if (path == "/board.css") return typed(std::string(BOARD_CSS), "text/css");
    if (const auto rest = after(path, "/watch/")) {
        if (watch_page_.empty()) return refused(404, "this board serves no page to watch games in");
        const auto id = id_of(*rest);
        if (!id) return refused(404, "no such game");
        return with_store([&] {
            const auto deflated = store_.deflated_recording(*id);
            if (!deflated) return refused(404, "no such game");
            // The text is needed for its checksum only; the link carries the stored deflated bytes
            // as they are. All of it stands after the '#', which a browser keeps to itself and
            // does not send to the server.
            const std::string text = inflate_raw(*deflated, MAX_RECORDING_BYTES);
            // As the page's own share links: the text deflated, base64url, and its CRC-32.
            return redirect(303, watch_page_ + "#rec=" + base64url(*deflated) + "." + crc32_hex(text));
        });
    }
    // With the slash at the end, relative addresses in the page resolve below /game/ and not
    // beside it.
    if (!site_.empty() && path == "/game") return redirect(301, "/game/");
    if (const auto rest = after(path, "/game/"); rest && !site_.empty()) {
        Answer a;
        // Only the file's description goes into the Answer; its bytes are read by the connection
        // that writes it. An empty path in the result means that no file was found.
        a.file = find_site_file(site_, *rest, takes_gzip(std::string(q[http::field::accept_encoding])));
        if (a.file.path.empty()) return refused(404, "not found");
        a.headers = {{"Content-Type", std::string(a.file.type)},
                     // Where the page's Submit finds the board (board.js).
                     {"Ochimono-Board", "/"},
                     {"Cache-Control", "no-cache"}};
        if (a.file.gzip) a.headers.emplace_back("Content-Encoding", "gzip");
        // Set apart from the gzip test above: a file that varies needs it on the plain answer too,
        // or a cache could hand one form to a client that asked for the other.
        if (a.file.varies) a.headers.emplace_back("Vary", "Accept-Encoding");
        return a;
    }
    return refused(404, "not found");
}

// Runs f and turns a std::exception from it into a 503. The details go to stderr, and the client
// gets a fixed sentence. The callers stand above this definition, which works because the return
// type is Answer and not deduced.
template <class F>
Answer Board::with_store(F f) {
    try {
        return f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ochimono-board: %s\n", e.what());
        return refused(503, "the board cannot be read right now");
    }
}

}  // namespace leaderboard
