#pragma once
// Several servers that share one database ("a:8444, b:8444"), tried in the order given: the
// calls go to the first that answers its health check, and move on to the next when the
// connection breaks or the server stops answering. A query may go again elsewhere; a command
// goes again only when it cannot have been carried out (nothing reached the server) or when
// it carries an idempotency key, so the other server answers a repeat with the first reply.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dvk/transport/HttpTransport.h"
#include "dvk/transport/Transport.h"

namespace dvk::transport {

class HttpSessions;

// The names of a list, blanks around each trimmed; none for a name without a ','. Throws
// TransportError (Setting) for an empty name in a list, or more than 16 names.
std::vector<std::string> serverListNames(std::string_view server);

// Whether a command document carries an idempotency key (ACTDATA's IDEMPOTENCYKEY).
bool carriesIdempotencyKey(std::string_view document);

class FailoverTransport final : public Transport {
public:
    // Checks every name first (a mistyped one is the caller's mistake, whatever the others
    // do), then connects to the first that answers. Throws TransportError naming every
    // server's reason when none does.
    FailoverTransport(std::vector<std::string> names, int32_t defaultPort, const HttpOptions& options,
                      HttpSessions* sessions);

    using Transport::execute;
    using Transport::query;
    using Transport::queryInPieces;
    std::string execute(std::string_view document, AnswerNote& note) override;
    std::string query(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8,
                      AnswerNote& note) override;
    void queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8,
                       const std::function<void(std::string_view)>& take, AnswerNote& note) override;
    std::string describe() const override;

private:
    // The server the calls go to now, connecting when there is none.
    std::shared_ptr<Transport> current();
    // Drops the current server after its failure and connects to the next one that answers,
    // starting after it and going round the list once; false when none answers.
    bool moveOn();
    std::shared_ptr<Transport> open(std::size_t index);

    // call on the current server; after a failure another server may serve, and repeatable
    // says the call may go again, once more on the next one that answers.
    // call through withFailover, and once more elsewhere when the server answered that its
    // database is unavailable and the call may go again (mayRepeat); the last answer else.
    std::string answered(bool mayRepeat, AnswerNote& note,
                         const std::function<std::string(Transport&)>& call);

    template <class Repeatable, class Call>
    auto withFailover(Repeatable&& repeatable, Call&& call) -> decltype(call(std::declval<Transport&>()));

    std::vector<std::string> names_;
    int32_t defaultPort_;
    HttpOptions options_;
    HttpSessions* sessions_;
    mutable std::mutex mutex_;  // guards index_ and transport_, never held during a call
    std::size_t index_ = 0;
    std::shared_ptr<Transport> transport_;
};

}  // namespace dvk::transport
