#pragma once
// Replies that succeed: XML documents with a UTF-8 declaration, rooted at VLQREPLY.
#include <chrono>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "server/store/Store.h"

namespace velquora::engine {

// Adds the declaration and <VLQREPLY ACTION=".." [DMCLASS=".."]> and returns the root.
pugi::xml_node startReply(pugi::xml_document& reply, std::string_view action,
                          std::string_view businessClass = {});
std::string replyText(const pugi::xml_document& reply);

// The server's local date and time at a moment.
store::Timestamp localTimestamp(std::chrono::system_clock::time_point moment);
// "2024-03-15" and "14:05:00".
std::string isoDate(const store::Timestamp& t);
std::string isoTime(const store::Timestamp& t);

}  // namespace velquora::engine
