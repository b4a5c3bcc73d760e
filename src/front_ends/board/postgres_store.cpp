// The shared store: PostgreSQL through libpq. Each server keeps a few
// connections, each with the statements prepared once; the database alone
// holds the board, so any number of servers can share it.
#include <libpq-fe.h>

#include "front_ends/board/connection_pool.h"
#include "front_ends/board/store.h"

namespace leaderboard {
namespace {

constexpr int CONNECTIONS = 8;
// Owns one libpq result and clears it once. A moved-from Result holds null, which PQclear accepts.
struct Result {
    PGresult* r;
    explicit Result(PGresult* result) : r(result) {}
    ~Result() { PQclear(r); }
    Result(Result&& other) noexcept : r(other.r) { other.r = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int rows() const { return PQntuples(r); }
    std::string text(int row, int col) const {
        // Takes the length from libpq instead of looking for a closing zero, since a recording's
        // bytes may hold zeros. An SQL NULL reads as an empty string.
        return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
    }
    // For answers in text format only; integers that run fetches come in binary and need
    // big_endian. An empty field makes stoll throw.
    std::int64_t integer(int row, int col) const { return std::stoll(text(row, col)); }
};

// One row of a result, as entry_of reads it.
struct Row {
    // Only refers to the result, so a Row must not outlive it.
    const Result& result;
    int row;
    std::int64_t integer(int col) const { return result.integer(row, col); }
    std::string text(int col) const { return result.text(row, col); }
};

Entry entry_at(const Result& r, int row) { return entry_of(Row{r, row}); }

// Call it right after the statement, before anything else runs on c: the message is the
// connection's latest. A null result, as libpq gives when it cannot send at all, counts as a
// failure too.
void check(PGconn* c, const Result& r, const char* what) {
    const ExecStatusType s = PQresultStatus(r.r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        throw StoreError(std::string("the database failed to ") + what + ": " + PQerrorMessage(c));
}

void exec(PGconn* c, const std::string& sql) {
    Result r(PQexec(c, sql.c_str()));
    check(c, r, "run a statement");
}

// PostgreSQL's placeholder for the nth value, from 1: param(2) is "$2". The shared queries are
// written with it.
std::string param(int n) { return "$" + std::to_string(n); }

struct Prepared {
    const char* name;
    std::string sql;
};

// The statements each connection prepares, built once for the process. The names here are what the
// PQexecPrepared calls below ask for, so a renamed one fails only when it is run. The recheck's
// statements are not among them, as only a migration uses them.
const std::vector<Prepared>& statements() {
    static const std::vector<Prepared> list = [] {
        const Queries q = queries(param);
        return std::vector<Prepared>{
            {"insert", q.insert}, {"by_hash", q.by_hash},     {"by_id", q.by_id},         {"top", q.top},
            {"rank", q.rank},     {"recording", q.recording}, {"add_daily", q.add_daily}, {"daily", q.daily}};
    }();
    return list;
}

// Runs sql with text parameters (and bytes where formats says 1).
Result run(PGconn* c, const std::string& sql, std::initializer_list<std::string_view> values,
           std::initializer_list<int> formats, const char* what) {
    std::vector<const char*> v;
    std::vector<int> lengths, f(formats);
    for (std::string_view s : values) {
        // Only the pointers are kept, and libpq reads a text value up to its closing zero. So a
        // view passed here must look at a string that has one and that lives until run returns.
        v.push_back(s.data());
        lengths.push_back(static_cast<int>(s.size()));
    }
    // Values without a stated format are text: {0, 1} for five values becomes {0, 1, 0, 0, 0},
    // which makes the second one bytes.
    f.resize(v.size(), 0);
    // The last 1 asks for every column in binary, so that a recording comes as its plain bytes;
    // integers then come as big-endian bytes as well.
    Result r(PQexecParams(c, sql.c_str(), static_cast<int>(v.size()), nullptr, v.data(), lengths.data(), f.data(), 1));
    check(c, r, what);
    return r;
}

// Reads an integer as PostgreSQL sends it in binary, highest byte first and of whatever width:
// bytes ending in 01 02 after zeros give 1 * 256 + 2 = 258.
std::int64_t big_endian(const std::string& bytes) {
    std::int64_t n = 0;
    for (unsigned char b : bytes) n = n << 8 | b;
    return n;
}

// The recheck's statements on this database; answers in binary.
void recheck_all(PGconn* c) {
    const Queries q = queries(param);
    recheck_all(RecheckStatements{
        [c](const std::string& sql) { exec(c, sql); },
        [&] {
            // The whole answer is in memory once run returns, so the statements that later change
            // or remove games can use the same connection.
            const Result rows = run(c, q.all_recordings, {}, {}, "read the games");
            std::vector<std::pair<std::int64_t, std::string>> games;
            for (int i = 0; i < rows.rows(); ++i) games.emplace_back(big_endian(rows.text(i, 0)), rows.text(i, 1));
            return games;
        },
        [&](const std::string& hash) { return run(c, q.hash_taken, {hash}, {}, "read a game").rows() > 0; },
        [&](std::int64_t id, const Rechecked& r) {
            // The strings made by to_string live until this call ends, which is as long as run
            // needs them. The order of the values has to match the placeholders of recanonical.
            run(c, q.recanonical,
                {r.hash, r.deflated, std::to_string(r.deflated.size()), std::to_string(r.game.played_ms),
                 std::to_string(id)},
                {0, 1}, "store a game's canonical recording");
        },
        [&](std::int64_t id) { run(c, q.remove, {std::to_string(id)}, {}, "remove a game stored twice"); },
    });
}

// One transaction, under a lock that every server starting at once waits on.
void migrate(PGconn* c) {
    // Everything below is committed together or not at all. If a step throws, commit is not
    // reached and the constructor closes the connection, which makes the database drop the
    // changes.
    Transaction transaction([c](const char* sql) { exec(c, sql); }, "BEGIN");
    // Taken before the first table is touched, since two servers creating the same table at once
    // can fail even with IF NOT EXISTS. The lock ends with the transaction, so the next server
    // reads the version only after this one has raised it. Every server has to use the same
    // number.
    exec(c, "SELECT pg_advisory_xact_lock(7283001)");
    exec(c, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    // A new database has no row here; MAX is then NULL and COALESCE makes it version 0.
    Result read(PQexec(c, "SELECT COALESCE(MAX(version), 0) FROM schema_version"));
    check(c, read, "read the schema's version");
    migrate_from(
        read.integer(0, 0), migrations("BIGINT GENERATED ALWAYS AS IDENTITY", "BYTEA"),
        [c](const std::string& sql) { exec(c, sql); }, [c] { recheck_all(c); });
    transaction.commit();
}

void ignore_notice(void*, const char*) {}

// Returns an open connection that the caller must finish, or throws.
PGconn* connect(const std::string& url) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the connection together with its message. A failed
        // connection has to be finished too.
        const std::string message = PQerrorMessage(c);
        PQfinish(c);
        throw StoreError("cannot connect to the database: " + message);
    }
    // The schema's "already exists, skipping" and the like: not for the log.
    PQsetNoticeProcessor(c, ignore_notice, nullptr);
    return c;
}

// Prepared statements belong to one session of the database, so this runs for each new connection
// and again after each reset.
void prepare(PGconn* c) {
    for (const Prepared& p : statements()) {
        // No parameter types are given: the server infers them from the statement, which is why
        // numbers can be sent as text.
        Result r(PQprepare(c, p.name, p.sql.c_str(), 0, nullptr));
        check(c, r, "prepare a statement");
    }
}

// The store over a pool of connections. Each operation turns its values into text first, then runs
// prepared statements inside with_connection, and copies the rows out before the connection goes
// back to the pool.
class PostgresStore final : public Store {
public:
    explicit PostgresStore(const std::string& url)
        : pool_(
              CONNECTIONS, [url] { return open(url); }, [](PGconn* c) { PQfinish(c); }) {
        // The first connection is opened here rather than by the pool, because the tables must
        // exist before statements that name them can be prepared. It also makes a wrong URL fail
        // when the server starts and not at the first request.
        PGconn* first = connect(url);
        try {
            migrate(first);
            prepare(first);
        } catch (...) {
            // The pool does not have this connection yet, so nothing else would close it.
            PQfinish(first);
            throw;
        }
        pool_.adopt(first);
    }

