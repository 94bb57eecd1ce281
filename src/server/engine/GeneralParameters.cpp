/*
 * Answers with a single GENPARAMS element describing the user, the user's company and the server's
 * local time, all as attributes.
 */
#include "server/engine/Actions.h"
#include "server/engine/ReplyError.h"
#include "server/engine/ReplyXml.h"

namespace velquora::engine {

std::string generalParameters(const ActionContext& context)
{
    std::optional<store::Company> company = context.store.findCompany(context.user.companyId);
    // A user whose company is not found is reported as the server's fault, since nothing in the
    // request caused it.
    if (!company)
        throw ReplyError(Refusal::ServerFault,
                         "The company of user " + context.user.name + " no longer exists");
    // Converted once, so SERVERDATE and SERVERTIME describe the same moment even around midnight.
    const store::Timestamp today = localTimestamp(context.now);

    pugi::xml_document reply;
    pugi::xml_node root = startReply(reply, "VQ_GENPARAMS");
    pugi::xml_node params = root.append_child("GENPARAMS");
    params.append_attribute("CURRENTCOMPANYID") = company->id;
    params.append_attribute("COMPANYCODE") = company->code.c_str();
    params.append_attribute("COMPANYNAME") = company->name.c_str();
    params.append_attribute("USER") = context.user.name.c_str();
    params.append_attribute("SERVERDATE") = isoDate(today).c_str();
    params.append_attribute("SERVERTIME") = isoTime(today).c_str();
    return replyText(reply);
}

}  // namespace velquora::engine
