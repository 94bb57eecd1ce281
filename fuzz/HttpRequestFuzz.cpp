// Requests as the network server's routes see them, without sockets: method, path,
// credentials and body through the routes into the engine on the demo database.
// Input: "<method>\n<path>\n<authorization or ! for none>\n<body>".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "DemoWorld.h"
#include "EngineReplies.h"
#include "server/http/BasicCredentials.h"
#include "server/http/Routes.h"
#include "text/Utf.h"

namespace {

using dvk::fuzz::check;

// Cuts the first line off rest and returns it without its '\n'. Without a '\n' the whole of rest
// is the line and rest becomes empty, so a short input gives empty later parts instead of an
// error.
std::string_view nextLine(std::string_view& rest)
{
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

// The server's parser hands on any method that is an HTTP token and refuses the rest with
// 400 before a handler sees the request.
bool isToken(std::string_view method)
{
    // An input that is empty or starts with '\n' has no method and is dropped here.
    if (method.empty()) return false;
    for (const char c : method) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// The order of the calls is the input format, as each nextLine moves input on. "GET\n/x\n!\na\nb"
// gives method "GET", path "/x", no authorization and the body "a\nb": the body is what remains,
// line breaks included.
velquora::http::Request requestOf(std::string_view input)
{
    velquora::http::Request request;
    request.method = nextLine(input);
    request.path = nextLine(input);
    const std::string_view authorization = nextLine(input);
    // An empty line is not "!", so it sets an authorization that is present but empty, a different
    // case from none.
    if (authorization != "!") request.authorization = std::string(authorization);
    request.body = input;
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace dvk::fuzz;
    DemoWorld& world = DemoWorld::get();
    // Built on the first call and kept for all later inputs, as the world is.
    static const velquora::http::Handler handler = velquora::http::engineRoutes(world.engine());
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const velquora::http::Request request = requestOf(input);
    if (!isToken(request.method)) return 0;

    world.nextRequest();
    const velquora::http::Response response = handler(request);

    check(
        response.status == 200 || response.status == 401 || response.status == 404 || response.status == 405,
        "a request gets 200, or 401, 404, 405 with a reason");
    // The rules for engine replies hold for status 200 alone; a refusal needs just a non-empty
    // UTF-8 body.
    if (response.status == 200)
        checkReplyText(response.body);
    else
        check(!response.body.empty() && dvk::text::isValidUtf8(response.body),
              "a refusal says why, in UTF-8");
    // Both lines read as "if this status, then this field": any other status passes at once.
    check(response.status != 405 || !response.allow.empty(), "405 names the allowed method");
    check(response.status != 401 || !response.authenticate.empty(), "401 carries a challenge");
    checkNoSecret(response.body, input, world.hashSecrets());

    if (request.authorization) {
        if (const auto credentials = velquora::http::parseBasic(*request.authorization)) {
            // The password may hold ':' itself: "ann:a:b" is user "ann" with password "a:b".
            check(credentials->user.find(':') == std::string::npos,
                  "a Basic user name ends at the first ':'");
            // The header carries the password in base64, so a plain copy in input comes from some
            // other place, yet checkPasswordHidden excuses input only from two copies on. Listing
            // these parts makes one copy enough, and the decoded user name, which input does not
            // show in plain, counts too.
            const std::vector<std::string> others{request.method, request.path, request.body,
                                                  credentials->user};
            checkPasswordHidden(response.body, credentials->password, input, others);
            checkPasswordHidden(response.user, credentials->password, input, others);
        }
    }
    return 0;
}
