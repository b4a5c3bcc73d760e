// The board's storage: the games, best first. SQLite in one file by
// default, PostgreSQL where several servers share one database; the same
// schema in both, versioned and migrated on start. Every statement is
// prepared; the recording is kept deflated beside its figures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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
// From the schema's version at, the steps of list after it, each marked done
// in schema_version, within the caller's transaction; a schema newer than
// this program's is refused (StoreError) rather than written with the old one.
void migrate_from(std::int64_t at, const std::vector<Migration>& list,
                  const std::function<void(const std::string& sql)>& exec, const std::function<void()>& recheck);

// What both databases run, written once. The columns of an entry, in the
// order entry_of reads them; the statements, param(n) being the database's
// nth parameter ("?n" or "$n").
inline constexpr const char* ENTRY_COLUMNS =
    "id, name, score, lines, level, played_ms, played_at, version, submitted_at";
struct Queries {
    // Parameters: hash, name, score, lines, level, played_ms, played_at,
    // version, submitted_at, recording_bytes, recording; answers the new id,
    // or nothing when the game was there.
    std::string insert;
    std::string by_hash, by_id;  // one entry
    std::string top;             // entries best first; parameter: how many
    std::string rank;            // parameters: score, id
    std::string recording;       // by id
    // The recheck: every game's id and recording, a hash there, one game's
    // canonical recording (hash, recording, recording_bytes, played_ms, id),
    // one game removed.
    std::string all_recordings, hash_taken, recanonical, remove;
};
Queries queries(std::string (*param)(int n));

// An entry from a row of ENTRY_COLUMNS: row.integer(column), row.text(column).
template <class Row>
Entry entry_of(const Row& row) {
    Entry e;
    e.id = row.integer(0);
    e.name = row.text(1);
    e.game.score = static_cast<std::int32_t>(row.integer(2));
    e.game.lines = static_cast<std::int32_t>(row.integer(3));
    e.game.level = static_cast<std::int32_t>(row.integer(4));
    e.game.played_ms = row.integer(5);
    e.game.time = row.integer(6);
    e.game.version = row.text(7);
    e.date = row.integer(8);
    return e;
}

// A transaction: begun with begin, rolled back on every way out unless
// committed. exec(sql) runs a statement, and throws StoreError.
template <class Exec>
class Transaction {
public:
    Transaction(Exec exec, const char* begin) : exec_(std::move(exec)) { exec_(begin); }
    ~Transaction() {
        if (done_) return;
        try {
            exec_("ROLLBACK");
        } catch (const StoreError&) {
            // A lost connection has rolled it back already.
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        exec_("COMMIT");
        done_ = true;
    }

private:
    Exec exec_;
    bool done_ = false;
};

// A stored game as today's check gives it: its canonical recording's hash
// and deflated text, and its figures; nullopt when the check refuses it
// now (it is left as it was).
struct Rechecked {
    std::string hash;
    std::string deflated;
    Game game;
};
std::optional<Rechecked> recheck_stored(const std::string& deflated);

// A migration's recheck, once for both databases (inside the migration's
// transaction): every game replayed once, its identity and recording made
// the canonical ones; of games that turn out one, the first stays. A store
// gives its way to run each of Queries' recheck statements.
struct RecheckStatements {
    std::function<void(const std::string& sql)> exec;
    std::function<std::vector<std::pair<std::int64_t, std::string>>()> all_recordings;  // id, deflated, by id
    std::function<bool(const std::string& hash)> hash_taken;
    std::function<void(std::int64_t id, const Rechecked& r)> recanonical;
    std::function<void(std::int64_t id)> remove;
};
void recheck_all(const RecheckStatements& db);

}  // namespace leaderboard
