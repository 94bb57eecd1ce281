/*
 * Words the XML replies for a kept login that was started or ended; the session itself is handled
 * by the caller beforehand.
 */
#include "server/engine/Actions.h"
#include "server/engine/ReplyXml.h"

namespace velquora::engine {

std::string sessionStarted(const ActionContext& context, const StartedSession& session)
{
    pugi::xml_document reply;
    pugi::xml_node root = startReply(reply, "VQ_SESSION");
    pugi::xml_node kept = root.append_child("SESSION");
    kept.append_attribute("CURRENTCOMPANYID") = context.user.companyId;
    kept.append_attribute("USER") = context.user.name.c_str();
    // Carries the key itself, not its digest, as the client must send it back in later calls.
    kept.append_attribute("KEY") = session.key.c_str();
    kept.append_attribute("EXPIRES") = session.expires.c_str();
    return replyText(reply);
}

std::string sessionEnded()
{
    pugi::xml_document reply;
    startReply(reply, "VQ_ENDSESSION");
    return replyText(reply);
}

}  // namespace velquora::engine
