#include "front_ends/board/server.h"

#include <pthread.h>
#include <signal.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "front_ends/board/check.h"
#include "front_ends/board/codec.h"
#include "front_ends/board/page.h"
#include "front_ends/board/submit.h"

namespace leaderboard {
namespace {

using json = nlohmann::json;

constexpr int TOP_DEFAULT = 10;
constexpr int TOP_MOST = 100;

// The board's own pages: nothing but their own style sheet.
constexpr const char* BOARD_POLICY =
    "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";
// The game's page: its script, its WebAssembly, its inline style and its worker, from here only.
constexpr const char* GAME_POLICY =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self' blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// The connections served and waiting, bounded: past the bound the accepting
// thread waits, and new connections wait in the kernel's backlog.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(int threads, int most) : most_(static_cast<std::size_t>(most)) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return held_ < most_ || shutdown_; });
        ++held_;
        jobs_.push_back(std::move(fn));
        lock.unlock();
        ready_.notify_one();
    }
    void shutdown() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = true;
        }
        ready_.notify_all();
        room_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
                if (jobs_.empty()) return;  // shut down, and every connection served
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            fn();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                --held_;
            }
            room_.notify_one();
        }
    }

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t held_ = 0;
    bool shutdown_ = false;
};

SubmitSettings submit_settings(const Settings& s) {
    SubmitSettings t;
    t.submissions_per_minute = s.submissions_per_minute;
    t.check_cpu_seconds_per_minute = s.check_seconds_per_minute;
    t.max_age = s.max_age_days * std::int64_t{24 * 3600};
    t.checkers = s.checkers;
    t.limits.cpu_ms = s.check_cpu_ms;
    return t;
}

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

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump() + "\n", "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& reason) {
    send_json(res, status, {{"error", reason}});
}

std::optional<std::int64_t> id_of(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

std::string status_reason(int status) {
    switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 413: return "too big: a recording is at most 4 MiB";
    case 414: return "the address is too long";
    case 431: return "the request's headers are too large";
    default: return "the request failed";
    }
}

class Board {
public:
    Board(const Settings& s, Store& store) : settings_(s), store_(store), submissions_(store, submit_settings(s)) {
        if (!s.page_url.empty())
            watch_page_ = s.page_url;
        else if (!s.site.empty())
            watch_page_ = "/game/";
    }

    void routes(httplib::Server& http) {
        http.Post("/api/games", [this](const httplib::Request& q, httplib::Response& r) { submit(q, r); });
        http.Get("/api/top", [this](const httplib::Request& q, httplib::Response& r) { top(q, r); });
        http.Get(R"(/api/games/([0-9]+))", [this](const httplib::Request& q, httplib::Response& r) { game(q, r); });
        http.Get(R"(/api/games/([0-9]+)/recording)",
                 [this](const httplib::Request& q, httplib::Response& r) { recording(q, r); });
        http.Get("/api/board", [](const httplib::Request&, httplib::Response& r) {
            send_json(r, 200, {{"board", "ochimono-board"}, {"version", replaying_version()}});
        });
        http.Get("/", [this](const httplib::Request&, httplib::Response& r) { front_page(r); });
        http.Get("/board.css", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(BOARD_CSS), "text/css");
        });
        http.Get(R"(/watch/([0-9]+))", [this](const httplib::Request& q, httplib::Response& r) { watch(q, r); });
        if (!settings_.site.empty()) {
            http.Get("/game", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/game/", 301); });
            http.set_mount_point("/game/", settings_.site);
            http.set_file_request_handler([](const httplib::Request&, httplib::Response& r) {
                r.set_header("Content-Security-Policy", GAME_POLICY);
                // Where the page's Submit finds the board (board.js).
                r.set_header("Ochimono-Board", "/");
                r.set_header("Cache-Control", "no-cache");
            });
        }
    }

