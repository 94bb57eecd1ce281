/*
 * Builds, by plain string concatenation, the XML commands and SQL texts a test posts to a server,
 * and picks numbers back out of the replies. The builders keep no state and escape nothing, so
 * arguments must already be fit for an XML attribute.
 */
#pragma once
// Command documents and the client's queries as the desktop program sends them, for tests
// that drive a whole server.
#include <cstdint>
#include <string>

namespace dvk::nettest {

inline std::string genParams(const std::string& user, const std::string& password)
{
    return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"" + user + "\" PASSWORD=\"" + password +
           "\"/><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>";
}

// Quantity and price are text, not numbers, so a test controls the exact spelling sent, such as
// the decimal comma in "1,5". The date is fixed.
inline std::string insertCommand(const std::string& user, const std::string& password, long series,
                                 long customer, long item, const std::string& quantity = "2",
                                 const std::string& price = "1,5")
{
    return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"" + user + "\" PASSWORD=\"" + password +
           "\"/><ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\"/></ACTDEF><TABLEDATA>"
           "<FINTRADE><RECDATA><UREC DSRID=\"" +
           std::to_string(series) + "\" FTRDATE=\"15/3/2024\" CUSID=\"" + std::to_string(customer) +
           "\"/></RECDATA></FINTRADE><STORETRADELINES><RECDATA><UREC ITEID=\"" + std::to_string(item) +
           "\" PRIMARYQTY=\"" + quantity + "\" PRICE=\"" + price +
           "\"/></RECDATA></STORETRADELINES></TABLEDATA></VLQCOMMAND>";
}

inline std::string seriesQuery(int32_t company)
{
    // The join does not restrict T by company, so one series can match several T rows; DISTINCT
    // folds those repeats into one.
    return "SELECT DISTINCT S.CODEID,S.CODE,S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID=" +
           std::to_string(company) +
           " AND S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID";
}

inline std::string customerQuery(int32_t company)
{
    return "SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=" + std::to_string(company);
}

inline std::string itemQuery(int32_t company)
{
    return "SELECT ID, WHSPRICE, CODE Κωδικός, DESCRIPTION Περιγραφή FROM MATERIAL WHERE COMID=" +
           std::to_string(company);
}

// The number right after key (which ends in the opening quote) in a reply; -1 when absent.
inline long numberAfter(const std::string& text, const std::string& key, std::size_t from = 0)
{
    const auto at = text.find(key, from);
    if (at == std::string::npos) return -1;
    try {
        // stol stops at the first character that is not a digit: key ID=" on ID="42" gives 42.
        return std::stol(text.substr(at + key.size()));
    } catch (...) {
        // Text that is no number, or one too big for long, also ends as -1, so a genuine -1 cannot
        // be told from a failure.
        return -1;
    }
}

}  // namespace dvk::nettest
