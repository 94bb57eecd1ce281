/*
 * Writes one sales document and its lines in a single transaction on the caller's connection. The
 * steps run in a fixed order: claim, reference check, series counter, header, lines, reply,
 * commit. Each fills in the outcome that later steps read. An earlier claim or a bad reference
 * returns before the counter moves, and neither path reaches the commit.
 */
#include "server/store/sqlite/Writes.h"

#include <cstdio>
#include <limits>

#include "server/store/IsoTime.h"
#include "server/store/SqlRecords.h"
#include "server/store/sqlite/Schema.h"
#include "server/store/sqlite/Sqlite.h"
#include "server/store/sqlite/SqliteSession.h"

namespace velquora::store::sqlite {

namespace {

std::string tradeCode(const std::string& seriesCode, int64_t number)
{
    // Six is a minimum width: number 42 in series "INV" gives "INV-000042", and 1234567 keeps all
    // seven digits. 24 bytes hold the longest 64-bit value with its sign and terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(number));
    return seriesCode + "-" + digits;
}

}  // namespace

InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document,
                                  const InsertReply& reply)
{
    SqliteSession session(connection);
    SqlTransaction transaction(session);
    InsertOutcome outcome;
    // The claim is taken inside the document's own transaction, so the two are committed together.
    if (document.claim) {
        outcome.earlier = claimKey(session, document.userName, *document.claim);
        if (outcome.earlier) return outcome;
    }
    const auto company = static_cast<int64_t>(document.companyId);
    const DocumentReferences references = checkReferences(session, document);
    if (references.problem != InsertProblem::None) {
        outcome.problem = references.problem;
        if (outcome.problem == InsertProblem::ItemMissing)
            outcome.problemLine = firstMissingItem(session, document);
        return outcome;
    }
    const int64_t number = references.nextNumber;
    // The outcome carries the number as an int32_t, so 2147483647 is the last one accepted.
    if (number < 1 || number > std::numeric_limits<int32_t>::max())
        throw StoreError("The numbering of series " + references.seriesCode + " is exhausted");

    // The document takes the old value: with NEXTNUMBER at 42 it becomes number 42 and the series
    // moves to 43.
    Statement advance(connection, "UPDATE DOCSERIES SET NEXTNUMBER = NEXTNUMBER + 1 WHERE CODEID = ?");
    advance.bind(1, static_cast<int64_t>(document.seriesId)).run();

    outcome.number = static_cast<int32_t>(number);
    outcome.tradeCode = tradeCode(references.seriesCode, number);
    // Amounts go in as the doubles that read back as their exact decimals; the columns'
    // NUMERIC affinity keeps whole ones as integers.
    Statement header(
        connection,
        "INSERT INTO FINTRADE (COMID, DSRID, DSRNUMBER, TRADECODE, FTRDATE, CUSID, USERNAME, TOTALVALUE) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    header.bind(1, company)
        .bind(2, static_cast<int64_t>(document.seriesId))
        .bind(3, number)
        .bind(4, outcome.tradeCode)
        .bind(5, formatIso(document.date))
        .bind(6, static_cast<int64_t>(document.customerId))
        .bind(7, document.userName)
        .bind(8, document.total.toDouble())
        .run();
    // Read before the lines go in, because later inserts on this connection can change the last
    // id.
    outcome.documentId = connection.lastInsertId();

    Statement line(connection,
                   "INSERT INTO STORETRADELINES (COMID, FTRID, LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
    int64_t lineNumber = 0;
    for (const NewSalesLine& entry : document.lines) {
        line.bind(1, company)
            .bind(2, outcome.documentId)
            .bind(3, ++lineNumber)
            .bind(4, static_cast<int64_t>(entry.itemId))
            .bind(5, entry.quantity.toDouble())
            .bind(6, entry.price.toDouble())
            .bind(7, entry.value.toDouble())
            .run();
        // SQLite refuses new bindings on a statement that has run until it is reset.
        line.reset();
    }
    // Built once the id and number are known, but before the commit, so the kept reply is stored
    // with its document.
    const std::string text = reply ? reply(outcome) : std::string();
    if (document.claim) keepReply(session, document.userName, *document.claim, text);
    transaction.commit();
    return outcome;
}

}  // namespace velquora::store::sqlite
