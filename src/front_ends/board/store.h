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
    std::int64_t date = 0;  // when the board took it, seconds since 1970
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
    // Adds the game once (hash: the SHA-256 of its canonical recording, hex),
    // dated date (the board's clock), committed before it returns. deflated:
    // the canonical recording as raw deflate.
    virtual Added add(const std::string& hash, const std::string& name, const Game& game, const std::string& deflated,
                      std::int64_t date) = 0;
    // The game already on the board of that canonical recording, with its rank now.
    virtual std::optional<Added> find(const std::string& hash) = 0;
    virtual std::vector<Entry> top(int limit) = 0;
    virtual std::optional<Entry> game(std::int64_t id) = 0;
    virtual std::optional<std::string> deflated_recording(std::int64_t id) = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL, anything else is
// the path of an SQLite file, made if it is not there. Throws StoreError.
std::unique_ptr<Store> open_store(const std::string& db);
std::unique_ptr<Store> open_sqlite_store(const std::string& path);
std::unique_ptr<Store> open_postgres_store(const std::string& url);

// The schema's versions in order, each the statements that make it from
// the one before, written once for both databases: serial_key and bytes are
// each one's types for a generated key and for bytes. A step that rechecks
// replays every game stored, after its statements, through recheck_stored.
struct Migration {
    int version;
    std::string sql;
    bool recheck = false;
};
std::vector<Migration> migrations(const std::string& serial_key, const std::string& bytes);

// A stored game as today's check gives it: its canonical recording's hash
// and deflated text, and its figures; nullopt when the check refuses it
// now (it is left as it was).
struct Rechecked {
    std::string hash;
    std::string deflated;
    Game game;
};
std::optional<Rechecked> recheck_stored(const std::string& deflated);

}  // namespace leaderboard
