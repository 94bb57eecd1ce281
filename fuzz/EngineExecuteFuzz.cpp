// Command documents through the whole engine on a demo database: parsing, login, the
// actions and the insert's checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "DemoWorld.h"
#include "EngineReplies.h"
#include "server/engine/CommandDocument.h"
#include "server/engine/ReplyError.h"

namespace {

// Everything else the document says, for telling an echo of the password from an echo of a
// field that happens to hold the same text.
std::vector<std::string> otherValues(const velquora::engine::Command& command)
{
    std::vector<std::string> values{command.user, command.action, command.businessClass.value_or("")};
    if (command.tables)
        for (const auto& table : *command.tables) {
            values.push_back(table.name);
            for (const auto& record : table.records)
                for (const auto& [name, value] : record.fields) {
                    values.push_back(name);
                    values.push_back(value);
                }
        }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace dvk::fuzz;
    DemoWorld& world = DemoWorld::get();
    const std::string_view document(reinterpret_cast<const char*>(data), size);

    world.nextRequest();
    const int64_t before = world.dataVersion();
    const std::string reply = world.engine().execute(document);

    checkReplyText(reply);
    if (reply.front() != '<')
        check(world.dataVersion() == before, "a refused command left the database changed");
    checkNoSecret(reply, document, world.hashSecrets());
    try {
        const auto command = velquora::engine::parseCommand(document);
        if (command.user == kUser) checkNoSecret(reply, document, world.firstCompanySecrets());
        checkPasswordHidden(reply, command.password, document, otherValues(command));
    } catch (const velquora::engine::ReplyError&) {
        // Not a command: the engine's reply to it was checked above.
    }
    return 0;
}
