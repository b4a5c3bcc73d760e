#include "front_ends/board/submit.h"

#include <sched.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "front_ends/board/check.h"
#include "front_ends/board/checkers.h"
#include "front_ends/board/codec.h"
#include "front_ends/board/daily.h"
#include "front_ends/board/names.h"

namespace leaderboard {
namespace {

using json = nlohmann::json;

constexpr std::size_t RATE_ADDRESSES_MOST = 100000;

// What a check is taken to cost until it has run, in CPU seconds per ms of
// play: the costliest recording found (keys held through 6 hours, Space
// every second) takes some 0.3 s, so about this; most take far less, and
// are then charged what they took.
constexpr double CHECK_CPU_PER_PLAYED_MS = 15e-9;

// Per client address, two buckets that fill again at their rate per minute:
// submissions, of which each takes one, and seconds of check CPU, which
// each check takes when it is queued, as estimated, then as it used them.
// take: 0 when one may go now (both have some left), else the seconds to wait.
class RateLimit {
public:
    RateLimit(int per_minute, int cpu_seconds_per_minute)
        : per_minute_(per_minute), cpu_per_minute_(cpu_seconds_per_minute) {}
    int take(const std::string& address) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Bucket& b = filled(address);
        if (b.tokens >= 1 && b.cpu > 0) {
            b.tokens -= 1;
            return 0;
        }
        const double wait_tokens = b.tokens >= 1 ? 0 : (1 - b.tokens) * 60 / per_minute_;
        const double wait_cpu = b.cpu > 0 ? 0 : -b.cpu * 60 / cpu_per_minute_;
        return static_cast<int>(std::max(wait_tokens, wait_cpu)) + 1;
    }
    void charge(const std::string& address, double cpu_seconds) {
        const std::lock_guard<std::mutex> lock(mutex_);
        filled(address).cpu -= cpu_seconds;
    }

private:
    struct Bucket {
        double tokens;
        double cpu;
        double at;
    };
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    Bucket& filled(const std::string& address) {
        const double t = now();
        if (buckets_.size() > RATE_ADDRESSES_MOST) forget_full(t);
        auto [it, fresh] = buckets_.try_emplace(
            address, Bucket{static_cast<double>(per_minute_), static_cast<double>(cpu_per_minute_), t});
        Bucket& b = it->second;
        b.tokens = std::min<double>(per_minute_, b.tokens + (t - b.at) * per_minute_ / 60.0);
        b.cpu = std::min<double>(cpu_per_minute_, b.cpu + (t - b.at) * cpu_per_minute_ / 60.0);
        b.at = t;
        return b;
    }
    void forget_full(double t) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const Bucket& b = it->second;
            const bool full = b.tokens + (t - b.at) * per_minute_ / 60.0 >= per_minute_ &&
                              b.cpu + (t - b.at) * cpu_per_minute_ / 60.0 >= cpu_per_minute_;
            it = full ? buckets_.erase(it) : std::next(it);
        }
    }
    const int per_minute_;
    const int cpu_per_minute_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace

SubmitAnswer refusal(int status, const std::string& reason) {
    SubmitAnswer a;
    a.status = status;
    a.body = json({{"error", reason}}).dump() + "\n";
    a.reason = reason;
    return a;
}

struct Submissions::State {
    Store& store;
    RateLimit rate;
    std::int64_t max_age;
    Checkers checkers;

