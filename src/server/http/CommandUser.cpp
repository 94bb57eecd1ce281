#include "server/http/CommandUser.h"

#include <pugixml.hpp>

#include "text/Utf.h"

namespace velquora::http {

CommandHeader commandHeader(std::string_view document)
{
    const std::string text =
        dvk::text::isValidUtf8(document) ? std::string(document) : dvk::text::ansiToUtf8(document);
    pugi::xml_document xml;
    if (!xml.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return {};
    const pugi::xml_node definition = xml.child("VLQCOMMAND").child("ACTDEF");
    return CommandHeader{definition.child("AUTHDATA").attribute("USER").value(),
                         definition.child("ACTDATA").attribute("ACTION").value()};
}

std::string commandUser(std::string_view document)
{
    return commandHeader(document).user;
}

}  // namespace velquora::http
