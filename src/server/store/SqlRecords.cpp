/*
 * Statements on users, sessions, companies, document references and idempotency keys, as free
 * functions over a session the caller owns. Lookups return an empty optional when no row matches,
 * and updates and deletes report whether they touched a row. addUser and addSession open their own
 * transaction; the others run in whatever the caller has open. That matters for requireCompany,
 * checkReferences and the two key functions, whose results hold for a later write when it shares
 * their transaction.
 */
#include "server/store/SqlRecords.h"

#include <algorithm>

#include "server/store/BusinessTables.h"

namespace velquora::store {

// NAME is unique, so the callback runs at most once. Disabled users are found as well, with their
// flag set, and it is for the caller to act on it.
std::optional<User> findUser(SqlSession& session, std::string_view name)
{
    std::optional<User> found;
    session.run(
        "SELECT NAME, COMID, PASSWORDHASH, DISABLED FROM USERS WHERE NAME = ?", {std::string(name)},
        [&](const SqlRow& row) {
            found = User{row.text(0), static_cast<int32_t>(row.integer(1)), row.text(2), row.integer(3) != 0};
        });
    return found;
}

void addUser(SqlSession& session, const User& user)
{
    SqlTransaction transaction(session);
    requireCompany(session, user.companyId);
    // Asked first to give a readable message; the UNIQUE on NAME still stops a second user added
    // at the same moment. The INSERT leaves out DISABLED, whose default 0 makes the new user
    // enabled.
    if (anyRow(session, "SELECT 1 FROM USERS WHERE NAME = ?", {user.name}))
        throw StoreError("The user " + user.name + " already exists");
    session.run("INSERT INTO USERS (NAME, COMID, PASSWORDHASH) VALUES (?, ?, ?)",
                {user.name, int64_t{user.companyId}, user.passwordHash}, {});
    transaction.commit();
}

bool setPasswordHash(SqlSession& session, std::string_view userName, std::string_view passwordHash)
{
    return session.run("UPDATE USERS SET PASSWORDHASH = ? WHERE NAME = ?",
                       {std::string(passwordHash), std::string(userName)}, {}) > 0;
}

void addSession(SqlSession& session, const Session& kept, std::string_view now, std::size_t keepPerUser)
{
    SqlTransaction transaction(session);
    // The user's row is the lock that sessions of one user begun at once queue on, so none
    // counts the others' before they commit (PostgreSQL begins without a lock; SQLite's write
    // transaction holds the file already).
    session.run("UPDATE USERS SET DISABLED = DISABLED WHERE NAME = ?", {kept.userName}, {});
    // EXPIRES is a text column and is compared as text, so now and every stored time must share
    // one format that sorts by time. A session expiring exactly at now stays.
    session.run("DELETE FROM SESSIONS WHERE EXPIRES < ?", {std::string(now)}, {});
    session.run("INSERT INTO SESSIONS (DIGEST, USERNAME, BINDING, EXPIRES) VALUES (?, ?, ?, ?)",
                {kept.digest, kept.userName, kept.binding, kept.expires}, {});
    // The user's oldest sessions end (the earliest to expire, begun first), the new one stays.
    const auto others = static_cast<int64_t>(std::max<std::size_t>(keepPerUser, 1) - 1);
    // The inner SELECT lists the other sessions to keep, latest expiry first, with DIGEST settling
    // ties. With keepPerUser 3, others is 2: of four older sessions expiring on days 1 to 4, days
    // 4 and 3 are kept and days 1 and 2 deleted.
    session.run(
        "DELETE FROM SESSIONS WHERE USERNAME = ? AND DIGEST <> ? AND DIGEST NOT IN (SELECT DIGEST "
        "FROM SESSIONS WHERE USERNAME = ? AND DIGEST <> ? ORDER BY EXPIRES DESC, DIGEST LIMIT ?)",
        {kept.userName, kept.digest, kept.userName, kept.digest, others}, {});
    transaction.commit();
}

// EXPIRES is returned, not tested: expired rows stay until the next addSession clears them, so the
// caller has to compare the time.
std::optional<Session> findSession(SqlSession& session, std::string_view digest)
{
    std::optional<Session> found;
    session.run("SELECT DIGEST, USERNAME, BINDING, EXPIRES FROM SESSIONS WHERE DIGEST = ?",
                {std::string(digest)}, [&](const SqlRow& row) {
                    found = Session{row.text(0), row.text(1), row.text(2), row.text(3)};
                });
    return found;
}

bool removeSession(SqlSession& session, std::string_view digest)
{
    return session.run("DELETE FROM SESSIONS WHERE DIGEST = ?", {std::string(digest)}, {}) > 0;
}

std::optional<Company> findCompany(SqlSession& session, int32_t id)
{
    std::optional<Company> found;
    session.run("SELECT ID, CODE, NAME FROM COMPANY WHERE ID = ?", {int64_t{id}}, [&](const SqlRow& row) {
        found = Company{static_cast<int32_t>(row.integer(0)), row.text(1), row.text(2)};
    });
    return found;
}

void requireCompany(SqlSession& session, int32_t id)
{
    if (!anyRow(session, "SELECT 1 FROM COMPANY WHERE ID = ?", {int64_t{id}}))
        throw StoreError("There is no company " + std::to_string(id));
}

std::optional<Series> firstSalesSeries(SqlSession& session, int32_t companyId)
{
    std::optional<Series> found;
    // The inner join drops series without a document type of the same company. Of several sales
    // series, the one with the lowest CODEID is taken.
    session.run(
        "SELECT S.CODEID, S.CODE, S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T "
        "WHERE S.COMID = ? AND S.DOMAINTYPE = ? AND S.DOCTYPEID = T.CODEID AND T.COMID = S.COMID "
        "AND T.TNACODE = ? ORDER BY S.CODEID LIMIT 1",
        {int64_t{companyId}, int64_t{kCustomerDomain}, int64_t{kSalesTypeCode}}, [&](const SqlRow& row) {
            found = Series{static_cast<int32_t>(row.integer(0)), row.text(1), row.text(2)};
        });
    return found;
}

DocumentReferences checkReferences(SqlSession& session, const NewSalesDocument& document)
{
    const int64_t company = document.companyId;
    // Starts as SeriesMissing, which stands if the query gives no row. A series of another company
    // counts as missing too.
    DocumentReferences found{InsertProblem::SeriesMissing, {}, 0};
    session.run(
        "SELECT S.CODE, S.NEXTNUMBER, CASE WHEN S.DOMAINTYPE = ? AND T.TNACODE = ? THEN 1 ELSE 0 END "
        "FROM DOCSERIES S LEFT JOIN FINCUSTDOCTYPE T ON T.CODEID = S.DOCTYPEID AND T.COMID = S.COMID "
        "WHERE S.CODEID = ? AND S.COMID = ?",
        {int64_t{kCustomerDomain}, int64_t{kSalesTypeCode}, int64_t{document.seriesId}, company},
        [&](const SqlRow& row) {
            // A series without a matching document type still gives a row through the LEFT JOIN,
            // with 0 here, and is reported as SeriesNotSales. NEXTNUMBER is just read; nothing
            // here advances it.
            found = {row.integer(2) != 0 ? InsertProblem::None : InsertProblem::SeriesNotSales, row.text(0),
                     row.integer(1)};
        });
    if (found.problem != InsertProblem::None) return found;
    if (!anyRow(session, "SELECT 1 FROM CUSTOMER WHERE ID = ? AND COMID = ?",
                {int64_t{document.customerId}, company}))
        found.problem = InsertProblem::CustomerMissing;
    else if (firstMissingItem(session, document) < document.lines.size())
        found.problem = InsertProblem::ItemMissing;
    return found;
}

// Returns the index of the first line whose item the company lacks, or the number of lines when
// none is missing. For items 7, 9, 7, 4 with 4 unknown it asks for 7, 9 and 4 and returns 3. A
// document without lines gives 0, equal to its size, so checkReferences finds no problem.
std::size_t firstMissingItem(SqlSession& session, const NewSalesDocument& document)
{
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        const int32_t item = document.lines[i].itemId;
        // Lines often repeat an item: each is asked once.
        bool askedBefore = false;
        for (std::size_t j = 0; j < i && !askedBefore; ++j) askedBefore = document.lines[j].itemId == item;
        if (askedBefore) continue;
        if (!anyRow(session, "SELECT 1 FROM MATERIAL WHERE ID = ? AND COMID = ?",
                    {int64_t{item}, int64_t{document.companyId}}))
            return i;
    }
    return document.lines.size();
}

