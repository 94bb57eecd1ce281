#include "server/engine/ReplyXml.h"

#include <time.h>

#include <cstdio>
#include <sstream>

namespace velquora::engine {

pugi::xml_node startReply(pugi::xml_document& reply, std::string_view action, std::string_view businessClass)
{
    pugi::xml_node declaration = reply.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = reply.append_child("VLQREPLY");
    root.append_attribute("ACTION") = std::string(action).c_str();
    if (!businessClass.empty()) root.append_attribute("DMCLASS") = std::string(businessClass).c_str();
    return root;
}

std::string replyText(const pugi::xml_document& reply)
{
    std::ostringstream out;
    reply.save(out, " ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

store::Timestamp localTimestamp(std::chrono::system_clock::time_point moment)
{
    const time_t seconds = std::chrono::system_clock::to_time_t(moment);
    struct tm local {};
    localtime_r(&seconds, &local);
    store::Timestamp t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

std::string isoDate(const store::Timestamp& t)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buffer;
}

std::string isoTime(const store::Timestamp& t)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buffer;
}

}  // namespace velquora::engine
