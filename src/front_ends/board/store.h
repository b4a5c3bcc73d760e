// The board's storage: the games, best first. SQLite in one file by
// default, PostgreSQL where several servers share one database; the same
// schema in both, versioned and migrated on start. Every statement is
// prepared; the recording is kept deflated beside its figures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "front_ends/board/check.h"

namespace leaderboard {

struct Entry {
    std::int64_t id = 0;
    std::string name;
    Game game;
};

struct Added {
    Entry entry;
    bool created = false;  // false: the same recording was there already
    std::int64_t rank = 0;
};

// What a store throws when its database fails.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Store {
public:
    virtual ~Store() = default;
    // Adds the game once per recording (hash: the SHA-256 of its text, hex),
    // committed before it returns. deflated: the text as raw deflate.
    virtual Added add(const std::string& hash, const std::string& name, const Game& game,
                      const std::string& deflated) = 0;
    // The game of a recording already on the board, with its rank now.
    virtual std::optional<Added> find(const std::string& hash) = 0;
    virtual std::vector<Entry> top(int limit) = 0;
    virtual std::optional<Entry> game(std::int64_t id) = 0;
    virtual std::optional<std::string> deflated_recording(std::int64_t id) = 0;
    // The game of id is a daily entry of the day whose seed is day (daily.h);
    // once is enough, again changes nothing.
    virtual void add_daily(std::int64_t id, std::int64_t day) = 0;
    // The daily entries of a day, best first, as top ranks them.
    virtual std::vector<Entry> daily(std::int64_t day, int limit) = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL, anything else is
// the path of an SQLite file, made if it is not there. Throws StoreError.
std::unique_ptr<Store> open_store(const std::string& db);
std::unique_ptr<Store> open_sqlite_store(const std::string& path);
std::unique_ptr<Store> open_postgres_store(const std::string& url);

// The schema's versions in order, each the statements that make it from
// the one before, written once for both databases: serial_key and bytes are
// each one's types for a generated key and for bytes.
struct Migration {
    int version;
    std::string sql;
};
std::vector<Migration> migrations(const std::string& serial_key, const std::string& bytes);

}  // namespace leaderboard