private:
    void submit(const httplib::Request& q, httplib::Response& r) {
        SubmitRequest request;
        request.client = q.remote_addr;
        request.content_type = q.get_header_value("Content-Type");
        request.body = q.body;
        if (q.has_param("name")) request.name = q.get_param_value("name");
        // The answer comes from a checker's thread; this one waits for it.
        std::promise<SubmitAnswer> answer;
        submissions_.submit(std::move(request), [&answer](SubmitAnswer a) { answer.set_value(std::move(a)); });
        const SubmitAnswer a = answer.get_future().get();
        r.status = a.status;
        if (a.retry_after > 0) r.set_header("Retry-After", std::to_string(a.retry_after));
        r.set_content(a.body, "application/json");
    }

    void top(const httplib::Request& q, httplib::Response& r) {
        int limit = TOP_DEFAULT;
        if (q.has_param("limit")) {
            const std::string text = q.get_param_value("limit");
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
            if (ec != std::errc() || end != text.data() + text.size() || limit < 1 || limit > TOP_MOST)
                return refuse(r, 400, "bad limit: it is a number from 1 to 100");
        }
        with_store(r, [&] {
            json list = json::array();
            for (const Entry& e : store_.top(limit)) list.push_back(game_json(e));
            send_json(r, 200, list);
        });
    }

    void game(const httplib::Request& q, httplib::Response& r) {
        const auto id = id_of(q.matches[1]);
        with_store(r, [&] {
            const auto e = id ? store_.game(*id) : std::nullopt;
            if (!e) return refuse(r, 404, "no such game");
            send_json(r, 200, game_json(*e));
        });
    }

    void recording(const httplib::Request& q, httplib::Response& r) {
        const auto id = id_of(q.matches[1]);
        with_store(r, [&] {
            const auto deflated = id ? store_.deflated_recording(*id) : std::nullopt;
            if (!deflated) return refuse(r, 404, "no such game");
            r.set_content(inflate_raw(*deflated, MAX_RECORDING_BYTES), "text/plain; charset=utf-8");
        });
    }

    void watch(const httplib::Request& q, httplib::Response& r) {
        const auto id = id_of(q.matches[1]);
        if (watch_page_.empty()) return refuse(r, 404, "this board serves no page to watch games in");
        with_store(r, [&] {
            const auto deflated = id ? store_.deflated_recording(*id) : std::nullopt;
            if (!deflated) return refuse(r, 404, "no such game");
            const std::string text = inflate_raw(*deflated, MAX_RECORDING_BYTES);
            // As the page's own share links: the text deflated, base64url, and its CRC-32.
            r.set_redirect(watch_page_ + "#rec=" + base64url(*deflated) + "." + crc32_hex(text), 303);
        });
    }

    void front_page(httplib::Response& r) {
        with_store(r, [&] {
            r.set_content(board_page(store_.top(TOP_MOST), !watch_page_.empty(), !settings_.site.empty()),
                          "text/html; charset=utf-8");
        });
    }

    template <class F>
    void with_store(httplib::Response& r, F f) {
        try {
            f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ochimono-board: %s\n", e.what());
            refuse(r, 503, "the board cannot be read right now");
        }
    }

    const Settings& settings_;
    Store& store_;
    Submissions submissions_;
    std::string watch_page_;
};

}  // namespace

int serve(const Settings& settings, Store& store) {
    // Signals reach one thread, which stops the server: blocked here before
    // any thread starts, so that every thread inherits the mask.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    httplib::Server http;
    http.new_task_queue = [&] { return new BoundedPool(settings.threads, settings.max_connections); };
    // Not the library's SO_REUSEPORT: a second server on a port in use is an error, not a silent sharer.
    http.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_payload_max_length(MAX_RECORDING_BYTES);
    http.set_read_timeout(settings.timeout_seconds, 0);
    http.set_write_timeout(settings.timeout_seconds, 0);
    http.set_keep_alive_timeout(5);
    http.set_keep_alive_max_count(100);
    http.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
    http.set_post_routing_handler([](const httplib::Request& q, httplib::Response& r) {
        if (!r.has_header("Content-Security-Policy")) r.set_header("Content-Security-Policy", BOARD_POLICY);
        if (q.path.rfind("/api/", 0) == 0) r.set_header("Access-Control-Allow-Origin", "*");
    });
    http.set_error_handler([](const httplib::Request& q, httplib::Response& r) {
        if (!r.body.empty()) return;
        // httplib refuses a form's body past a few KiB itself: a recording sent as one.
        const bool form = q.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
        const std::string reason = r.status == 413 && form ? "not a recording: send the recording's text as text/plain"
                                                           : status_reason(r.status);
        r.set_content(json({{"error", reason}}).dump() + "\n", "application/json");
        if (q.path.rfind("/api/", 0) == 0) r.set_header("Access-Control-Allow-Origin", "*");
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& r, std::exception_ptr e) {
        try {
            if (e) std::rethrow_exception(e);
        } catch (const std::exception& x) {
            std::fprintf(stderr, "ochimono-board: %s\n", x.what());
        } catch (...) {
        }
        refuse(r, 500, "the board failed on this request");
    });
    Board board(settings, store);
    board.routes(http);

    const int port = settings.port == 0 ? http.bind_to_any_port(settings.host)
                                        : (http.bind_to_port(settings.host, settings.port) ? settings.port : -1);
    if (port < 0) {
        std::fprintf(stderr, "ochimono-board: cannot listen on %s:%d\n", settings.host.c_str(), settings.port);
        return 1;
    }
    const bool v6 = settings.host.find(':') != std::string::npos;
    std::fprintf(stderr, "ochimono-board: listening on http://%s%s%s:%d/\n", v6 ? "[" : "", settings.host.c_str(),
                 v6 ? "]" : "", port);
    std::fflush(stderr);

    std::atomic<bool> signalled{false}, ended{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        signalled = true;
        // A signal that comes before the server listens stops it once it does.
        while (!ended && !http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        http.stop();
    });
    const bool ok = http.listen_after_bind();
    ended = true;
    if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);  // listening ended on its own
    stopper.join();
    return ok ? 0 : 1;
}

}  // namespace leaderboard
