#include "server/store/postgres/Writes.h"

#include "server/store/IsoTime.h"
#include "server/store/SqlRecords.h"
#include "server/store/postgres/Pg.h"
#include "server/store/postgres/PgSession.h"
#include "server/store/postgres/Schema.h"

namespace velquora::store::postgres {

namespace {

// The UPDATE takes the series row's lock, so two servers numbering the same series wait
// for each other, and the second sees the first's number. It changes nothing unless every
// reference belongs to the company; then no document is written either.
constexpr const char* kInsert = R"sql(
WITH SERIES AS (
    UPDATE DOCSERIES S SET NEXTNUMBER = S.NEXTNUMBER + 1
    WHERE S.CODEID = $1 AND S.COMID = $2 AND S.DOMAINTYPE = $10
      AND EXISTS (SELECT 1 FROM FINCUSTDOCTYPE T WHERE T.CODEID = S.DOCTYPEID AND T.COMID = S.COMID AND T.TNACODE = $11)
      AND EXISTS (SELECT 1 FROM CUSTOMER C WHERE C.ID = $4 AND C.COMID = $2)
      AND EXISTS (SELECT 1 FROM MATERIAL M WHERE M.ID = $6 AND M.COMID = $2)
    RETURNING S.CODE, S.NEXTNUMBER - 1 AS NUMBER
), HEADER AS (
    INSERT INTO FINTRADE (COMID, DSRID, DSRNUMBER, TRADECODE, FTRDATE, CUSID, USERNAME, TOTALVALUE)
    SELECT $2, $1, NUMBER,
           CODE || '-' || CASE WHEN NUMBER < 1000000 THEN lpad(NUMBER::text, 6, '0') ELSE NUMBER::text END,
           $3::timestamp, $4, $5, $9::double precision FROM SERIES
    RETURNING ID, DSRNUMBER, TRADECODE
), LINE AS (
    INSERT INTO STORETRADELINES (COMID, FTRID, LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE)
    SELECT $2, ID, 1, $6, $7::double precision, $8::double precision, $9::double precision FROM HEADER
)
SELECT ID, DSRNUMBER, TRADECODE FROM HEADER
)sql";

}  // namespace

InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document)
{
    const double value = document.quantity * document.price;
    Result inserted = connection.exec(kInsert, {
                                                   paramText(int64_t{document.seriesId}),
                                                   paramText(int64_t{document.companyId}),
                                                   formatIso(document.date),
                                                   paramText(int64_t{document.customerId}),
                                                   document.userName,
                                                   paramText(int64_t{document.itemId}),
                                                   paramText(document.quantity),
                                                   paramText(document.price),
                                                   paramText(value),
                                                   paramText(int64_t{kCustomerDomain}),
                                                   paramText(int64_t{kSalesTypeCode}),
                                               });
    InsertOutcome outcome;
    if (inserted.rows() == 0) {
        // Which reference was wrong, asked only after the insert wrote nothing.
        PgSession session(connection);
        outcome.problem = checkReferences(session, document).problem;
        if (outcome.problem == InsertProblem::None)
            throw StoreError("The document was not written, although its series, customer and item exist");
        return outcome;
    }
    outcome.documentId = inserted.integer(0, 0);
    outcome.number = static_cast<int32_t>(inserted.integer(0, 1));
    outcome.tradeCode = std::string(inserted.text(0, 2));
    return outcome;
}

}  // namespace velquora::store::postgres
