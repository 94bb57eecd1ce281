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
// reference belongs to the company; then no document is written either. The lines come as
// arrays, one element per line, numbered in their order.
constexpr const char* kInsert = R"sql(
WITH SERIES AS (
    UPDATE DOCSERIES S SET NEXTNUMBER = S.NEXTNUMBER + 1
    WHERE S.CODEID = $1 AND S.COMID = $2 AND S.DOMAINTYPE = $10
      AND EXISTS (SELECT 1 FROM FINCUSTDOCTYPE T WHERE T.CODEID = S.DOCTYPEID AND T.COMID = S.COMID AND T.TNACODE = $11)
      AND EXISTS (SELECT 1 FROM CUSTOMER C WHERE C.ID = $4 AND C.COMID = $2)
      AND NOT EXISTS (SELECT 1 FROM unnest($6::integer[]) I(ID)
                      WHERE NOT EXISTS (SELECT 1 FROM MATERIAL M WHERE M.ID = I.ID AND M.COMID = $2))
    RETURNING S.CODE, S.NEXTNUMBER - 1 AS NUMBER
), HEADER AS (
    INSERT INTO FINTRADE (COMID, DSRID, DSRNUMBER, TRADECODE, FTRDATE, CUSID, USERNAME, TOTALVALUE)
    SELECT $2, $1, NUMBER,
           CODE || '-' || CASE WHEN NUMBER < 1000000 THEN lpad(NUMBER::text, 6, '0') ELSE NUMBER::text END,
           $3::timestamp, $4, $5, $12::numeric FROM SERIES
    RETURNING ID, DSRNUMBER, TRADECODE
), LINE AS (
    INSERT INTO STORETRADELINES (COMID, FTRID, LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE)
    SELECT $2, H.ID, L.N, L.ITEID, L.QTY, L.PRICE, L.VALUE
    FROM HEADER H, unnest($6::integer[], $7::numeric[], $8::numeric[], $9::numeric[])
         WITH ORDINALITY AS L(ITEID, QTY, PRICE, VALUE, N)
)
SELECT ID, DSRNUMBER, TRADECODE FROM HEADER
)sql";

// A PostgreSQL array literal of the lines' values: "{1,2,3}".
template <class Value>
std::string arrayOf(const std::vector<NewSalesLine>& lines, Value value)
{
    std::string text = "{";
    for (const NewSalesLine& line : lines) text.append(text.size() > 1 ? "," : "").append(value(line));
    return text + "}";
}

}  // namespace

InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document,
                                  const InsertReply& reply)
{
    PgSession session(connection);
    SqlTransaction transaction(session);
    InsertOutcome outcome;
    if (document.claim) {
        outcome.earlier = claimKey(session, document.userName, *document.claim);
        if (outcome.earlier) {
            transaction.commit();  // the pruning of expired keys
            return outcome;
        }
    }
    Result inserted = connection.exec(
        kInsert, {
                     paramText(int64_t{document.seriesId}),
                     paramText(int64_t{document.companyId}),
                     formatIso(document.date),
                     paramText(int64_t{document.customerId}),
                     document.userName,
                     arrayOf(document.lines, [](const NewSalesLine& l) { return std::to_string(l.itemId); }),
                     arrayOf(document.lines, [](const NewSalesLine& l) { return l.quantity.text(); }),
                     arrayOf(document.lines, [](const NewSalesLine& l) { return l.price.text(); }),
                     arrayOf(document.lines, [](const NewSalesLine& l) { return l.value.text(); }),
                     paramText(int64_t{kCustomerDomain}),
                     paramText(int64_t{kSalesTypeCode}),
                     document.total.text(),
                 });
    if (inserted.rows() == 0) {
        // Which reference was wrong, asked only after the insert wrote nothing.
        outcome.problem = checkReferences(session, document).problem;
        if (outcome.problem == InsertProblem::None)
            throw StoreError("The document was not written, although its series, customer and items exist");
        if (outcome.problem == InsertProblem::ItemMissing)
            outcome.problemLine = firstMissingItem(session, document);
        return outcome;
    }
    outcome.documentId = inserted.integer(0, 0);
    outcome.number = static_cast<int32_t>(inserted.integer(0, 1));
    outcome.tradeCode = std::string(inserted.text(0, 2));
    const std::string text = reply ? reply(outcome) : std::string();
    if (document.claim) keepReply(session, document.userName, *document.claim, text);
    transaction.commit();
    return outcome;
}

}  // namespace velquora::store::postgres
