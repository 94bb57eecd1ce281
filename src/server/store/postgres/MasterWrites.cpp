/*
 * Writes companies, document series, customers and items. A customer or item batch is first
 * counted against the codes the company already has, and that count decides the route. With no
 * known code the rows go by COPY straight into the target table, otherwise into a temporary table
 * from which one INSERT ... ON CONFLICT merges them. Codes must be distinct within a batch: a
 * repeated one breaks the unique key on the direct route, and on the other PostgreSQL refuses to
 * update the same row twice.
 */
#include "server/store/postgres/MasterWrites.h"

#include <string>
#include <unordered_set>

#include "server/store/BusinessTables.h"
#include "server/store/MasterDocTypes.h"
#include "server/store/postgres/CopyIn.h"
#include "server/store/postgres/Pg.h"

namespace velquora::store::postgres {

namespace {

// Finds the company's document type for this kind, the lowest CODEID when several share the
// TNACODE, and adds one only when there is none.
std::string docType(Connection& connection, const std::string& company, const DocTypeDefault& kind)
{
    // The braces pick the int64_t overload of paramText; a plain int would fit int64_t and double
    // equally well and not compile.
    const std::string code = paramText(int64_t{kind.tnaCode});
    Result existing = connection.exec(
        "SELECT CODEID FROM FINCUSTDOCTYPE WHERE COMID = $1 AND TNACODE = $2 ORDER BY CODEID LIMIT 1",
        {company, code});
    if (existing.rows() != 0) return std::string(existing.text(0, 0));
    return std::string(
        connection
            .exec("INSERT INTO FINCUSTDOCTYPE (COMID, CODE, DESCR, TNACODE) VALUES ($1, $2, $3, $4) "
                  "RETURNING CODEID",
                  {company, kind.code, kind.description, code})
            .text(0, 0));
}

// Tells how many rows would update and how many would add, without writing. With A and B stored, a
// batch of A and C gives updated 1 and added 1. The table name goes into the SQL as it stands, so
// pass only literals.
template <class Row>
ImportSummary count(Connection& connection, const char* table, const std::string& company,
                    const std::vector<Row>& rows)
{
    Result stored =
        connection.exec(std::string("SELECT CODE FROM ") + table + " WHERE COMID = $1", {company});
    // The views point into stored, which has to outlive the set.
    std::unordered_set<std::string_view> codes;
    codes.reserve(static_cast<std::size_t>(stored.rows()));
    for (int r = 0; r < stored.rows(); ++r) codes.insert(stored.text(r, 0));
    ImportSummary summary;
    for (const auto& row : rows) (codes.count(row.code) ? summary.updated : summary.added) += 1;
    return summary;
}

// Builds the SET list of an upsert from the columns the import carried: NAME and CITY present give
// " SET NAME = EXCLUDED.NAME, CITY = EXCLUDED.CITY". A column left out keeps its stored value. At
// least one must be present, or DO UPDATE has no SET; both callers pass their first column as
// true.
std::string updates(std::initializer_list<std::pair<const char*, bool>> columns)
{
    std::string sql;
    for (const auto& [name, present] : columns) {
        if (!present) continue;
        sql += sql.empty() ? " SET " : ", ";
        sql += std::string(name) + " = EXCLUDED." + name;
    }
    return sql;
}

// Empty text is written as NULL, not as ''.
void optional(CopyRows& rows, const std::string& text)
{
    if (text.empty())
        rows.null();
    else
        rows.field(text);
}

// The staging table lives until the end of the caller's transaction, or until the next
// import in it drops it.
void stage(Connection& connection, const char* table, const char* columns, const std::string& rows)
{
    // Qualified with pg_temp so that a permanent table of the same name is not dropped. ON COMMIT
    // DROP needs an open transaction: without one the table would be gone before the COPY below.
    connection.exec(std::string("DROP TABLE IF EXISTS pg_temp.") + table + "; CREATE TEMPORARY TABLE " +
                    table + " (" + columns + ") ON COMMIT DROP");
    copyIn(connection, std::string("COPY pg_temp.") + table + " FROM STDIN", rows);
}

}  // namespace

int64_t insertCompany(Connection& connection, const Company& company)
{
    Result taken = connection.exec("SELECT ID FROM COMPANY WHERE CODE = $1", {company.code});
    if (taken.rows() != 0)
        throw StoreError("The company code " + company.code + " is taken (company " +
                         std::string(taken.text(0, 0)) + ")");
    return connection
        .exec("INSERT INTO COMPANY (CODE, NAME) VALUES ($1, $2) RETURNING ID", {company.code, company.name})
        .integer(0, 0);
}

int64_t insertSeries(Connection& connection, int64_t companyId, const DemoSeries& series)
{
    const std::string company = paramText(companyId);
    if (connection.exec("SELECT 1 FROM DOCSERIES WHERE COMID = $1 AND CODE = $2", {company, series.code})
            .rows() != 0)
        throw StoreError("Company " + company + " has a series " + series.code + " already");
    // Looked up after the duplicate check, so a refused series adds no document type.
    const std::string type = docType(connection, company, series.sales ? kSalesDocType : kReturnDocType);
    return connection
        .exec(
            "INSERT INTO DOCSERIES (COMID, CODE, DESCR, DOMAINTYPE, DOCTYPEID) VALUES ($1, $2, $3, $4, $5) "
            "RETURNING CODEID",
            {company, series.code, series.description, paramText(int64_t{kCustomerDomain}), type})
        .integer(0, 0);
}

ImportSummary upsertCustomers(Connection& connection, int64_t companyId, const CustomerImport& batch,
                              bool write)
{
    const std::string company = paramText(companyId);
    const ImportSummary summary = count(connection, "CUSTOMER", company, batch.rows);
    // With write false this is a dry run: the caller gets the counts alone.
    if (!write || batch.rows.empty()) return summary;
    CopyRows rows;
    for (const auto& c : batch.rows) {
        rows.field(company).field(c.code).field(c.name);
        optional(rows, c.taxId);
        optional(rows, c.city);
        optional(rows, c.phone);
        rows.endRow();
    }
    // This order must match the fields written above and the staging table's columns, since COPY
    // matches by position.
    const char* columns = "COMID, CODE, NAME, AFM, CITY, PHONE";
    if (summary.updated == 0) {
        // Only new codes: straight in, the bulk path's own speed.
        copyIn(connection, std::string("COPY CUSTOMER (") + columns + ") FROM STDIN", rows.text());
        return summary;
    }
    stage(connection, "IMPORT_CUSTOMER",
          "COMID INTEGER, CODE TEXT, NAME TEXT, AFM TEXT, CITY TEXT, PHONE TEXT", rows.text());
    // ORDER BY ctid keeps the file's order, so new ids follow it as on SQLite.
    connection.exec(
        std::string("INSERT INTO CUSTOMER (") + columns + ") SELECT " + columns +
        " FROM pg_temp.IMPORT_CUSTOMER ORDER BY ctid ON CONFLICT (COMID, CODE) DO UPDATE" +
        updates({{"NAME", true}, {"AFM", batch.taxId}, {"CITY", batch.city}, {"PHONE", batch.phone}}));
    connection.exec("DROP TABLE pg_temp.IMPORT_CUSTOMER");
    return summary;
}

// Same routes as upsertCustomers. Both prices are sent for every row, even when the batch flag is
// off; the flag then keeps the stored price of an existing item, while a new item takes the value
// in its row.
ImportSummary upsertItems(Connection& connection, int64_t companyId, const ItemImport& batch, bool write)
{
    const std::string company = paramText(companyId);
    const ImportSummary summary = count(connection, "MATERIAL", company, batch.rows);
    if (!write || batch.rows.empty()) return summary;
    CopyRows rows;
    for (const auto& i : batch.rows) {
        rows.field(company).field(i.code).field(i.description);
        optional(rows, i.unit);
        rows.field(i.wholesalePrice).field(i.retailPrice).endRow();
    }
    const char* columns = "COMID, CODE, DESCRIPTION, MUNIT, WHSPRICE, RTLPRICE";
    if (summary.updated == 0) {
        copyIn(connection, std::string("COPY MATERIAL (") + columns + ") FROM STDIN", rows.text());
        return summary;
    }
    stage(
        connection, "IMPORT_MATERIAL",
        "COMID INTEGER, CODE TEXT, DESCRIPTION TEXT, MUNIT TEXT, WHSPRICE DOUBLE PRECISION, RTLPRICE DOUBLE "
        "PRECISION",
        rows.text());
    connection.exec(std::string("INSERT INTO MATERIAL (") + columns + ") SELECT " + columns +
                    " FROM pg_temp.IMPORT_MATERIAL ORDER BY ctid ON CONFLICT (COMID, CODE) DO UPDATE" +
                    updates({{"DESCRIPTION", true},
                             {"MUNIT", batch.unit},
                             {"WHSPRICE", batch.wholesalePrice},
                             {"RTLPRICE", batch.retailPrice}}));
    connection.exec("DROP TABLE pg_temp.IMPORT_MATERIAL");
    return summary;
}

}  // namespace velquora::store::postgres
