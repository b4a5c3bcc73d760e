// The embedded store: one SQLite file in WAL mode, every commit synced, so
// that an answered game survives a crash of the server or of the machine.
#include <sqlite3.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "front_ends/board/store.h"

namespace leaderboard {
namespace {

// A prepared statement kept for many uses. Each use goes reset, bind, step, then reads columns;
// SQLite refuses a bind on a statement still in the middle of its rows. It must be destroyed
// before its connection is closed.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Starts a use: no row, no binding left from the one before.
    Statement& reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return *this;
    }
    Statement& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT has SQLite copy the bytes at once, so the caller's string may go before
        // step().
        check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind_blob(int i, const std::string& v) {
        check(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True with a row to read, false when done.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(std::string("the database failed: ") + sqlite3_errmsg(db_));
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    // Columns count from 0, while bind() counts from 1. Reading by pointer and byte count keeps
    // zero bytes inside the value; a NULL or empty column gives an empty string.
    std::string text(int col) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(std::string("cannot bind a value: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Numbered placeholders, "?3" for 3, tie a value to its number in bind(), wherever and however
// often the SQL uses it.
std::string param(int n) { return "?" + std::to_string(n); }

// NOMUTEX leaves out SQLite's own lock on the connection, so callers must see that one thread at a
// time uses it; SqliteStore does that with mutex_.
sqlite3* open_file(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a handle, which holds the message and has to be
        // closed. The message is copied first, as closing frees it.
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw StoreError("cannot open the database " + path + ": " + message);
    }
    return db;
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        // The message belongs to SQLite's allocator, so it is copied and freed before the throw.
        sqlite3_free(error);
        throw StoreError("the database failed: " + message);
    }
}

// The recheck's statements on this database.
void recheck_all(sqlite3* db) {
    const Queries q = queries(param);
    Statement rows(db, q.all_recordings.c_str()), taken(db, q.hash_taken.c_str()), update(db, q.recanonical.c_str()),
        remove(db, q.remove.c_str());
    recheck_all(RecheckStatements{
        [db](const std::string& sql) { exec(db, sql); },
        [&] {
            // The rows are read to the end before any is changed, so updates and removals cannot
            // disturb the running query. The whole set is held in memory meanwhile.
            std::vector<std::pair<std::int64_t, std::string>> games;
            while (rows.step()) games.emplace_back(rows.integer(0), rows.text(1));
            return games;
        },
        [&](const std::string& hash) { return taken.reset().bind(1, hash).step(); },
        [&](std::int64_t id, const Rechecked& r) {
            update.reset()
                .bind(1, r.hash)
                .bind_blob(2, r.deflated)
                .bind(3, static_cast<std::int64_t>(r.deflated.size()))
                .bind(4, r.game.played_ms)
                .bind(5, id)
                .step();
        },
        [&](std::int64_t id) { remove.reset().bind(1, id).step(); },
    });
}

// Brings the schema up to date in one transaction.
void migrate(sqlite3* db) {
    // IMMEDIATE takes the write lock before the version is read. With two servers starting on one
    // file, the second waits and then reads the version the first has left, instead of both
    // running the same steps.
    Transaction transaction([db](const char* sql) { exec(db, sql); }, "BEGIN IMMEDIATE");
    exec(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    // MAX over an empty table is NULL, which COALESCE turns into 0. The query yields one row in
    // either case, so the result of step() needs no test.
    Statement read(db, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
    read.step();
    const std::int64_t at = read.integer(0);
    // Ends the read before the migrations run; a statement still on its row can make SQLite refuse
    // a schema change such as dropping a table.
    read.reset();
    migrate_from(
        at, migrations("INTEGER", "BLOB"), [db](const std::string& sql) { exec(db, sql); }, [db] { recheck_all(db); });
    transaction.commit();
}

// One connection and one set of prepared statements serve all threads, one at a time under mutex_.
// The queue of new games has its own lock, pending_mutex_, so games can line up while a commit
// holds the connection. No thread holds both locks at once.
class SqliteStore final : public Store {
public:
    explicit SqliteStore(const std::string& path) : db_(open_file(path)) {
        // The destructor does not run when a constructor throws, so the handle and the statements
        // made so far are released here.
        try {
            // In milliseconds, and set first so that the statements below wait for a lock too.
            sqlite3_busy_timeout(db_, 5000);  // another server on the same file
            exec(db_, "PRAGMA journal_mode = WAL");
            exec(db_, "PRAGMA synchronous = FULL");
            // SQLite keeps this setting per connection and ignores a change inside a transaction,
            // so it comes before migrate().
            exec(db_, "PRAGMA foreign_keys = ON");
            migrate(db_);
            // A file that cannot be written is refused now, not at the first game.
            if (sqlite3_db_readonly(db_, "main") == 1)
                throw StoreError(std::string("the database failed: ") + sqlite3_errstr(SQLITE_READONLY));
            exec(db_, "BEGIN IMMEDIATE");
            exec(db_, "ROLLBACK");
            // Prepared only after migrate(), because preparing fails when a table or column it
            // names does not exist yet.
            const Queries q = queries(param);
            insert_ = std::make_unique<Statement>(db_, q.insert.c_str());
            by_hash_ = std::make_unique<Statement>(db_, q.by_hash.c_str());
            by_id_ = std::make_unique<Statement>(db_, q.by_id.c_str());
            top_ = std::make_unique<Statement>(db_, q.top.c_str());
            rank_ = std::make_unique<Statement>(db_, q.rank.c_str());
            recording_ = std::make_unique<Statement>(db_, q.recording.c_str());
            add_daily_ = std::make_unique<Statement>(db_, q.add_daily.c_str());
            daily_ = std::make_unique<Statement>(db_, q.daily.c_str());
        } catch (...) {
            close();
            throw;
        }
    }
    ~SqliteStore() override { close(); }

    // Group commit: the games that come while one transaction syncs are
    // written together in the next, one sync for all; each returns once its
    // own transaction is committed.
    Added add(const std::string& hash, const std::string& name, const Game& g, const std::string& deflated,
              std::int64_t date) override {
        // Lives on this thread's stack and refers to the arguments; the queued pointer stays good
        // because add() does not return before `done` is set.
        Pending mine{hash, name, g, deflated, date, {}, nullptr, false};
        std::unique_lock<std::mutex> lock(pending_mutex_);
        pending_.push_back(&mine);
        while (!mine.done) {
            // One thread commits at a time. Say A is committing when B and C arrive: both wait,
            // then whichever wakes first takes both games, and the other finds its own done.
            if (committing_) {
                committed_.wait(lock);
                continue;
            }
            committing_ = true;
            std::vector<Pending*> batch;
            // Takes the whole queue, this thread's game included: a game that is not done while
            // nobody commits is still in the queue.
            batch.swap(pending_);
            // Released during the sync so that other threads can queue the games of the next
            // batch.
            lock.unlock();
            commit(batch);
            lock.lock();
            committing_ = false;
            // Set under the lock, and the batch is not touched after the lock is let go, since a
            // waiter may then return and its Pending vanish.
            for (Pending* p : batch) p->done = true;
            // All are woken: some have their answer, and one of those queued since must become the
            // next to commit.
            committed_.notify_all();
        }
        if (mine.error) std::rethrow_exception(mine.error);
        return mine.added;
    }

    std::optional<Added> find(const std::string& hash) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return find_locked(hash);
    }

    std::vector<Entry> top(int limit) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Entry> list;
        top_->reset().bind(1, limit);
        while (top_->step()) list.push_back(entry_of(*top_));
        top_->reset();
        return list;
    }

    std::optional<Entry> game(std::int64_t id) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::optional<Entry> e;
        if (by_id_->reset().bind(1, id).step()) e = entry_of(*by_id_);
        // A statement left on its row keeps a read transaction open, which holds back WAL
        // checkpoints, so it is reset as soon as the entry is taken.
        by_id_->reset();
        return e;
    }

    std::optional<std::string> deflated_recording(std::int64_t id) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::optional<std::string> r;
        if (recording_->reset().bind(1, id).step()) r = recording_->text(0);
        recording_->reset();
        return r;
    }

    void add_daily(std::int64_t id, std::int64_t day) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        add_daily_->reset().bind(1, id).bind(2, day).step();
        add_daily_->reset();
    }

