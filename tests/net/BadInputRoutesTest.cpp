// Paths that are not UTF-8 (the server hands %XX escapes over decoded, so any byte can
// arrive): the refusal that quotes them is still UTF-8 text, as its content type says.
#include <gtest/gtest.h>

#include <string>

#include "StubEngine.h"
#include "server/http/Routes.h"
#include "text/Utf.h"

namespace {

using velquora::http::Request;

TEST(BadInputRoutes, RefusalsQuotingAPathAreUtf8)
{
    struct Row {
        const char* name;
        Request request;
        int status;
        const char* quoted;  // the path as the text shows it
    };
    const Row rows[] = {
        {"a byte no UTF-8 starts with, as found by fuzzing",
         {"POST", "/\xAFv1/query", "", {}},
         404,
         "/\xE2\x80\x95v1/query"},
        {"a Greek path in Windows-1253",
         {"GET", "/\xEA\xE1\xEB\xDC", "", {}},
         404,
         "/\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xAC"},
        {"a path cut inside a UTF-8 sequence", {"GET", "/v1/\xCE", "", {}}, 404, "/v1/\xCE\x9E"},
        {"valid UTF-8 is quoted as it stands", {"GET", "/\xCE\xBA", "", {}}, 404, "/\xCE\xBA"},
    };
    dvk::nettest::StubEngine engine;
    const auto handler = velquora::http::engineRoutes(engine);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto response = handler(row.request);
        EXPECT_EQ(response.status, row.status);
        EXPECT_TRUE(dvk::text::isValidUtf8(response.body)) << response.body;
        EXPECT_NE(response.body.find(row.quoted), std::string::npos) << response.body;
    }
    EXPECT_TRUE(engine.documentsSeen().empty());
}

}  // namespace
