#include "server/http/CommandUser.h"

#include <utility>

#include "server/engine/CommandDocument.h"
#include "server/engine/ReplyError.h"

namespace velquora::http {

CommandHeader commandHeader(std::string_view document)
{
    try {
        engine::Command command = engine::parseCommand(document);
        return CommandHeader{std::move(command.user), std::move(command.action)};
    } catch (const engine::ReplyError&) {
        // The engine answers the same document with the reason; the log names no one.
        return {};
    }
}

}  // namespace velquora::http
