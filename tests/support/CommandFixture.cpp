/*
 * Builds the XML text of three commands: general parameters, new record and insert. Each starts
 * with the same opening from head, which carries the login and the action, and closes the root
 * element itself; the insert adds the table data in between.
 */
#include "CommandFixture.h"

#include "channel/Commands.h"

namespace velquora::engine::testing {

namespace {

// Puts CRLF between items and none after the last, so callers that append more must add their own.
std::string lines(std::initializer_list<std::string> items)
{
    std::string out;
    for (const auto& line : items) {
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

// Leaves VLQCOMMAND open. User and password are escaped here, so callers pass them raw; action is
// inserted as it stands.
std::string head(std::string_view user, std::string_view password, const std::string& action)
{
    return lines({" <VLQCOMMAND>", "   <ACTDEF>",
                  "     <AUTHDATA USER=\"" + dvk::channel::escapeAttribute(user) + "\" PASSWORD=\"" +
                      dvk::channel::escapeAttribute(password) + "\" />",
                  "     " + action, "   </ACTDEF>"});
}

}  // namespace

std::string generalParametersCommand(std::string_view user, std::string_view password)
{
    return head(user, password, "<ACTDATA ACTION=\"VQ_GENPARAMS\" />") + "\r\n </VLQCOMMAND>";
}

std::string newRecordCommand(std::string_view user, std::string_view password)
{
    return head(user, password, "<ACTDATA ACTION=\"DM_NEWREC\" DMCLASS=\"TSTORECUSTTRADE\" />") +
           "\r\n </VLQCOMMAND>";
}

std::string insertCommand(std::string_view user, std::string_view password, const InsertFields& f)
{
    // Field values go into the attributes unescaped, so the document carries exactly what the test
    // sets, such as PRICE="12,5".
    return lines({head(user, password, "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\" />"),
                  "   <TABLEDATA>", "     <FINTRADE>", "       <RECDATA>",
                  "         <UREC DSRID=\"" + f.series + "\" FTRDATE=\"" + f.date + "\" CUSID=\"" +
                      f.customer + "\" />",
                  "       </RECDATA>", "     </FINTRADE>", "     <STORETRADELINES>", "       <RECDATA>",
                  "         <UREC ITEID=\"" + f.item + "\" PRIMARYQTY=\"" + f.quantity + "\" PRICE=\"" +
                      f.price + "\" />",
                  "       </RECDATA>", "     </STORETRADELINES>", "   </TABLEDATA>", " </VLQCOMMAND>"});
}

}  // namespace velquora::engine::testing
