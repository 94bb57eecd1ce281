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
    char digits[24];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(number));
    return seriesCode + "-" + digits;
}

}  // namespace

InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document)
{
    SqliteSession session(connection);
    SqlTransaction transaction(session);
    InsertOutcome outcome;
    const auto company = static_cast<int64_t>(document.companyId);
    const DocumentReferences references = checkReferences(session, document);
    if (references.problem != InsertProblem::None) {
        outcome.problem = references.problem;
        return outcome;
    }
    const int64_t number = references.nextNumber;
    if (number < 1 || number > std::numeric_limits<int32_t>::max())
        throw StoreError("The numbering of series " + references.seriesCode + " is exhausted");

    Statement advance(connection, "UPDATE DOCSERIES SET NEXTNUMBER = NEXTNUMBER + 1 WHERE CODEID = ?");
    advance.bind(1, static_cast<int64_t>(document.seriesId)).run();

    const double value = document.quantity * document.price;
    outcome.number = static_cast<int32_t>(number);
    outcome.tradeCode = tradeCode(references.seriesCode, number);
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
        .bind(8, value)
        .run();
    outcome.documentId = connection.lastInsertId();

    Statement line(connection,
                   "INSERT INTO STORETRADELINES (COMID, FTRID, LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE) "
                   "VALUES (?, ?, 1, ?, ?, ?, ?)");
    line.bind(1, company)
        .bind(2, outcome.documentId)
        .bind(3, static_cast<int64_t>(document.itemId))
        .bind(4, document.quantity)
        .bind(5, document.price)
        .bind(6, value)
        .run();
    transaction.commit();
    return outcome;
}

}  // namespace velquora::store::sqlite
