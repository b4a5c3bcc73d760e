#include "front_ends/board/submit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "front_ends/board/check.h"
#include "front_ends/board/codec.h"

namespace leaderboard {
namespace {

using json = nlohmann::json;

constexpr std::size_t RATE_ADDRESSES_MOST = 100000;

// Submissions per client address: a bucket of `per_minute` that fills again
// at that rate. Returns 0 when one may go now, else the seconds to wait.
class RateLimit {
public:
    explicit RateLimit(int per_minute) : per_minute_(per_minute) {}
    int take(const std::string& address) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const double rate = per_minute_ / 60.0;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (buckets_.size() > RATE_ADDRESSES_MOST) forget_full(now, rate);
        auto [it, fresh] = buckets_.try_emplace(address, Bucket{static_cast<double>(per_minute_), now});
        Bucket& b = it->second;
        b.tokens = std::min<double>(per_minute_, b.tokens + (now - b.at) * rate);
        b.at = now;
        if (b.tokens >= 1) {
            b.tokens -= 1;
            return 0;
        }
        return static_cast<int>((1 - b.tokens) / rate) + 1;
    }

private:
    struct Bucket {
        double tokens;
        double at;
    };
    void forget_full(double now, double rate) {
        for (auto it = buckets_.begin(); it != buckets_.end();)
            it = it->second.tokens + (now - it->second.at) * rate >= per_minute_ ? buckets_.erase(it) : std::next(it);
    }
    const int per_minute_;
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
};

Submissions::Submissions(Store& store, int submissions_per_minute)
    : state_(new State{store, RateLimit(submissions_per_minute)}) {}

Submissions::~Submissions() = default;

void Submissions::submit(SubmitRequest q, std::function<void(SubmitAnswer)> done) {
    if (const int wait = state_->rate.take(q.client)) {
        SubmitAnswer a =
            refusal(429, "too many submissions from this address: try again in " + std::to_string(wait) + " s");
        a.retry_after = wait;
        return done(std::move(a));
    }
    if (!q.name) return done(refusal(400, "no name: submit to /api/games?name=NAME"));
    std::string reason;
    if (!valid_name(*q.name, reason)) return done(refusal(400, reason));
    if (!q.content_type.empty() && q.content_type.rfind("text/plain", 0) != 0)
        return done(refusal(415, "not a recording: send the recording's text as text/plain"));
    if (q.body.size() > MAX_RECORDING_BYTES) return done(refusal(413, TOO_BIG_REASON));
    const std::string hash = sha256_hex(q.body);
    Added a;
    try {
        // A recording already on the board is not played again.
        if (auto found = state_->store.find(hash)) {
            a = *found;
        } else {
            const Check c = check_recording(q.body);
            if (!c.accepted) return done(refusal(c.status, c.reason));
            a = state_->store.add(hash, *q.name, c.game, deflate_raw(q.body));
        }
    } catch (const StoreError& e) {
        std::fprintf(stderr, "ochimono-board: %s\n", e.what());
        return done(refusal(503, "the board cannot store games right now"));
    }
    SubmitAnswer taken;
    taken.status = a.created ? 201 : 200;
    taken.body = json({{"id", a.entry.id},
                       {"score", a.entry.game.score},
                       {"lines", a.entry.game.lines},
                       {"level", a.entry.game.level},
                       {"rank", a.rank}})
                     .dump() +
                 "\n";
    done(std::move(taken));
}

}  // namespace leaderboard
