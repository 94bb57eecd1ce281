#include "server/http/Routes.h"

#include <array>

#include "server/engine/Engine.h"
#include "server/http/BasicCredentials.h"
#include "server/http/CommandUser.h"
#include "server/http/Metrics.h"
#include "server/http/Outcome.h"
#include "server/http/RefusalHeaders.h"
#include "text/Utf.h"

namespace velquora::http {

namespace {

constexpr const char* kXml = "application/xml; charset=utf-8";
constexpr const char* kPrometheus = "text/plain; version=0.0.4; charset=utf-8";

struct Route {
    std::string_view path;
    std::string_view method;
    Response (*serve)(const RouteContext&, const Request&);
};

// An engine reply: 200 for a success, the code's status and headers for a refusal, the
// text as the engine gave it either way.
Response reply(std::string text, engine::Refusal code, std::optional<std::chrono::seconds> retryAfter,
               std::string user)
{
    Response response;
    if (!text.empty() && text.front() == '<') response.contentType = kXml;
    response.outcome = replyOutcome(code);
    response.reason = failureReason(text, code);
    markRefused(response, code, RefusedBy::Engine, retryAfter);
    response.body = std::move(text);
    response.user = std::move(user);
    return response;
}

// A page this server has not (404) or does not serve so (405): no refusal of the engine, and
// no Velquora-Error, as a client cannot tell this server from any other by it.
Response refusal(int status, std::string text)
{
    Response response = textResponse(status, std::move(text));
    response.outcome = outcome::kBadRequest;
    return response;
}

// A path quoted in a text: the server decodes %XX escapes, so it may hold any bytes; those
// that are not UTF-8 are read as Windows-1253, as the server reads all client text.
std::string shownPath(const std::string& path)
{
    return dvk::text::isValidUtf8(path) ? path : dvk::text::ansiToUtf8(path);
}

Response health(const RouteContext&, const Request&)
{
    Response response = textResponse(200, "OK");
    response.outcome = outcome::kOk;
    return response;
}

Response ready(const RouteContext& context, const Request&)
{
    std::string problem;
    try {
        if (context.readiness) problem = context.readiness();
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (problem.empty()) return health(context, {});
    Response response = textResponse(503, "Not ready: " + problem);
    markRefused(response, engine::Refusal::Unavailable, RefusedBy::Server);
    response.outcome = outcome::kError;
    response.reason = problem;
    return response;
}

Response metrics(const RouteContext& context, const Request& request)
{
    if (context.metrics == nullptr || (context.metricsOn != nullptr && !context.metricsOn->load()))
        return refusal(404, "There is no " + shownPath(request.path) + " on this server: metrics are off");
    Response response = textResponse(200, context.metrics->render());
    response.contentType = kPrometheus;
    response.outcome = outcome::kOk;
    return response;
}

Response execute(const RouteContext& context, const Request& request)
{
    CommandHeader header = commandHeader(request.body);
    engine::RequestOrigin origin;
    origin.clientAddress = request.clientAddress;
    origin.idempotencyKey = request.idempotencyKey;
    // A document without AUTHDATA is logged in by the request's Basic credentials (the
    // password, or a session key in its place), so no password need sit in a file.
    if (const auto credentials = request.authorization ? parseBasic(*request.authorization) : std::nullopt) {
        origin.login = engine::Credentials{credentials->user, credentials->password};
        if (header.user.empty()) header.user = credentials->user;
    }
    engine::Reply answer = context.engine->executeFrom(origin, request.body);
    Response response = reply(std::move(answer.text), answer.refusal, answer.retryAfter, header.user);
    if (context.metrics != nullptr && header.action == "DM_INSERT" && response.outcome == outcome::kOk)
        context.metrics->insert();
    return response;
}

Response query(const RouteContext& context, const Request& request)
{
    const auto credentials = request.authorization ? parseBasic(*request.authorization) : std::nullopt;
    if (!credentials) {
        Response refused = textResponse(
            401, request.authorization ? "The Authorization header is not valid HTTP Basic credentials"
                                       : "A query needs a user name and password (HTTP Basic credentials)");
        refused.authenticate = "Basic realm=\"Velquora\", charset=\"UTF-8\"";
        markRefused(refused, engine::Refusal::BadCredentials, RefusedBy::Server);
        refused.outcome = outcome::kAuthFailed;
        return refused;
    }
    engine::RequestOrigin origin;
    origin.clientAddress = request.clientAddress;
    origin.cancelled = request.clientGone.get();
    engine::PiecewiseReply pieces = context.engine->queryPiecesFrom(
        origin, request.body, engine::Credentials{credentials->user, credentials->password});
    Response response = reply(std::move(pieces.first), pieces.refusal, pieces.retryAfter, credentials->user);
    response.more = std::move(pieces.next);
    // Its query was stopped for it, or finished for nobody: either way the client had gone.
    if (request.clientGone && request.clientGone->load()) response.outcome = outcome::kCancelled;
    return response;
}

constexpr std::array<Route, 5> kRoutes{{
    {"/v1/health", "GET", health},
    {"/v1/ready", "GET", ready},
    {"/metrics", "GET", metrics},
    {"/v1/execute", "POST", execute},
    {"/v1/query", "POST", query},
}};

}  // namespace

const std::vector<std::string_view>& routePaths()
{
    static const std::vector<std::string_view> paths = [] {
        std::vector<std::string_view> out;
        out.reserve(std::size(kRoutes));
        for (const Route& route : kRoutes) out.push_back(route.path);
        return out;
    }();
    return paths;
}

Handler serverRoutes(RouteContext context)
{
    return [context = std::move(context)](const Request& request) {
        for (const Route& route : kRoutes) {
            if (route.path != request.path) continue;
            // HEAD gets what GET would; the server sends only the headers.
            if (route.method == request.method || (route.method == "GET" && request.method == "HEAD"))
                return route.serve(context, request);
            Response wrong = refusal(405, "The path " + shownPath(request.path) + " takes " +
                                              std::string(route.method) + " requests, not " + request.method);
            wrong.allow = std::string(route.method);
            return wrong;
        }
        return refusal(404, "There is no " + shownPath(request.path) +
                                " on this server: it answers GET /v1/health, GET /v1/ready, POST "
                                "/v1/execute and POST /v1/query");
    };
}

Handler engineRoutes(engine::Engine& engine)
{
    RouteContext context;
    context.engine = &engine;
    return serverRoutes(std::move(context));
}

}  // namespace velquora::http
