#include "server/store/sqlite/Writes.h"

#include <cstdio>
#include <limits>

#include "server/store/IsoTime.h"
#include "server/store/sqlite/Schema.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::store::sqlite {

namespace {

bool exists(Connection& connection, const char* sql, int64_t id, int32_t companyId)
{
    Statement statement(connection, sql);
    statement.bind(1, id).bind(2, static_cast<int64_t>(companyId));
    return statement.step();
}

std::string tradeCode(const std::string& seriesCode, int64_t number)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(number));
    return seriesCode + "-" + digits;
}

}  // namespace

InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document)
{
    Transaction transaction(connection);
    InsertOutcome outcome;
    const auto company = static_cast<int64_t>(document.companyId);

    Statement series(connection,
                     "SELECT S.CODE, S.NEXTNUMBER, S.DOMAINTYPE, T.TNACODE FROM DOCSERIES S "
                     "LEFT JOIN FINCUSTDOCTYPE T ON T.CODEID = S.DOCTYPEID AND T.COMID = S.COMID "
                     "WHERE S.CODEID = ? AND S.COMID = ?");
    series.bind(1, static_cast<int64_t>(document.seriesId)).bind(2, company);
    if (!series.step()) {
        outcome.problem = InsertProblem::SeriesMissing;
        return outcome;
    }
    if (series.integer(2) != kCustomerDomain || series.isNull(3) || series.integer(3) != kSalesTypeCode) {
        outcome.problem = InsertProblem::SeriesNotSales;
        return outcome;
    }
    const std::string seriesCode = series.text(0);
    const int64_t number = series.integer(1);
    if (number < 1 || number > std::numeric_limits<int32_t>::max())
        throw StoreError("The numbering of series " + seriesCode + " is exhausted");

    if (!exists(connection, "SELECT 1 FROM CUSTOMER WHERE ID = ? AND COMID = ?", document.customerId,
                document.companyId)) {
        outcome.problem = InsertProblem::CustomerMissing;
        return outcome;
    }
    if (!exists(connection, "SELECT 1 FROM MATERIAL WHERE ID = ? AND COMID = ?", document.itemId,
                document.companyId)) {
        outcome.problem = InsertProblem::ItemMissing;
        return outcome;
    }

    Statement advance(connection, "UPDATE DOCSERIES SET NEXTNUMBER = NEXTNUMBER + 1 WHERE CODEID = ?");
    advance.bind(1, static_cast<int64_t>(document.seriesId)).run();

    const double value = document.quantity * document.price;
    outcome.number = static_cast<int32_t>(number);
    outcome.tradeCode = tradeCode(seriesCode, number);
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