    // The check answered: stored, or refused.
    SubmitAnswer checked(const std::string& client, const std::string& name, std::int64_t now, double estimate,
                         const CheckAnswer& answer) {
        rate.charge(client, static_cast<double>(answer.cpu_ms) / 1000 - estimate);
        const Check& c = answer.check;
        if (answer.failed) std::fprintf(stderr, "ochimono-board: %s\n", c.reason.c_str());
        if (!c.accepted) return refusal(c.status, c.reason);
        try {
            const std::string hash = sha256_hex(c.canonical);
            const DailyVerdict daily = daily_verdict(c.game, now);
            if (auto same = store.find(hash)) {
                // The game and its daily row are two writes: a game sent again
                // within its day writes the row a stop between them lost.
                if (daily.entry) store.add_daily(same->entry.id, daily.day);
                return taken(*same);
            }
            if (!daily.refusal.empty()) return refusal(422, daily.refusal);
            const Added a = store.add(hash, name, c.game, deflate_raw(c.canonical), now);
            if (daily.entry) store.add_daily(a.entry.id, daily.day);
            return taken(a);
        } catch (const StoreError& e) {
            return unstored(e);
        }
    }

    static SubmitAnswer unstored(const StoreError& e) {
        std::fprintf(stderr, "ochimono-board: %s\n", e.what());
        return refusal(503, "the board cannot store games right now");
    }

    static SubmitAnswer taken(const Added& a) {
        SubmitAnswer t;
        t.status = a.created ? 201 : 200;
        t.body = json({{"id", a.entry.id},
                       {"score", a.entry.game.score},
                       {"lines", a.entry.game.lines},
                       {"level", a.entry.game.level},
                       {"rank", a.rank}})
                     .dump() +
                 "\n";
        return t;
    }
};

Submissions::Submissions(Store& store, int submissions_per_minute, std::int64_t max_age)
    : Submissions(store, [&] {
          SubmitSettings s;
          s.submissions_per_minute = submissions_per_minute;
          s.max_age = max_age;
          return s;
      }()) {}

Submissions::Submissions(Store& store, const SubmitSettings& s)
    : state_(new State{store, RateLimit(s.submissions_per_minute, s.check_cpu_seconds_per_minute), s.max_age,
                       Checkers(s.program, s.checkers > 0 ? s.checkers : default_checkers(), s.limits)}) {}

Submissions::~Submissions() = default;

// The cores this process may run on (taskset, a container's cpuset), not the machine's.
int Submissions::default_checkers() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

void Submissions::submit(SubmitRequest q, std::function<void(SubmitAnswer)> done) {
    if (const int wait = state_->rate.take(q.client)) {
        SubmitAnswer a =
            refusal(429, "too many submissions from this address: try again in " + std::to_string(wait) + " s");
        a.retry_after = wait;
        return done(std::move(a));
    }
    if (!q.name) return done(refusal(400, "no name: submit to /api/games?name=NAME"));
    std::string name, reason;
    if (!board_name(*q.name, name, reason)) return done(refusal(400, reason));
    if (!q.content_type.empty() && q.content_type.rfind("text/plain", 0) != 0)
        return done(refusal(415, "not a recording: send the recording's text as text/plain"));
    if (q.body.size() > MAX_RECORDING_BYTES) return done(refusal(413, TOO_BIG_REASON));
    const std::int64_t now = board_now();  // the one clock of the board (daily.h)
    std::int64_t end_ms = 0;
    if (const auto r = refused_unplayed(q.body, PlayedWithin{now, state_->max_age}, &end_ms))
        return done(refusal(r->status, r->reason));
    try {
        // The canonical recording itself, as the board serves it, is not played again.
        if (auto found = state_->store.find(sha256_hex(q.body))) return done(State::taken(*found));
    } catch (const StoreError& e) {
        return done(State::unstored(e));
    }
    // Charged as it is queued, so that an address's checks waiting count against it.
    const double estimate = static_cast<double>(end_ms) * CHECK_CPU_PER_PLAYED_MS;
    state_->rate.charge(q.client, estimate);
    State* state = state_.get();
    const std::string client = q.client;
    state->checkers.check(client, std::move(q.body), estimate,
                          [state, client, name, now, estimate, done = std::move(done)](CheckAnswer answer) {
                              done(state->checked(client, name, now, estimate, answer));
                          });
}

}  // namespace leaderboard
