// The board's database connections: each lent to one use at a time and
// given back on every way out of it, so that no failure of any kind uses
// them up.
#include <gtest/gtest.h>

#include <stdexcept>

#include "front_ends/board/connection_pool.h"

namespace {

using leaderboard::ConnectionPool;

TEST(ConnectionPool, GivesBackWhatEveryWayOutLeaves) {
    int opened = 0, closed = 0;
    {
        ConnectionPool<int> pool(
            8, [&] { return ++opened; }, [&](int) { ++closed; });
        // Far more failures than connections: a pool that lost one each time would wait for ever.
        for (int i = 0; i < 20; ++i) {
            EXPECT_THROW(pool.with([](int&) -> int { throw std::logic_error("not a store error"); }), std::logic_error);
            EXPECT_EQ(pool.lent(), 0) << "after failure " << i;
        }
        EXPECT_EQ(pool.with([](int& c) { return c; }), 1) << "the connection opened first is lent again";
        EXPECT_EQ(opened, 1);
        // One that f replaces (made again after it was lost) is the one kept.
        pool.with([](int& c) { c = 100; });
        EXPECT_EQ(pool.with([](int& c) { return c; }), 100);
    }
    EXPECT_EQ(closed, 1);
}

TEST(ConnectionPool, OneThatCannotOpenTakesNoPlace) {
    bool fail = true;
    ConnectionPool<int> pool(
        1,
        [&]() -> int {
            if (fail) throw std::runtime_error("the server is down");
            return 7;
        },
        [](int) {});
    EXPECT_THROW(pool.with([](int& c) { return c; }), std::runtime_error);
    fail = false;
    EXPECT_EQ(pool.with([](int& c) { return c; }), 7);
}

}  // namespace
