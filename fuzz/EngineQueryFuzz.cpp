// Hostile SQL through the engine's query path as the first company's user: the statement
// checks, the company views, the limits, and the packet the client then has to read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Check.h"
#include "DemoWorld.h"
#include "EngineReplies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/TempStore.h"
#include "text/CodePage.h"
#include "text/Error.h"
#include "text/Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace dvk::fuzz;
    DemoWorld& world = DemoWorld::get();
    const std::string_view sql(reinterpret_cast<const char*>(data), size);

    const int64_t before = world.dataVersion();
    const std::string reply = world.engine().query(sql, {kUser, dvk::testsupport::kDemoPassword});

    checkReplyText(reply);
    check(world.dataVersion() == before, "a query changed the database");
    checkNoSecret(reply, sql, world.firstCompanySecrets());
    if (reply.front() == '<') {
        // What the client does with it: the library hands it over as UTF-16, the program
        // makes ANSI of it and loads it into a table.
        dvk::clientdata::ClientDataSet table("Q");
        try {
            dvk::clientdata::packet::loadFromPacket(table,
                                                    dvk::text::utf16ToAnsi(dvk::text::utf8ToUtf16(reply)));
        } catch (const dvk::Error& e) {
            fail(std::string("the client cannot read the server's packet: ") + e.what());
        }
    }
    return 0;
}
