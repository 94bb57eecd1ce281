// The wrapper over the real libdvk: replies are copied and freed, library failures arrive
// as error texts, and nothing is cut short at an inner NUL.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "channel/Commands.h"
#include "channel/DvkLibrary.h"
#include "channel/Replies.h"
#include "support/ErrorText.h"

namespace dvk::channel {
namespace {

using namespace std::string_literals;

// Neither handle comes from a connect call. The calls must return the failure as a text and not
// throw; it is checkReply that turns that text into an Error.
TEST(DvkLibrary, CallsWithoutAConnectionAnswerWithAnErrorText)
{
    const auto library = makeDvkLibrary();
    const int32_t handles[] = {0, 987654};
    for (const int32_t handle : handles) {
        SCOPED_TRACE(handle);
        const Variant replies[] = {
            library->executeXml(handle, buildGenParamsCommand("demo", "demo")),
            library->getQueryData(handle, "SELECT 1", "demo", "demo"),
        };
        for (const Variant& reply : replies) {
            const std::string text = replyToText(reply);
            EXPECT_FALSE(text.empty());
            EXPECT_THROW(checkReply(text), Error);
        }
        library->disconnect(handle);  // harmless, twice
        library->disconnect(handle);
    }
}

// Each row puts the NUL into one argument and keeps the others plain, so the message must name the
// right one. The handle is 0 throughout, so the expected Usage error also shows that the text is
// checked before the missing connection is reported.
TEST(DvkLibrary, AnInnerNulIsRefusedRatherThanSentCut)
{
    const auto library = makeDvkLibrary();
    // The s suffix keeps all 9 bytes. As a plain C string it would end after "<A/>", which is the
    // cut these cases are about.
    const std::string withNul = "<A/>\0<B/>"s;
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* what;
    };
    const Row rows[] = {
        {"document", [&] { library->executeXml(0, withNul); }, "command document"},
        {"SQL", [&] { library->getQueryData(0, withNul, "u", "p"); }, "SQL statement"},
        {"user", [&] { library->getQueryData(0, "SELECT 1", withNul, "p"); }, "user name"},
        {"password", [&] { library->getQueryData(0, "SELECT 1", "u", withNul); }, "password"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(testing::errorText(row.call, ErrorKind::Usage),
                  "The "s + row.what + " holds a NUL character and cannot be sent");
    }
}

}  // namespace
}  // namespace dvk::channel
