/*
 * Implements the engine that serves both command documents and SQL queries. A request runs inside
 * guarded, which turns exceptions into reply texts with a refusal code; within it the login is
 * checked before an action or a query is carried out. Query rows also count against a memory
 * budget shared by the requests, from the reading until the reply is made or its last piece is
 * gone. The query limits and the session lifetime can change while requests run, so they are read
 * and written under one mutex.
 */
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "server/engine/Actions.h"
#include "server/engine/Authenticator.h"
#include "server/engine/CommandDocument.h"
#include "server/engine/Cores.h"
#include "server/engine/Engine.h"
#include "server/engine/IdempotencyKey.h"
#include "server/engine/InputText.h"
#include "server/engine/PasswordHasher.h"
#include "server/engine/QueryParameters.h"
#include "server/engine/ReplyBudget.h"
#include "server/engine/ReplyError.h"
#include "server/engine/ResultPacket.h"
#include "server/engine/SessionKeys.h"
#include "server/store/Pool.h"
#include "text/Utf.h"

namespace velquora::engine {

namespace {

// Clients take a reply that starts with '<' for success and an empty one for "nothing
// wrong": an error text must be neither.
std::string errorText(std::string text)
{
    // A text such as "<b" becomes "Error: <b", and an empty one becomes "Error: ".
    if (text.empty() || text.front() == '<') text = "Error: " + text;
    return text;
}

std::string serverFailure(const std::exception& e)
{
    return "The server could not complete the request: " + std::string(e.what());
}

Refusal queryRefusal(store::QueryProblem problem)
{
    switch (problem) {
        case store::QueryProblem::OverLimit: return Refusal::QueryOverLimit;
        case store::QueryProblem::Parameter: return Refusal::QueryParameter;
        case store::QueryProblem::Refused: break;
    }
    return Refusal::QueryRefused;
}

// A loginChecksAtOnce of 0 stands for as many checks as there are usable cores.
HashQueueLimits hashQueueLimits(const EngineOptions& options)
{
    HashQueueLimits limits;
    limits.running = options.loginChecksAtOnce != 0 ? options.loginChecksAtOnce : usableCores();
    limits.waiting = options.loginChecksWaiting;
    limits.perAddress = options.loginChecksPerAddress;
    limits.longestWait = options.loginCheckWait;
    return limits;
}

// Sets only what the options hold; readRows adds the cancel and memory hooks for each query.
store::QueryLimits queryLimits(const EngineOptions& options)
{
    store::QueryLimits limits;
    limits.time = options.queryTimeLimit;
    limits.rows = options.queryRowLimit;
    limits.bytes = options.queryByteLimit;
    limits.valueBytes = options.queryValueBytes;
    return limits;
}

class VelquoraEngine final : public Engine {
public:
    // Members are initialized in the order of their declaration, and auth_ is given the store, the
    // hasher and the clock, so it must stay declared after them. Piece size and document lines are
    // raised to at least 1, and without a clock in the options the system clock is used.
    VelquoraEngine(std::shared_ptr<store::Store> store, const EngineOptions& options)
        : store_(std::move(store)),
          clock_(options.clock ? options.clock : systemClock()),
          limits_(queryLimits(options)),
          pieceBytes_(std::max<std::size_t>(options.replyPieceBytes, 1)),
          budget_(std::make_shared<ReplyBudget>(options.replyMemoryBytes, options.replyMemoryPerUserBytes,
                                                options.afterLargeReply)),
          sessionLifetime_(options.sessionLifetime),
          sessionsPerUser_(options.sessionsPerUser),
          sales_{std::max<std::size_t>(options.documentLines, 1), options.idempotencyKeyLifetime},
          hasher_(options.passwordCost),
          auth_(*store_, hasher_, clock_, options.authCacheEntries, {}, hashQueueLimits(options))
    {
    }

    // Has no request origin, so a document without its own AUTHDATA is refused here. Only the text
    // comes back, without the refusal code.
    std::string execute(std::string_view document) override { return executeFrom({}, document).text; }

    std::string query(std::string_view sql, const Credentials& who) override
    {
        return queryFrom({}, sql, who).text;
    }

    LoginChecks loginChecks() const override
    {
        return LoginChecks{auth_.checks().running(), auth_.checks().waiting()};
    }

