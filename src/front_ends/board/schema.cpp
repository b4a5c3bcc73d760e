#include "front_ends/board/store.h"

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
        // The daily entries: a game and the seed of its day.
        {2,
         "CREATE TABLE daily_entries ("
         " game_id BIGINT PRIMARY KEY REFERENCES games (id),"
         " day BIGINT NOT NULL);"
         "CREATE INDEX daily_by_day ON daily_entries (day);"},
    };
}

std::unique_ptr<Store> open_store(const std::string& db) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return open_postgres_store(db);
    return open_sqlite_store(db);
}

}  // namespace leaderboard
