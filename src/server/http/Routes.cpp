#include "server/http/Routes.h"

#include <array>

#include "server/engine/Engine.h"
#include "server/http/BasicCredentials.h"
#include "server/http/CommandUser.h"
#include "text/Utf.h"

namespace velquora::http {

namespace {

constexpr const char* kXml = "application/xml; charset=utf-8";

struct Route {
    std::string_view path;
    std::string_view method;
    Response (*serve)(engine::Engine&, const Request&);
};

Response reply(std::string text, std::string user)
{
    Response response;
    if (!text.empty() && text.front() == '<') response.contentType = kXml;
    response.body = std::move(text);
    response.user = std::move(user);
    return response;
}

// A path quoted in a text: the server decodes %XX escapes, so it may hold any bytes; those
// that are not UTF-8 are read as Windows-1253, as the server reads all client text.
std::string shownPath(const std::string& path)
{
    return dvk::text::isValidUtf8(path) ? path : dvk::text::ansiToUtf8(path);
}

Response health(engine::Engine&, const Request&)
{
    return textResponse(200, "OK");
}

Response execute(engine::Engine& engine, const Request& request)
{
    return reply(engine.execute(request.body), commandUser(request.body));
}

Response query(engine::Engine& engine, const Request& request)
{
    const auto credentials = request.authorization ? parseBasic(*request.authorization) : std::nullopt;
    if (!credentials) {
        Response refused = textResponse(
            401, request.authorization ? "The Authorization header is not valid HTTP Basic credentials"
                                       : "A query needs a user name and password (HTTP Basic credentials)");
        refused.authenticate = "Basic realm=\"Velquora\", charset=\"UTF-8\"";
        return refused;
    }
    return reply(engine.query(request.body, engine::Credentials{credentials->user, credentials->password}),
                 credentials->user);
}

constexpr std::array<Route, 3> kRoutes{{
    {"/v1/health", "GET", health},
    {"/v1/execute", "POST", execute},
    {"/v1/query", "POST", query},
}};

}  // namespace

Handler engineRoutes(engine::Engine& engine)
{
    return [&engine](const Request& request) {
        for (const Route& route : kRoutes) {
            if (route.path != request.path) continue;
            // HEAD gets what GET would; the server sends only the headers.
            if (route.method == request.method || (route.method == "GET" && request.method == "HEAD"))
                return route.serve(engine, request);
            Response wrong =
                textResponse(405, "The path " + shownPath(request.path) + " takes " +
                                      std::string(route.method) + " requests, not " + request.method);
            wrong.allow = std::string(route.method);
            return wrong;
        }
        return textResponse(
            404, "There is no " + shownPath(request.path) +
                     " on this server: it answers GET /v1/health, POST /v1/execute and POST /v1/query");
    };
}

}  // namespace velquora::http