    Reply executeFrom(const RequestOrigin& origin, std::string_view document) override
    {
        return guarded([&] {
            Command command = parseCommand(document);
            // Credentials inside the document take precedence; the request's own login is used
            // only when there are none.
            if (!command.hasAuthData) {
                if (!origin.login)
                    throw ReplyError(Refusal::Malformed,
                                     "The command has no AUTHDATA element in ACTDEF, and the request no "
                                     "credentials of its own");
                command.user = dvk::text::clientTextToUtf8(origin.login->user);
                command.password = dvk::text::clientTextToUtf8(origin.login->password);
            }
            // Starting a session takes the password itself. If a session key were admitted, a key
            // could fetch its successor and outlive the session lifetime.
            const Admit admit =
                command.action == "VQ_SESSION" ? Admit::PasswordOnly : Admit::PasswordOrSession;
            // The login comes before the action's name is looked at, so an unknown action is
            // reported only to a user who is admitted.
            const store::User user =
                auth_.authenticate(command.user, command.password, origin.clientAddress, admit);
            // The clock is read once, so the dates and expiry times made from this context agree
            // with each other.
            const ActionContext context{*store_, user, clock_->now(), sales_,
                                        requestIdempotencyKey(origin.idempotencyKey, command.idempotencyKey)};
            if (command.action == "VQ_GENPARAMS") return generalParameters(context);
            if (command.action == "VQ_SESSION")
                return sessionStarted(context, auth_.startSession(user, sessionLifetime(), sessionsPerUser_));
            if (command.action == "VQ_ENDSESSION") {
                // A login with the real password gets this far as well, but names no session to
                // end and is refused.
                if (!auth_.endSession(command.password))
                    throw ReplyError(Refusal::InvalidField,
                                     "VQ_ENDSESSION ends the session whose key is given as the password");
                return sessionEnded();
            }
            if (command.action == "DM_NEWREC" || command.action == "DM_INSERT") {
                if (!command.businessClass)
                    throw ReplyError(Refusal::Malformed,
                                     "The action " + command.action + " needs a DMCLASS attribute");
                if (*command.businessClass != kSalesDocumentClass)
                    throw ReplyError(Refusal::UnknownAction, "Unknown business class '" +
                                                                 shownValue(*command.businessClass) +
                                                                 "' for the action " + command.action);
                return command.action == "DM_NEWREC" ? newSalesDocument(context)
                                                     : insertSalesDocument(context, command);
            }
            throw ReplyError(Refusal::UnknownAction, "Unknown action '" + shownValue(command.action) + "'");
        });
    }

    Reply queryFrom(const RequestOrigin& origin, std::string_view sql, const Credentials& who) override
    {
        return guarded([&] {
            // Taken under the user name as sent, before the login is checked. As a local it
            // outlives the rows, which are gone once the packet is made.
            auto hold = budget_->hold(dvk::text::clientTextToUtf8(who.user));
            return resultPacket(rowsFor(origin, sql, who, hold));
        });
    }

    PiecewiseReply queryPiecesFrom(const RequestOrigin& origin, std::string_view sql,
                                   const Credentials& who) override
    {
        PiecewiseReply reply;
        // guarded can return only a Reply, so the pieces go into the outer variable and only the
        // first text passes through it.
        Reply first = guarded([&] {
            auto hold = budget_->hold(dvk::text::clientTextToUtf8(who.user));
            reply = resultPieces(rowsFor(origin, sql, who, hold), pieceBytes_);
            // The rows stay with the pieces until the last is sent, and count until then; the
            // hold ends after them, so the memory given back then includes theirs.
            if (reply.next) {
                struct Held {
                    std::shared_ptr<ReplyBudget::Hold> hold;
                    std::function<std::string()> next;  // destroyed first
                };
                // std::function needs a target that can be copied, so the pair is shared: copies
                // of next go on from the same position and keep the same hold.
                auto held = std::make_shared<Held>(Held{hold, std::move(reply.next)});
                reply.next = [held] { return held->next(); };
            }
            return std::move(reply.first);
        });
        reply.first = std::move(first.text);
        reply.refusal = first.refusal;
        reply.retryAfter = first.retryAfter;
        // An error reply must not be followed by pieces, even if some were set before the
        // exception.
        if (first.refusal != Refusal::None) reply.next = nullptr;
        return reply;
    }

private:
    // A login the cache vouches for is looked up in the query's own read of the store; any
    // other is checked in full first, outside any read, as the password check may take long.
    store::ResultRows rowsFor(const RequestOrigin& origin, std::string_view sql, const Credentials& who,
                              const std::shared_ptr<ReplyBudget::Hold>& hold)
    {
        store::ResultRows rows = readRows(origin, sql, who, hold);
        // Brings the hold to the size of the finished result, whatever was last reported during
        // the reading.
        holdFor(*hold, rows.heldBytes());
        return rows;
    }

    // The rows' memory counts against the reply budget while they are read, so a query over
    // it is stopped before it holds more.
    static void holdFor(ReplyBudget::Hold& hold, std::size_t bytes)
    {
        // Takes the new total, not an increase. A refusal throws, also from within the store's
        // reading, and tells the client to wait 2 seconds.
        if (!hold.growTo(bytes))
            throw ReplyError(Refusal::Busy,
                             "The server is busy: it holds as many large query replies as it may now, or as "
                             "many of this user's. Try again shortly, or narrow the query down",
                             std::chrono::seconds(2));
    }

