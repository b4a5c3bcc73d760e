/*
 * Holds the SQL and the migration steps that do not depend on one database, and picks the database
 * to open. migrations and queries build their text from the parts that differ: two column types
 * and the way a parameter is written. migrate_from runs the steps above the stored version through
 * callbacks, while recheck_all sends each stored recording through recheck_stored and then
 * rewrites, removes or skips its row.
 */
#include "front_ends/board/store.h"

#include <cstdio>

#include "front_ends/board/codec.h"

namespace leaderboard {

std::vector<Migration> migrations(const std::string& serial_key, const std::string& bytes) {
    return {
        {1,
         "CREATE TABLE games ("
         " id " +
             serial_key +
             " PRIMARY KEY,"
             " hash TEXT NOT NULL UNIQUE,"
             " name TEXT NOT NULL,"
             " score INTEGER NOT NULL,"
             " lines INTEGER NOT NULL,"
             " level INTEGER NOT NULL,"
             " played_ms BIGINT NOT NULL,"
             " played_at BIGINT NOT NULL,"
             " version TEXT NOT NULL,"
             " submitted_at BIGINT NOT NULL,"
             " recording_bytes INTEGER NOT NULL,"
             " recording " +
             bytes +
             " NOT NULL);"
             "CREATE INDEX games_by_rank ON games (score DESC, id);"},
        // Identity by the canonical recording, not the text as sent: each game
        // is replayed once, and of the games that were one the first stays.
        {2, "", true},
    };
}

// The order here has to match the fields of Queries. param must write numbered parameters, since
// the rank query uses number 1 twice. That query counts the games ahead in the order of the top
// list, higher score first and then lower id, and adds one: with nobody ahead the rank is 1. An
// INSERT of a hash already there returns no row.
Queries queries(std::string (*param)(int n)) {
    const std::string select = std::string("SELECT ") + ENTRY_COLUMNS + " FROM games";
    std::string values;
    // Eleven values for the eleven columns named in the INSERT below; a new column needs both
    // changed.
    for (int n = 1; n <= 11; ++n) values += (n > 1 ? ", " : "") + param(n);
    return {
        "INSERT INTO games (hash, name, score, lines, level, played_ms, played_at, version, submitted_at,"
        " recording_bytes, recording) VALUES (" +
            values + ") ON CONFLICT (hash) DO NOTHING RETURNING id",
        select + " WHERE hash = " + param(1),
        select + " WHERE id = " + param(1),
        select + " ORDER BY score DESC, id LIMIT " + param(1),
        "SELECT COUNT(*) + 1 FROM games WHERE score > " + param(1) + " OR (score = " + param(1) + " AND id < " +
            param(2) + ")",
        "SELECT recording FROM games WHERE id = " + param(1),
        "SELECT id, recording FROM games ORDER BY id",
        "SELECT 1 FROM games WHERE hash = " + param(1),
        "UPDATE games SET hash = " + param(1) + ", recording = " + param(2) + ", recording_bytes = " + param(3) +
            ", played_ms = " + param(4) + " WHERE id = " + param(5),
        "DELETE FROM games WHERE id = " + param(1),
    };
}

// Gives the game's new identity, bytes and result, or nullopt when the check does not accept it;
// the caller then goes on with the next game.
std::optional<Rechecked> recheck_stored(const std::string& deflated) {
    Check c;
    try {
        c = check_recording(inflate_raw(deflated, MAX_RECORDING_BYTES));
    } catch (const std::runtime_error& e) {
        c.reason = e.what();
    }
    if (!c.accepted) {
        std::fprintf(stderr, "ochimono-board: a stored game is left as it was: %s\n", c.reason.c_str());
        return std::nullopt;
    }
    return Rechecked{sha256_hex(c.canonical), deflate_raw(c.canonical), c.game};
}

void migrate_from(std::int64_t at, const std::vector<Migration>& list,
                  const std::function<void(const std::string& sql)>& exec, const std::function<void()>& recheck) {
    // Takes the last entry as the newest, so the list must not be empty and must be in ascending
    // order.
    if (at > list.back().version)
        throw StoreError("the database's schema (version " + std::to_string(at) + ") is newer than this program's");
    for (const Migration& m : list) {
        // A database at version 1 skips step 1 and runs step 2; one at 0 runs both. Each version
        // is recorded only after its SQL and its recheck have returned.
        if (m.version <= at) continue;
        if (!m.sql.empty()) exec(m.sql);
        if (m.recheck) recheck();
        exec("INSERT INTO schema_version (version) VALUES (" + std::to_string(m.version) + ")");
    }
}

void recheck_all(const RecheckStatements& db) {
    // Out of the way first: a canonical hash may be an old one of a game not yet rechecked.
    db.exec("UPDATE games SET hash = 'unchecked ' || hash");
    for (const auto& [id, deflated] : db.all_recordings()) {
        const auto r = recheck_stored(deflated);
        if (!r) continue;
        // Of games with the same canonical recording the first one met takes the hash and later
        // ones are removed, so all_recordings has to give the oldest first for that one to stay.
        if (db.hash_taken(r->hash))
            db.remove(id);
        else
            db.recanonical(id, *r);
    }
}

// rfind from position 0 is a test of how the text begins. Whatever does not begin as a PostgreSQL
// address goes to SQLite.
std::unique_ptr<Store> open_store(const std::string& db) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return open_postgres_store(db);
    return open_sqlite_store(db);
}

}  // namespace leaderboard