// An empty result means the key is now the caller's, who does the work and then calls keepReply.
// Otherwise the earlier digest and reply come back, and the digest lets the caller tell a repeat
// from another document under the same key.
std::optional<KeptReply> claimKey(SqlSession& session, const std::string& userName,
                                  const IdempotencyClaim& claim)
{
    // Goes first, so that an expired key can be claimed anew instead of returning its old reply.
    session.run("DELETE FROM IDEMPOTENCYKEYS WHERE EXPIRES < ?", {claim.now}, {});
    // Of two transactions claiming one key, the second waits here on the unique key until the
    // first ends, then records nothing and reads the first's reply.
    if (session.run("INSERT INTO IDEMPOTENCYKEYS (USERNAME, IDEMKEY, DIGEST, REPLY, EXPIRES) "
                    "VALUES (?, ?, ?, '', ?) ON CONFLICT (USERNAME, IDEMKEY) DO NOTHING",
                    {userName, claim.key, claim.digest, claim.expires}, {}) > 0)
        return std::nullopt;
    std::optional<KeptReply> earlier;
    session.run("SELECT DIGEST, REPLY FROM IDEMPOTENCYKEYS WHERE USERNAME = ? AND IDEMKEY = ?",
                {userName, claim.key}, [&](const SqlRow& row) {
                    earlier = KeptReply{row.text(0), row.text(1)};
                });
    if (!earlier) throw StoreError("The idempotency key was neither recorded nor found");
    return earlier;
}

// Fills the row claimKey inserted with an empty REPLY. Both belong in one transaction, or another
// claim of the key could read the empty reply.
void keepReply(SqlSession& session, const std::string& userName, const IdempotencyClaim& claim,
               const std::string& reply)
{
    session.run("UPDATE IDEMPOTENCYKEYS SET REPLY = ? WHERE USERNAME = ? AND IDEMKEY = ?",
                {reply, userName, claim.key}, {});
}

}  // namespace velquora::store