    // Tries the short way first, one store read for both login and rows, and falls back on the
    // full login check followed by a second read.
    store::ResultRows readRows(const RequestOrigin& origin, std::string_view sql, const Credentials& who,
                               const std::shared_ptr<ReplyBudget::Hold>& hold)
    {
        const std::string user = dvk::text::clientTextToUtf8(who.user);
        const std::string password = dvk::text::clientTextToUtf8(who.password);
        auth_.screen(user);
        const std::string text = dvk::text::clientTextToUtf8(sql);
        // A copy for this query alone, so the hooks below do not reach other queries and a reload
        // does not change a running one.
        store::QueryLimits limits = currentLimits();
        limits.cancelled = origin.cancelled;
        limits.holding = [&hold](std::size_t bytes) { holdFor(*hold, bytes); };
        // A session key is never in the cache: it takes the full way at once.
        if (!looksLikeSessionKey(password)) {
            std::optional<store::ResultRows> rows = store_->queryRowsFor(
                user,
                [&](const std::optional<store::User>& found) {
                    // Without a vouched company the store returns no rows, and the call goes on to
                    // the full check below.
                    std::optional<int32_t> company = auth_.vouchedCompany(user, password, found);
                    // Once the login holds, so a wrong password is told as such first.
                    if (company) refuseParameters(text);
                    return company;
                },
                text, limits);
            if (rows) return std::move(*rows);
        }
        const store::User admitted = auth_.authenticate(user, password, origin.clientAddress);
        // The callback checks parameters only for a vouched login, so this way needs its own
        // check.
        refuseParameters(text);
        return store_->queryRows(admitted.companyId, text, limits);
    }

    // The first handler that fits takes the exception, so the specific types must stay ahead of
    // std::exception. The fixed texts skip errorText because they are neither empty nor start with
    // '<'.
    template <class Work>
    Reply guarded(Work&& work)
    {
        try {
            return Reply{work()};
        } catch (const ReplyError& e) {
            return Reply{errorText(e.what()), e.code(), e.retryAfter()};
        } catch (const store::QueryError& e) {
            return Reply{errorText(e.what()), queryRefusal(e.problem())};
        } catch (const std::bad_alloc&) {
            return Reply{"The server ran out of memory for this request", Refusal::ServerFault};
        } catch (const store::StoreError& e) {
            // The database could not be reached or could not do the work; the same request
            // may succeed once it can.
            return Reply{errorText(serverFailure(e)), Refusal::Unavailable};
        } catch (const std::exception& e) {
            // Not the client's fault: the reason travels in the text, and the server's request
            // log carries it to whoever runs the server.
            return Reply{errorText(serverFailure(e)), Refusal::ServerFault};
        } catch (...) {
            return Reply{"The server could not complete the request", Refusal::ServerFault};
        }
    }

public:
    // Only these four settings change while the engine runs; limits_.valueBytes and the other
    // options keep their values from the start.
    void changeLimits(const EngineOptions& options) override
    {
        std::lock_guard lock(limitsMutex_);
        limits_.time = options.queryTimeLimit;
        limits_.rows = options.queryRowLimit;
        limits_.bytes = options.queryByteLimit;
        sessionLifetime_ = options.sessionLifetime;
    }

private:
    store::QueryLimits currentLimits() const
    {
        std::lock_guard lock(limitsMutex_);
        return limits_;
    }
    std::chrono::seconds sessionLifetime() const
    {
        std::lock_guard lock(limitsMutex_);
        return sessionLifetime_;
    }

    // Declared ahead of auth_, which was given *store_, so the store is released after it.
    std::shared_ptr<store::Store> store_;
    std::shared_ptr<const Clock> clock_;
    mutable std::mutex limitsMutex_;  // limits_ and sessionLifetime_ change on a reload
    store::QueryLimits limits_;
    std::size_t pieceBytes_;
    std::shared_ptr<ReplyBudget> budget_;
    std::chrono::seconds sessionLifetime_;
    const std::size_t sessionsPerUser_;  // read at start, as the reply budget is
    SalesLimits sales_;
    PasswordHasher hasher_;
    Authenticator auth_;
};

}  // namespace

std::chrono::microseconds takeStoreTime()
{
    return store::takeStoreTime();
}

// The engine shares ownership of the store, so the caller may drop its own pointer.
std::unique_ptr<Engine> makeEngine(std::shared_ptr<store::Store> store, const EngineOptions& options)
{
    return std::make_unique<VelquoraEngine>(std::move(store), options);
}

}  // namespace velquora::engine
