#include "dvk/transport/FailoverTransport.h"

#include <pugixml.hpp>

#include <utility>

#include "dvk/transport/HttpAddress.h"
#include "dvk/transport/HttpSessions.h"
#include "dvk/transport/TransportError.h"
#include "text/Blanks.h"

namespace dvk::transport {

namespace {

// More names than this is a mistake, not a cluster: each one may cost a health check.
constexpr std::size_t kMostServers = 16;

// The refusal of a server whose database is out of its reach (Velquora-Error).
constexpr std::string_view kUnavailable = "unavailable";

// The server's front end turned the call away before its engine saw it, because it cannot
// serve now (stopping, or its database gone): another server may, and nothing was carried out.
bool turnedAwayUnavailable(const TransportError& error)
{
    return error.failure() == FailureKind::Refused && error.note().errorCode == kUnavailable;
}

// A failure after which another server may serve the call: this one is gone, not answering
// or cannot serve. Another refusal, a setting or an untrusted certificate would be the same
// elsewhere.
bool anotherServerMayServe(const TransportError& error)
{
    return error.failure() == FailureKind::Unreachable || turnedAwayUnavailable(error);
}

}  // namespace

std::vector<std::string> serverListNames(std::string_view server)
{
    std::vector<std::string> names;
    if (server.find(',') == std::string_view::npos) return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = server.find(',', start);
        const std::string_view name = dvk::text::trimBlanks(
            server.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (name.empty())
            throw TransportError(FailureKind::Setting,
                                 "An empty server name in the list \"" + shownServerName(server) + "\"");
        names.emplace_back(name);
        if (names.size() > kMostServers)
            throw TransportError(FailureKind::Setting, "More than " + std::to_string(kMostServers) +
                                                           " servers in the list \"" +
                                                           shownServerName(server) + "\"");
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return names;
}

bool carriesIdempotencyKey(std::string_view document)
{
    // Latin-1 reads any bytes: only the ASCII names and the key's presence matter here.
    pugi::xml_document parsed;
    if (!parsed.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_latin1))
        return false;
    const pugi::xml_attribute key =
        parsed.child("VLQCOMMAND").child("ACTDEF").child("ACTDATA").attribute("IDEMPOTENCYKEY");
    return !key.empty() && key.value()[0] != '\0';
}

FailoverTransport::FailoverTransport(std::vector<std::string> names, int32_t defaultPort,
                                     const HttpOptions& options, HttpSessions* sessions)
    : names_(std::move(names)), defaultPort_(defaultPort), options_(options), sessions_(sessions)
{
    for (const std::string& name : names_) {
        const auto address = parseHttpAddress(name, defaultPort_);
        const auto problem = address ? hostNameProblem(address->host) : std::nullopt;
        if (!address || problem)
            throw TransportError(FailureKind::Setting, "Not a Velquora server address: \"" +
                                                           shownServerName(name) + "\"" +
                                                           (problem ? " (" + *problem + ")" : ""));
    }
    current();
}

std::shared_ptr<Transport> FailoverTransport::open(std::size_t index)
{
    if (sessions_ != nullptr) return openHttpTransport(names_[index], defaultPort_, options_, *sessions_);
    return openHttpTransport(names_[index], defaultPort_, options_);
}

std::shared_ptr<Transport> FailoverTransport::current()
{
    {
        std::lock_guard lock(mutex_);
        if (transport_) return transport_;
    }
    std::string reasons;
    FailureKind kind = FailureKind::None;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        try {
            std::shared_ptr<Transport> opened = open(i);
            std::lock_guard lock(mutex_);
            index_ = i;
            transport_ = opened;
            return opened;
        } catch (const TransportError& e) {
            if (kind == FailureKind::None || e.failure() == FailureKind::Unreachable) kind = e.failure();
            reasons += (reasons.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    throw TransportError(
        kind, "None of the " + std::to_string(names_.size()) + " Velquora servers answers: " + reasons);
}

bool FailoverTransport::moveOn()
{
    std::size_t failed = 0;
    {
        std::lock_guard lock(mutex_);
        failed = index_;
        transport_.reset();
    }
    for (std::size_t step = 1; step < names_.size(); ++step) {
        const std::size_t i = (failed + step) % names_.size();
        try {
            std::shared_ptr<Transport> opened = open(i);
            std::lock_guard lock(mutex_);
            index_ = i;
            transport_ = std::move(opened);
            return true;
        } catch (const TransportError&) {
            // That one is not answering either: the next.
        }
    }
    return false;
}

template <class Repeatable, class Call>
auto FailoverTransport::withFailover(Repeatable&& repeatable, Call&& call)
    -> decltype(call(std::declval<Transport&>()))
{
    for (std::size_t tried = 1;; ++tried) {
        const std::shared_ptr<Transport> transport = current();
        try {
            return call(*transport);
        } catch (const TransportError& e) {
            if (!anotherServerMayServe(e) || !repeatable(e) || tried >= names_.size() || !moveOn()) throw;
        }
    }
}

std::string FailoverTransport::answered(bool mayRepeat, AnswerNote& note,
                                        const std::function<std::string(Transport&)>& call)
{
    std::string reply;
    for (std::size_t tried = 1;; ++tried) {
        reply = withFailover(
            [&](const TransportError& e) {
                return mayRepeat || !e.mayHaveArrived() || turnedAwayUnavailable(e);
            },
            call);
        // A server that cannot reach its database says so; another one may reach it.
        if (note.errorCode != kUnavailable || !mayRepeat || tried >= names_.size() || !moveOn()) return reply;
        note = {};
    }
}

std::string FailoverTransport::execute(std::string_view document, AnswerNote& note)
{
    return answered(carriesIdempotencyKey(document), note,
                    [&](Transport& transport) { return transport.execute(document, note); });
}

std::string FailoverTransport::query(std::string_view sqlUtf8, std::string_view userUtf8,
                                     std::string_view passwordUtf8, AnswerNote& note)
{
    return answered(true, note, [&](Transport& transport) {
        return transport.query(sqlUtf8, userUtf8, passwordUtf8, note);
    });
}

void FailoverTransport::queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8,
                                      std::string_view passwordUtf8,
                                      const std::function<void(std::string_view)>& take, AnswerNote& note)
{
    // Once a piece has gone to the caller, another server's reply would follow half of this one.
    bool taken = false;
    const std::function<void(std::string_view)> counted = [&](std::string_view piece) {
        taken = true;
        take(piece);
    };
    withFailover([&](const TransportError&) { return !taken; },
                 [&](Transport& transport) {
                     transport.queryInPieces(sqlUtf8, userUtf8, passwordUtf8, counted, note);
                 });
}

std::string FailoverTransport::describe() const
{
    std::lock_guard lock(mutex_);
    if (transport_) return transport_->describe();
    return names_.front();
}

}  // namespace dvk::transport
