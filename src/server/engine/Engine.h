#pragma once
// The Velquora engine: what the server does, without sockets. Stateless between calls,
// safe to call from several threads; each call takes what it needs from the store.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/engine/Clock.h"
#include "server/engine/Refusal.h"

namespace velquora::store {
class Store;
}

namespace velquora::engine {

struct Credentials {
    std::string user;      // UTF-8
    std::string password;  // UTF-8
};

// Where a request comes from. The engine gives each client address its own allowance of
// slow password checks; empty means a caller in this process (the embedded mode).
struct RequestOrigin {
    std::string clientAddress;
    // Turns true once the client has gone away; a query running for it then stops. Null:
    // the caller always waits. Must outlive the call.
    const std::atomic<bool>* cancelled = nullptr;
    // The Idempotency-Key header as sent, unchecked; nullopt without one.
    std::optional<std::string> idempotencyKey;
    // The request's own credentials (HTTP Basic): they log in a command document that carries
    // no AUTHDATA; one that does is logged in by its own.
    std::optional<Credentials> login = std::nullopt;
};

// A reply and what kind of refusal it is, for callers that tell them apart (the network
// server's status and Velquora-Error header, libdvk's code after a call). text is what
// execute and query return.
struct Reply {
    Reply() = default;
    explicit Reply(std::string replyText, Refusal code = Refusal::None,
                   std::optional<std::chrono::seconds> wait = std::nullopt)
        : text(std::move(replyText)), refusal(code), retryAfter(wait)
    {
    }
    std::string text;
    Refusal refusal = Refusal::None;
    // Set when the refusal says how long to wait before the same request may succeed.
    std::optional<std::chrono::seconds> retryAfter;
};

// A reply handed over in pieces while it is being made, so a large one is never held whole
// next to the rows it comes from. Without next, first is the whole reply. A refusal is
// always whole.
struct PiecewiseReply {
    std::string first;
    // The following piece; an empty one once the reply is complete. Called after the call
    // that made it returned, from one thread at a time; it owns what it needs.
    std::function<std::string()> next = nullptr;
    Refusal refusal = Refusal::None;
    std::optional<std::chrono::seconds> retryAfter = std::nullopt;
};

struct LoginChecks {
    std::size_t running = 0;
    std::size_t waiting = 0;
};

struct EngineOptions;

class Engine {
public:
    virtual ~Engine() = default;
    // A command document (UTF-8 when valid UTF-8, else Windows-1253). Returns the reply
    // text in UTF-8: an XML document (starts with '<'), or an error text (never starts
    // with '<', never empty). Never throws for bad input.
    virtual std::string execute(std::string_view document) = 0;
    // One read-only SELECT (UTF-8). Returns a data packet or an error text, in UTF-8,
    // with the same rule for the first character.
    virtual std::string query(std::string_view sql, const Credentials& who) = 0;

    // The same with the refusal's code, for a request from a network client or a caller
    // in this process. An engine that keeps no per-client state and has no codes need not
    // override them: its replies then count as successes.
    virtual Reply executeFrom(const RequestOrigin& origin, std::string_view document)
    {
        (void)origin;
        return Reply{execute(document)};
    }
    virtual Reply queryFrom(const RequestOrigin& origin, std::string_view sql, const Credentials& who)
    {
        (void)origin;
        return Reply{query(sql, who)};
    }
    // queryFrom for a caller that can send a reply as it comes.
    // Password checks running and waiting now, for the metrics; engines without a queue of
    // checks say none.
    virtual LoginChecks loginChecks() const { return {}; }

    virtual PiecewiseReply queryPiecesFrom(const RequestOrigin& origin, std::string_view sql,
                                           const Credentials& who)
    {
        Reply whole = queryFrom(origin, sql, who);
        return PiecewiseReply{std::move(whole.text), {}, whole.refusal, whole.retryAfter};
    }

    // A reload while serving: the query time, row and byte limits and the session lifetime
    // of `options` hold for the requests that begin from now on; the rest stays as made.
    // From any thread. An engine without such limits ignores it.
    virtual void changeLimits(const EngineOptions& options) { (void)options; }
};

// The time the calling thread spent in the store (waiting for and holding its connections)
// since the last call, which resets it: the store's share of a request, for the debug log.
std::chrono::microseconds takeStoreTime();

// How much a password hash costs. Minimum is for tests only: it makes hashes cheap to break.
enum class PasswordCost { Interactive, Minimum };

struct EngineOptions {
    // Create the schema when the database is new (and its folder when missing).
    bool create = false;
    // With create: fill a new database with the demo companies, users and records.
    bool demoData = false;
    // The demo users' password; unset = the setting VLQ_DEMO_PASSWORD, else "demo".
    std::optional<std::string> demoPassword;

    PasswordCost passwordCost = PasswordCost::Interactive;
    std::chrono::milliseconds queryTimeLimit{10'000};
    std::size_t queryRowLimit = 100'000;
    // Text and blob values of one result, all rows together.
    std::size_t queryByteLimit = std::size_t{64} * 1024 * 1024;
    std::size_t authCacheEntries = 1024;
    // Password checks of logins the cache does not know: how many run at once (0 = one per
    // usable core), how many may wait, how many one client address may have running or
    // waiting, and how long one waits for its turn. Beyond these a login is refused with the
    // "busy" code. An office of 40 behind one address logging in at once waits, not refused.
    std::size_t loginChecksAtOnce = 0;
    std::size_t loginChecksWaiting = 64;
    std::size_t loginChecksPerAddress = 48;
    std::chrono::milliseconds loginCheckWait{20'000};
    // The longest text or blob a query may build (SQLite), in bytes.
    std::size_t queryValueBytes = std::size_t{1024} * 1024;
    // A query reply expected to be larger than this is handed out in pieces of about this
    // size (queryPiecesFrom), in bytes.
    std::size_t replyPieceBytes = std::size_t{256} * 1024;
    // Memory the rows of query replies may hold until their last piece is sent: in all, and
    // one user's; beyond it a query is stopped and refused "busy" (see ReplyBudget.h).
    std::size_t replyMemoryBytes = std::size_t{128} * 1024 * 1024;
    std::size_t replyMemoryPerUserBytes = std::size_t{96} * 1024 * 1024;
    // Called after a large reply's rows are let go (the server gives the memory back to the
    // system there); empty: nothing.
    std::function<void()> afterLargeReply;
    // How long a session begun with VQ_SESSION admits its key.
    std::chrono::seconds sessionLifetime = std::chrono::hours{12};
    // Sessions one user holds at once; a new one ends the user's oldest beyond this.
    std::size_t sessionsPerUser = 16;
    // Lines one sales document may have, at most.
    std::size_t documentLines = 500;
    // How long an insert's idempotency key keeps its reply (then it is pruned).
    std::chrono::seconds idempotencyKeyLifetime = std::chrono::hours{24};
    // Wall clock for the server date and failure throttling; null = the system clock.
    std::shared_ptr<const Clock> clock;
};

// The engine over a store that someone else opened (the network server, tests).
std::unique_ptr<Engine> makeEngine(std::shared_ptr<store::Store> store, const EngineOptions& options);

// The engine over a store the caller chose and opened (with create, when options.create):
// a store without tables gets them first, with the demo companies when options.demoData.
// Throws std::runtime_error with the reason when the tables cannot be made.
std::unique_ptr<Engine> openEngine(std::shared_ptr<store::Store> store, const EngineOptions& options);

}  // namespace velquora::engine
