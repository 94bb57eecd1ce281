#pragma once
// The store on a PostgreSQL database, for many users and several server processes: the
// servers keep nothing between calls, so any number of them may share one database.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "server/store/Store.h"
#include "server/store/postgres/ReconnectBackoff.h"

namespace velquora::store::postgres {

// How one process uses PostgreSQL's connections, which the database counts for all of its
// clients together (max_connections, 100 by default).
struct ConnectionPolicy {
    ReconnectDelays reconnect;
    // Connections this process holds open at most: 20 lets four servers share the default
    // max_connections with room left for the administrator's sessions.
    std::size_t poolSize = 20;
    // Longest a call waits for one of them while all are in use.
    std::chrono::milliseconds poolWait{5'000};
};

struct PostgresOptions {
    // Accept a database without the tables (the caller then calls createSchema).
    bool create = false;
    // Connections open at most (idle or in use); a call finding all in use waits up to
    // poolWait for one, and "too many clients" from the server is a wait as well.
    std::size_t poolSize = 20;
    std::chrono::milliseconds poolWait{5'000};
    // A session left inside a transaction this long (a stalled server thread) is ended by
    // PostgreSQL, so its locks cannot hold up other processes.
    std::chrono::milliseconds idleInTransactionTimeout{30'000};
    // How long calls fail at once after a failed connect before the next try.
    ReconnectDelays reconnect;
};

// Throws StoreError when the URL is not valid or carries a password (command lines and logs
// show URLs: the password belongs in PGPASSWORD or a password file).
void refusePassword(const std::string& url);

// True for postgresql:// and postgres:// URLs.
bool isPostgresUrl(std::string_view database);

// Connects once to check the database. Throws StoreError when it cannot be reached, lacks
// the schema (and create is off), is set up so that queries could leave their company, or
// when the URL carries a password (command lines and logs show URLs: the password belongs
// in PGPASSWORD or a password file).
// Throws StoreError when the URL is not valid or carries a password (see below).
void refusePasswordInUrl(const std::string& url);

// Whether a PostgreSQL server answers at the URL's address (it may still refuse the login):
// false while it is down or starting up. A URL libpq cannot read counts as answering, so
// the connect that follows names the fault.
bool postgresAnswers(const std::string& url);

std::shared_ptr<Store> openPostgresStore(const std::string& url, const PostgresOptions& options);

}  // namespace velquora::store::postgres