    std::vector<Entry> daily(std::int64_t day, int limit) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Entry> list;
        daily_->reset().bind(1, day).bind(2, limit);
        while (daily_->step()) list.push_back(entry_of(*daily_));
        daily_->reset();
        return list;
    }

private:
    // `added` and `error` are written by the committing thread without pending_mutex_; the owner
    // reads them only after seeing `done` under that lock.
    struct Pending {
        const std::string& hash;
        const std::string& name;
        const Game& game;
        const std::string& deflated;
        std::int64_t date;
        Added added;
        std::exception_ptr error;
        bool done = false;
    };

    // The batch in one transaction; a failure fails each game of it.
    void commit(const std::vector<Pending*>& batch) {
        // Held for the whole transaction, because readers share the connection and would otherwise
        // see rows not yet committed.
        const std::lock_guard<std::mutex> lock(mutex_);
        try {
            Transaction transaction([this](const char* sql) { exec(db_, sql); }, "BEGIN IMMEDIATE");
            for (Pending* p : batch) {
                insert_->reset()
                    .bind(1, p->hash)
                    .bind(2, p->name)
                    .bind(3, p->game.score)
                    .bind(4, p->game.lines)
                    .bind(5, p->game.level)
                    .bind(6, p->game.played_ms)
                    .bind(7, p->game.time)
                    .bind(8, p->game.version)
                    .bind(9, p->date)
                    .bind(10, static_cast<std::int64_t>(p->deflated.size()))
                    .bind_blob(11, p->deflated);
                // Whether the insert gave back a row is what tells a new game from one already
                // stored; the lookup below then fetches the entry in both cases.
                const bool created = insert_->step();
                // Ends the insert before the commit, which SQLite refuses while a writing
                // statement is unfinished.
                insert_->reset();
                // Looked up inside the transaction, so the rank reflects the games placed earlier
                // in this batch but not those still to come.
                auto found = find_locked(p->hash);
                if (!found) throw StoreError("a game just stored is not there");
                found->created = created;
                p->added = *found;
            }
            transaction.commit();
        } catch (...) {
            insert_->reset();
            // Games already given an `added` get the error too, and add() looks at the error
            // first, so no result of a failed batch is returned.
            for (Pending* p : batch) p->error = std::current_exception();
        }
    }

    // The caller holds mutex_, as find() and commit() do; locking it here again would deadlock.
    // The rank is worked out at each lookup from the entry's score and id.
    std::optional<Added> find_locked(const std::string& hash) {
        std::optional<Added> a;
        if (by_hash_->reset().bind(1, hash).step()) {
            a.emplace();
            a->entry = entry_of(*by_hash_);
            rank_->reset().bind(1, a->entry.game.score).bind(2, a->entry.id).step();
            a->rank = rank_->integer(0);
            rank_->reset();
        }
        by_hash_->reset();
        return a;
    }

    // Statements go first: sqlite3_close refuses a connection that still has any and leaves it
    // open. Those not yet made, after a failed constructor, are null and cost nothing.
    void close() {
        insert_.reset();
        by_hash_.reset();
        by_id_.reset();
        top_.reset();
        rank_.reset();
        recording_.reset();
        add_daily_.reset();
        daily_.reset();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    std::mutex mutex_;  // the connection's
    sqlite3* db_;
    std::mutex pending_mutex_;  // the games waiting for their commit
    std::condition_variable committed_;
    std::vector<Pending*> pending_;
    // Guarded by pending_mutex_, like the queue; true while one thread writes a batch.
    bool committing_ = false;
    std::unique_ptr<Statement> insert_, by_hash_, by_id_, top_, rank_, recording_, add_daily_, daily_;
};

}  // namespace

// Throws StoreError when the file cannot be opened, migrated or written, so a store that is
// returned has already taken the write lock once.
std::unique_ptr<Store> open_sqlite_store(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace leaderboard
