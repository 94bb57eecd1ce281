#pragma once
// What each command action does for an authenticated user. Each returns the reply XML
// or throws ReplyError.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "server/engine/Authenticator.h"
#include "server/engine/CommandDocument.h"
#include "server/store/Store.h"

namespace velquora::engine {

// What the server's settings allow a sales document.
struct SalesLimits {
    std::size_t lines = 500;  // lines of one document, at most
    // How long an idempotency key keeps its insert's reply.
    std::chrono::seconds keyLifetime = std::chrono::hours{24};
};

struct ActionContext {
    store::Store& store;
    const store::User& user;
    std::chrono::system_clock::time_point now;
    SalesLimits sales{};
    // The request's checked idempotency key (from the HTTP header or the document), if any.
    std::optional<std::string> idempotencyKey{};
};

inline constexpr const char* kSalesDocumentClass = "TSTORECUSTTRADE";

// VQ_GENPARAMS: the user's company (CURRENTCOMPANYID first, as clients read the first
// occurrence), the user, the server's date and time.
std::string generalParameters(const ActionContext& context);

// VQ_SESSION: the new session's key and end, with the company as VQ_GENPARAMS names it.
std::string sessionStarted(const ActionContext& context, const StartedSession& session);
// VQ_ENDSESSION, once the session named in PASSWORD has been ended.
std::string sessionEnded();

// DM_NEWREC on the sales document: an empty header and line with their defaults.
std::string newSalesDocument(const ActionContext& context);

// DM_INSERT on the sales document: validate, number, write; the reply names the document and
// lists its lines. With an idempotency key, a repeat of the same document gets the first
// reply and writes nothing; another document under the key is refused.
std::string insertSalesDocument(const ActionContext& context, const Command& command);

}  // namespace velquora::engine
