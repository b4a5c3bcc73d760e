// Connections to a database server, opened as they are needed up to a
// number, each lent to one use at a time and given back on every way out of
// it, an exception of any kind included.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace leaderboard {

template <class Connection>
class ConnectionPool {
public:
    // open makes a connection (it throws when it cannot), close ends one.
    ConnectionPool(int most, std::function<Connection()> open, std::function<void(Connection)> close)
        : most_(most), open_(std::move(open)), close_(std::move(close)) {}
    ~ConnectionPool() {
        for (Connection& c : idle_) close_(c);
    }
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // A connection made elsewhere, now the pool's.
    void adopt(Connection c) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++opened_;
        idle_.push_back(std::move(c));
    }

    // Runs f(connection&) on a connection lent for the call, waiting while
    // all are lent; f may replace the connection it was lent.
    template <class F>
    auto with(F f) -> decltype(f(std::declval<Connection&>())) {
        Lease lease(*this);
        return f(lease.connection);
    }

    // Connections lent now.
    int lent() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return opened_ - static_cast<int>(idle_.size());
    }

private:
    struct Lease {
        explicit Lease(ConnectionPool& p) : pool(p), connection(p.take()) {}
        ~Lease() { pool.give_back(std::move(connection)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ConnectionPool& pool;
        Connection connection;
    };

    Connection take() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!idle_.empty()) {
                Connection c = std::move(idle_.back());
                idle_.pop_back();
                return c;
            }
            if (opened_ < most_) {
                ++opened_;
                lock.unlock();
                try {
                    return open_();
                } catch (...) {
                    lock.lock();
                    --opened_;
                    throw;
                }
            }
            freed_.wait(lock);
        }
    }

    void give_back(Connection c) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            idle_.push_back(std::move(c));
        }
        freed_.notify_one();
    }

    const int most_;
    std::function<Connection()> open_;
    std::function<void(Connection)> close_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Connection> idle_;
    int opened_ = 0;
};

}  // namespace leaderboard