    Added add(const std::string& hash, const std::string& name, const Game& g, const std::string& deflated,
              std::int64_t date) override {
        // These strings stay outside the function given to with_connection, so the pointers in
        // values still hold if it is run a second time.
        const std::string score = std::to_string(g.score), lines = std::to_string(g.lines),
                          level = std::to_string(g.level), played_ms = std::to_string(g.played_ms),
                          played_at = std::to_string(g.time), submitted_at = std::to_string(date),
                          bytes = std::to_string(deflated.size());
        const char* values[] = {hash.c_str(),         name.c_str(),      score.c_str(),     lines.c_str(),
                                level.c_str(),        played_ms.c_str(), played_at.c_str(), g.version.c_str(),
                                submitted_at.c_str(), bytes.c_str(),     deflated.data()};
        // libpq ignores the length of a text value, hence the zeros; only the recording, sent as
        // bytes, needs its own.
        const int lengths[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(deflated.size())};
        const int formats[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return with_connection([&](PGconn* c) {
            Result inserted(PQexecPrepared(c, "insert", 11, values, lengths, formats, 0));
            check(c, inserted, "store a game");
            // The entry is read back by its hash whether or not the insert added a row, so a game
            // submitted again gets the entry and rank it already has.
            auto found = find_on(c, hash);
            if (!found) throw StoreError("a game just stored is not there");
            // Exactly one row back from the insert means that this call stored the game.
            found->created = inserted.rows() == 1;
            return *found;
        });
    }

    std::optional<Added> find(const std::string& hash) override {
        return with_connection([&](PGconn* c) { return find_on(c, hash); });
    }

    std::vector<Entry> top(int limit) override {
        const std::string n = std::to_string(limit);
        const char* values[] = {n.c_str()};
        return entries("top", 1, values, "read the board");
    }

    std::optional<Entry> game(std::int64_t id) override {
        const std::string n = std::to_string(id);
        const char* values[] = {n.c_str()};
        return with_connection([&](PGconn* c) {
            Result r(PQexecPrepared(c, "by_id", 1, values, nullptr, nullptr, 0));
            check(c, r, "read a game");
            return r.rows() == 1 ? std::optional<Entry>(entry_at(r, 0)) : std::nullopt;
        });
    }

    std::optional<std::string> deflated_recording(std::int64_t id) override {
        const std::string n = std::to_string(id);
        const char* values[] = {n.c_str()};
        return with_connection([&](PGconn* c) {
            // The last 1 asks for the recording in binary; in text format the bytes would come
            // escaped and r.text would return them that way.
            Result r(PQexecPrepared(c, "recording", 1, values, nullptr, nullptr, 1));
            check(c, r, "read a recording");
            return r.rows() == 1 ? std::optional<std::string>(r.text(0, 0)) : std::nullopt;
        });
    }

    void add_daily(std::int64_t id, std::int64_t day) override {
        const std::string n = std::to_string(id), d = std::to_string(day);
        const char* values[] = {n.c_str(), d.c_str()};
        with_connection([&](PGconn* c) {
            Result r(PQexecPrepared(c, "add_daily", 2, values, nullptr, nullptr, 0));
            check(c, r, "store a daily entry");
            // The value is not used; it only gives with_connection something to return.
            return 0;
        });
    }

    std::vector<Entry> daily(std::int64_t day, int limit) override {
        const std::string d = std::to_string(day), n = std::to_string(limit);
        const char* values[] = {d.c_str(), n.c_str()};
        return entries("daily", 2, values, "read a day's table");
    }

private:
    // The rows of a prepared statement that lists entries, best first.
    std::vector<Entry> entries(const char* statement, int count, const char* const* values, const char* what) {
        return with_connection([&](PGconn* c) {
            Result r(PQexecPrepared(c, statement, count, values, nullptr, nullptr, 0));
            check(c, r, what);
            std::vector<Entry> list;
            for (int i = 0; i < r.rows(); ++i) list.push_back(entry_at(r, i));
            return list;
        });
    }

    // Looks up a game by its hash and then its rank, with two statements on the same connection.
    // Finding no game is no error and gives nullopt.
    static std::optional<Added> find_on(PGconn* c, const std::string& hash) {
        const char* by_hash[] = {hash.c_str()};
        Result found(PQexecPrepared(c, "by_hash", 1, by_hash, nullptr, nullptr, 0));
        check(c, found, "read a game");
        if (found.rows() != 1) return std::nullopt;
        Added a;
        a.entry = entry_at(found, 0);
        const std::string s = std::to_string(a.entry.game.score), id = std::to_string(a.entry.id);
        // The rank is asked for by score and id together, from the row just read, so the order
        // here must match the statement's placeholders.
        const char* rank_values[] = {s.c_str(), id.c_str()};
        Result rank(PQexecPrepared(c, "rank", 2, rank_values, nullptr, nullptr, 0));
        check(c, rank, "rank a game");
        a.rank = rank.integer(0, 0);
        return a;
    }

    // Runs f on a connection of the pool; one that was lost is made again
    // and f tried once more.
    template <class F>
    auto with_connection(F f) -> decltype(f(nullptr)) {
        return pool_.with([&](PGconn*& c) {
            // Sees only a loss that libpq has already noticed. One that happened while the
            // connection lay idle mostly shows when f's statement fails, which the catch below
            // handles.
            if (PQstatus(c) != CONNECTION_OK) reconnect(c);
            try {
                return f(c);
            } catch (const StoreError&) {
                // A connection that still works means the statement itself failed, and a second
                // try would not help, so the error goes on to the caller.
                if (PQstatus(c) == CONNECTION_OK) throw;
            }
            reconnect(c);
            // Outside the try, so a second failure reaches the caller. As f may run twice, it must
            // not use up what it captures.
            return f(c);
        });
    }

    static void reconnect(PGconn* c) {
        // Resets in place: the pool's pointer stays valid, but the session is new and has lost its
        // prepared statements.
        PQreset(c);
        if (PQstatus(c) != CONNECTION_OK) throw StoreError(std::string("lost the database: ") + PQerrorMessage(c));
        prepare(c);
    }

    // How the pool makes further connections: prepared but not migrated, as the constructor has
    // done that before. A connection that cannot be prepared is closed here, since the pool never
    // gets it.
    static PGconn* open(const std::string& url) {
        PGconn* c = connect(url);
        try {
            prepare(c);
        } catch (...) {
            PQfinish(c);
            throw;
        }
        return c;
    }

    ConnectionPool<PGconn*> pool_;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const std::string& url) { return std::make_unique<PostgresStore>(url); }

}  // namespace leaderboard
