// A board built without libpq: PostgreSQL is refused, with why.
#include "front_ends/board/store.h"

namespace leaderboard {

std::unique_ptr<Store> open_postgres_store(const std::string&) {
    throw StoreError("this ochimono-board was built without PostgreSQL (libpq): use an SQLite file");
}

}  // namespace leaderboard
